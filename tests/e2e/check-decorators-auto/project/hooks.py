IMPLEMENTATIONS = []


def hookimpl(function):
    IMPLEMENTATIONS.append(function)
    return function
