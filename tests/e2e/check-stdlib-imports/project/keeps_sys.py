# `sys.argv` is harmless, `sys.modules` holds every module under its name.
import sys


def lookup(name):
    return sys.argv, sys.modules[name]


def unused():
    return 1
