import typing

if typing.TYPE_CHECKING:
    from app import env


def make() -> "env.Environment":
    return {}


def _unused():
    return 2
