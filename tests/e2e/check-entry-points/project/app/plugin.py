from app.options import pytest_addoption

MARKER = "demo"


def pytest_configure(config):
    config.addinivalue_line("markers", MARKER)


def unused_helper():
    pass
