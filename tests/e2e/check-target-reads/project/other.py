def _unused():
    return 0
