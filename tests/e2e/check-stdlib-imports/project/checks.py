# A test case a runner finds by name: it and what only it calls keep the doubt.
import unittest


def for_test():
    return 8


class Case(unittest.TestCase):
    def setUp(self):
        self.value = for_test()

    def test_value(self):
        self.assertTrue(self.value)
