class Color:
    RED = "red"
    BLUE = "blue"
