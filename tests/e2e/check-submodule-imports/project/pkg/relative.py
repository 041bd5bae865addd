from . import b


def run():
    return b.helper()


def unused_relative():
    return 1
