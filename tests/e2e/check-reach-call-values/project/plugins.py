def _entry():
    return 1


def _other():
    return 2


def _late():
    return 3


def _spare():
    return 4
