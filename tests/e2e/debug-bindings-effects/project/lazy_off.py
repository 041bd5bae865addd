from __future__ import annotations


def hinted(x: int):
    pass
