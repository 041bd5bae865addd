import os


def move(src, dst):
    renamed = False
    try:
        os.rename(src, dst)
        renamed = True
    finally:
        if not renamed:
            print("failed")
    return renamed


def fetch(load, check, E):
    value = None
    try:
        value = load()
        check()
        value = "done"
    except E:
        print(value)
    return value


def spare():
    count = 1
    count = 2
    return count


if __name__ == "__main__":
    move("a", "b")
    fetch(input, print, ValueError)
    spare()
