def orphan():
    pass
