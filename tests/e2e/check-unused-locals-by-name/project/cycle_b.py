import cycle_a

VALUE = 1


def helper():
    return cycle_a.work()
