import sys


def _selfcheck():
    sys.exit(0)


def _probe():
    sys.exit(0)


def _ping():
    sys.exit(0)


def _boot():
    sys.exit(0)
