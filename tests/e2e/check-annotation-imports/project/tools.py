import json


def run():
    return 1


def _dead():
    return json.dumps(1)
