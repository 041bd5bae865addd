def main():
    pass


main()


def _a():
    _b()


def _b():
    _a()
