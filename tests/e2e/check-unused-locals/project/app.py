def compute():
    return 42


def unused_assignment():
    result = compute()
    return 0


def private_names():
    _scratch = compute()
    _ = compute()


def loops(items):
    for index in items:
        pass
    total = 0
    for value in items:
        total += value
    return total


def guarded(path):
    try:
        handle = open(path)
    except OSError as error:
        return None
    with open(path) as stream:
        pass
    return handle


def matching(command):
    match command:
        case [name, *rest]:
            return rest
    return None


def walrus(data):
    if (size := len(data)) > 10:
        return True
    return False


def annotated():
    width: int = 3
    height: int
    return 0


def closures(xs):
    limit = 10
    return sum(1 for x in xs if x > limit)


def callback_state(run):
    result = None

    def on_done(value):
        nonlocal result
        result = value

    run(on_done)
    return result


def deleted():
    temp = compute()
    del temp


def after_return():
    return 1
    dead = compute()


def read_too_early(flag):
    if flag:
        print(late)
    late = 1


counter = 0


def bump():
    global counter
    counter = counter + 1


if __name__ == "__main__":
    unused_assignment()
    private_names()
    loops([])
    guarded("x")
    matching([])
    walrus("")
    annotated()
    closures([])
    callback_state(print)
    deleted()
    after_return()
    read_too_early(False)
    bump()
