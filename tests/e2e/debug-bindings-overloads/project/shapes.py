from typing import overload


@overload
def area(x: int) -> int: ...
@overload
def area(x: str) -> str: ...
def area(x):
    return x


@overload
def scale(x: int) -> int: ...
@overload
def scale(x: str) -> str: ...


class Shape:
    @overload
    def grow(self, x: int) -> int: ...
    def grow(self, x):
        return x
