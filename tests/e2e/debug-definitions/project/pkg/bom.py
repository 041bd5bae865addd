class Marked:
    pass
