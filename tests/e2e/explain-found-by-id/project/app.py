import pkg


def main():
    total = 1
    return 0
    print("never")


def unused():
    pass


def größe():
    pass


def ping():
    pong()


def pong():
    ping()
