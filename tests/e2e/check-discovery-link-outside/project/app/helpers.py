def orphan():
    return 1
