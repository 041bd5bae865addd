import importlib
import sys


def _load(name):
    return importlib.import_module("plugins." + name)


_load(sys.argv[1])
