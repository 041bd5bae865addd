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


def fetch(f, g, use, E):
    x = 1
    try:
        x = f()
        g()
        x = 2
    except E:
        use(x)
    return x


def close(h, log, failure):
    state = 0
    try:
        h()
    except failure:
        state = 1
        log()
        state = 2
    finally:
        print(state)
