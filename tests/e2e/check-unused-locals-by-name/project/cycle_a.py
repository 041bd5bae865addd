import cycle_b


def work():
    leftover = cycle_b.VALUE
    return 1
