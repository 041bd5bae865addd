from typing import TYPE_CHECKING

from app import kwargs

if TYPE_CHECKING:
    from app.main import main


class Environment:
    def kwargs(self) -> "main":
        return kwargs.make()


def _dead():
    return 1
