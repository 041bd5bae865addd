def public():
    pass


def _hidden():
    pass


class Widget:
    def method(self):
        pass
