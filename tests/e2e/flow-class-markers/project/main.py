from typing import TYPE_CHECKING
class Settings:
    if TYPE_CHECKING:
        mode = 1
    else:
        mode = 2
    current = mode
class Pair[T, S = T]:
    pass
