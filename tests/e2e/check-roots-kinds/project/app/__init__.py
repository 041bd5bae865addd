def version():
    return "1"


def _internal():
    pass
