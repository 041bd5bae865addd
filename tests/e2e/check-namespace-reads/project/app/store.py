def _dead():
    return 1


def install(name, value):
    globals()[name] = value
    return __import__("os", globals())
