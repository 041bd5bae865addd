def h():
    z = 1
    return 2
