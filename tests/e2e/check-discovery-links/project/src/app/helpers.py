def helper():
    return 1


def for_build():
    return 2


def for_venv():
    return 3


def unused():
    return 4
