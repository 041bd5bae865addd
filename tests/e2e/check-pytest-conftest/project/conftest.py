import sys


def pytest_addoption(parser):
    parser.addoption("--platform", default=sys.platform)
