import os


class Config:
    debug = False


def _key():
    return "k"


def _evict():
    return "old"


def main():
    os.environ["A"] = "1"
    Config.debug = True
    table = {"old": 0}
    table[_key()] = 1
    del table[_evict()]
    return table


main()
