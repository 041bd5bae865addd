from . import partner


def run():
    return partner.VALUE


def unused_cyclic():
    return 1
