from __future__ import annotations

import functools


@functools.cache
@staticmethod
def area(w, h):
    return w * h


async def fetch():
    def helper():
        pass


class Box[T]:
    def method(self):
        pass


if True:
    def hidden():
        pass
