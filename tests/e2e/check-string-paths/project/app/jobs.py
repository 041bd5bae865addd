def _hidden():
    return "cleanup"


def run():
    return 1 / 0
