from .bar import BarIE

TABLE = [v for k, v in vars().items() if k.endswith("IE")]
