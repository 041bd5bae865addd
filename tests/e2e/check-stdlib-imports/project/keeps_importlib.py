import importlib


def load():
    return importlib.import_module("harmless")


def unused():
    return 1
