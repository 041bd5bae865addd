def _f():
    pass
