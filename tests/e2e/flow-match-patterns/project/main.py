from shapes import Point
from typing import Annotated
K = 1
match K:
    case Point(x=0) as Point:
        pass
    case {K.A: [K, *rest]} if rest:
        pass
def handle(s, load):
    cfg = load()
    match s:
        case cfg.KIND | {cfg.KEY: _}:
            return cfg
def meta(x: Annotated[int, Depends(K), "K"]): ...
