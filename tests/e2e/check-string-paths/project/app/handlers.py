import logging


def _make_handler():
    return logging.StreamHandler()
