import sys


def resolve(name):
    return sys._getframe(1).f_locals[name]


def lookup():
    namespace = int
    return resolve("namespace")


def kept(compute):
    scratch = compute()  # noqa: F841
    plain = compute()  # noqa
    wrapped = compute()  # noqa: E501
    other = compute()
    return None


def elsewhere():
    return "other"
