def _on_event(self):
    return "fired"


def _on_close(self):
    return "closed"


def _never_stored(self):
    return "never"


class Widget:
    handler = _on_event
    closer: object = _on_close

    def fire(self):
        return self.handler(), self.closer()


def _build_unused_class():
    class Lazy:
        handler = _never_stored

    return Lazy


Widget().fire()
