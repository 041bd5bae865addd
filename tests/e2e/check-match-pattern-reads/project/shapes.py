class Point:
    __match_args__ = ("x", "y")
