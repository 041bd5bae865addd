# The metadata of Annotated and the arguments of a call in an annotation are values: their
# strings are titles and help texts, not string annotations. The first element of Annotated
# is still a type, and a string there is still parsed.
import typing
from typing import Annotated


class Item:
    pass


class Record:
    pass


class Path:
    def __init__(self, title, default=None):
        self.title = title
        self.default = default


def lookup(
    item_id: Annotated[int, Path(title="The ID of the item", default=Item)],
    name: Annotated[str, "help text"],
    other: typing.Annotated["Record", "another record"] = None,
) -> Annotated[str, Path("a title")]:
    return name


lookup(1, "n", Record())
