import inspect

from app import COMMANDS, plugins, store
from app.ext import more, registry


def main():
    for name, member in inspect.getmembers(plugins):
        print(name, member)
    store.install("x", 1)
    return COMMANDS["hello"]().run(), registry.EXTRACTORS, more.TABLE
