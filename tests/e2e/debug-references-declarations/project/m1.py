def f():
    import x.y
    global x
