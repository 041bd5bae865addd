def sample():
    return 1
