def _unused():
    pass


def report():
    pass


def __special__():
    pass
