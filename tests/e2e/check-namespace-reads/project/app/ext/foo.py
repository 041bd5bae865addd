class FooIE:
    pass


class _Helper:
    pass
