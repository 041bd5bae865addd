__all__ = ["Service"]


class Service:
    def run(self):
        pass
