from __future__ import annotations

import typing
import typing_extensions as te
from collections.abc import Mapping
from typing import Any

import tools


def _unused_helper(value: Any) -> Mapping[str, int]:
    return {}


def main(value: te.Self, hint: typing.Optional[int]) -> None:
    tools.run()


if __name__ == "__main__":
    main(None, None)
