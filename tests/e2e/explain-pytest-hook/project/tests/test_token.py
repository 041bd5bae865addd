def test_token(token):
    assert token
