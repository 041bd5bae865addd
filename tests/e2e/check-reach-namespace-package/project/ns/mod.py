def _f():
    return 1


def _g():
    return 2
