G = 0


def cell():
    x = 1
    return locals()

    def force_x_to_be_a_cell():
        return x


def declares(flag):
    if flag:
        return
        global G
    G = 2


def outer():
    y = 0

    def inner(flag):
        if flag:
            return
            nonlocal y
        y = 1

    inner(False)
    return y


def unbound():
    print(z)
    return
    z = 1


def rebound():
    w = 1
    print(w)
    return
    w = 2


def plain():
    return 1
    print("never")


def hello():
    yield b"Hello"
    raise KeyboardInterrupt()
    yield b", world"


def marker():
    return
    yield


if __name__ == "__main__":
    cell()
    declares(False)
    outer()
    unbound()
    rebound()
    plain()
    hello()
    marker()
