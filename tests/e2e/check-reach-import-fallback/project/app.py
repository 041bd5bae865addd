try:
    from fastparse import parse
except ImportError:
    def parse(text):
        return _slow_parse(text)


def _slow_parse(text):
    return text.split()


parse("a b")
