def pytest_sessionfinish(session):
    pass
