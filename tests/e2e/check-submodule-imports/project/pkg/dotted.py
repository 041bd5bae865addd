import pkg.b


def run():
    return pkg.b.helper()


def unused_dotted():
    return 1
