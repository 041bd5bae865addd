import typing
x = 1
class C:
    @typing.overload
    def m(self, a: int = x): ...
    y = [x for _ in C.z]
