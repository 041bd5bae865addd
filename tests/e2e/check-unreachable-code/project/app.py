import sys
from typing import TYPE_CHECKING


def after_return():
    print("start")
    return 1
    print("never")
    print("still never")


def in_loop(items):
    for item in items:
        if item:
            break
            print("after break")
        continue
        print("after continue")
    else:
        raise ValueError(items)
        print("after raise")


def nested():
    return None
    if items:
        return 2
        print("inner")


def branches_all_return(flag):
    if flag:
        return 1
    else:
        return 2
    print("not a range: an if statement is not terminal")


def exits():
    sys.exit(1)
    print("not a range: sys.exit is an ordinary call")


def generator():
    return
    yield


if TYPE_CHECKING:
    raise ImportError
    print("never examined")
else:
    pass


if __name__ == "__main__":
    after_return()
    in_loop([])
    nested()
    branches_all_return(True)
    exits()
    generator()
