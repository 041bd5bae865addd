# Every name below is read only by a match pattern: the class of a class pattern, the dotted
# name of a value pattern and the key of a mapping pattern are evaluated when the case is tried.
from colors import Color
from shapes import Point


class Circle:
    pass


class Keys:
    A = "a"


class Settings:
    KIND = "kind"


def load():
    return Settings()


def classify(value):
    cfg = load()
    match value:
        case Point(x=0):
            return "origin"
        case Circle():
            return "circle"
        case Color.RED:
            return "red"
        case cfg.KIND:
            return "kind"
        case {Keys.A: found}:
            return found
    return None


def main():
    return classify(object())


main()
