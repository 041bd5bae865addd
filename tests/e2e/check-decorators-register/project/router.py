class Router:
    def __init__(self):
        self.views = {}

    def get(self, path):
        def add(view):
            self.views[path] = view
            return view

        return add


MODELS = []


def register(cls):
    MODELS.append(cls)
    return cls


def cache(function):
    MODELS.append(function)
    return function
