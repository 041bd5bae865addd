class BarIE:
    pass
