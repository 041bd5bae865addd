from pkg import b


def run():
    return b.helper()


def unused_absolute():
    return 1
