class Checker:
    name = "demo"

    def run(self):
        yield from _problems()


def _problems():
    return []


class Unused:
    pass
