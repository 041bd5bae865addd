# The types that typing's cast, ForwardRef and TypeVar take as strings are string annotations,
# inside an annotation or not: the classes they name are read by a type checker only, like
# one named in `List["Foo"]`. A string passed to any other function names nothing.
import typing
from typing import ForwardRef, List, TypeVar, cast


class Foo:
    pass


class Bar:
    pass


class Baz:
    pass


class Qux:
    pass


class Spare:
    pass


T = TypeVar("T", bound="Foo")
U = TypeVar("U", "Qux", int)


def main(values: List[ForwardRef("Baz")]) -> None:
    item = cast("Bar", values)
    print(item, typing.cast("list[int]", values), "Spare")


main([])
