import sys


def render(template):
    return template.format(**sys._getframe(1).f_locals)


def untouched():
    spare = 1
    return 2
