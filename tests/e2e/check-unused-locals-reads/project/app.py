import os


def subscript_targets(info, rows):
    table = info.table
    for node in rows:
        table[node].count = 0


def attribute_target(info):
    holder = info.holder
    holder.value = 1


def deleted_key(cache):
    key = "k"
    del cache[key]


def closure_read(xs):
    limit = 10
    return sum(1 for x in xs if x > limit)


def lambda_read():
    offset = 3
    return lambda value: value + offset


def needed_by_nonlocal():
    flag = False

    def never_called():
        nonlocal flag

    return never_called


def introspected():
    width = 3
    return locals()


def deleted_name():
    scratch = [1]
    del scratch


os.environ["MODE"] = "test"

if __name__ == "__main__":
    subscript_targets(None, [])
    attribute_target(None)
    deleted_key({})
    closure_read([])
    lambda_read()
    needed_by_nonlocal()
    introspected()
    deleted_name()
