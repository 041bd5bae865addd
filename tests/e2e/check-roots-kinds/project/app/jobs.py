def nightly():
    pass
