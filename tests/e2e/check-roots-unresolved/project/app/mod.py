import os

if os.name == "nt":
    def handler():
        pass
else:
    def handler():
        pass


class Service:
    def run(self):
        def helper():
            pass

        return helper
