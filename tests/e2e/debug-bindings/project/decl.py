nonlocal x


def f(p):
    global p
    print(y)
    global y
