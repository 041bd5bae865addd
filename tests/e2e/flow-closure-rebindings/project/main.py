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
def definitions():
    y = 1
    def g(a=(d := 1)):
        run(g)
        return a
    @(e := run)
    def k(): pass
    class C: pass
    run(g)
    return y, g, k, C, d, e
def redefined():
    def g(): pass
    class C: pass
    def swap():
        nonlocal g, C
        def g(): pass
        class C: pass
    run(swap)
    return g, C
def decorated():
    x = 0
    def g():
        nonlocal x
        @(x := run)
        def h(): pass
    run(g)
    return x
