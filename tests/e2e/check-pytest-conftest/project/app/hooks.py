def pytest_configure(config):
    config.addinivalue_line("markers", "slow")


def not_a_hook():
    pass
