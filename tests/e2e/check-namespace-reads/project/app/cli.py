import inspect

from app import COMMANDS, plugins
from app.ext import more, registry


def main():
    for name, member in inspect.getmembers(plugins):
        print(name, member)
    return COMMANDS["hello"]().run(), registry.EXTRACTORS, more.TABLE
