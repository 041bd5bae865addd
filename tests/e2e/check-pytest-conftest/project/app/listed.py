pytest_plugins = ("app.nested",)


def pytest_sessionstart(session):
    pass
