def pytest_report_header(config):
    return _header()


def _header():
    return "demo"


def pytest_unused_helper_not_called():
    pass


def dead_helper():
    pass
