_names = []


def register(name):
    _names.append(_normalise(name))


def _normalise(name):
    return name.lower()
