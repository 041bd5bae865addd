from typing import Literal
size = 1
class Box:
    width: int = size
    kind: Literal["a", "b"]
def make(x: "Box", n: int = size) -> Box:
    count: int
    return x
