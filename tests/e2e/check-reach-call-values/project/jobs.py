def _run():
    return 5
