def test_runs():
    pass


def _make_input():
    pass


class TestGroup:
    def test_member(self):
        pass
