def test_public():
    pass


def _fixture():
    pass
