def quiet():
    leftover = 3
    return 4
