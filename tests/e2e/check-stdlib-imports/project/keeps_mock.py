from unittest import mock


def patched():
    return mock.patch("harmless.digest")


def unused():
    return 1
