class Engine:
    def run(self):
        self._step()

    def _step(self):
        pass

    def _unused(self):
        pass


class Spare:
    pass


def helper():
    return Spare
