import pytest


def pytest_configure(config):
    config.addinivalue_line("markers", "slow")


@pytest.fixture
def token():
    return "t"
