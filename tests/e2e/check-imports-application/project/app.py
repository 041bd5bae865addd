import os
import json
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from decimal import Decimal
try:
    import simplejson
except ImportError:
    simplejson = None
from pkg import Engine
from tools import run_tools
from parsers import parse


def main(x: "Decimal") -> None:
    print(os.sep, simplejson, x)
    run_tools()
    parse("<a/>")
    Engine().run()


if __name__ == "__main__":
    main(1)
