def run(callback):
    return callback()
def outer():
    a = 0
    b = 0
    def first():
        nonlocal a
        a = 1
    def second():
        nonlocal a, b
        a = 2
        b = 2
    def reader():
        return a
    def middle():
        c = 0
        def deepest():
            nonlocal c, a
            c = 1
            a = 3
        run(deepest)
        return c
    run(first)
    return a, b
