from app.main import main as entry


def pytest_runtest_setup(item):
    pass
