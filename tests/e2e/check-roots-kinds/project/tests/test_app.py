def test_version():
    pass


if __name__ == "__main__":
    test_version()
