def _task():
    return 6
