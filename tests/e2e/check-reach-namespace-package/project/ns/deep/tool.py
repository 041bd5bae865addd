def _h():
    return 3
