def f():
    [y := 1 for _ in range(2)]
    def g():
        nonlocal y
        return y
