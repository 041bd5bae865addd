# Decorators that only wrap or mark what they are given: the definitions stay unreferenced.
import functools
import typing
from dataclasses import dataclass
from functools import cache as memo
from functools import lru_cache


@functools.cache
def cached():
    return 1


@memo
def memoised():
    return 2


@lru_cache(maxsize=8)
def sized():
    return 3


@staticmethod
def static():
    return 4


@typing.final
class Sealed:
    pass


@dataclass(frozen=True)
class Point:
    x: int = 0
