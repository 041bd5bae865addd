from typing import TYPE_CHECKING
import os

x = 1
x = x + 1
if TYPE_CHECKING:
    y = os
elif x:
    y = 2
else:
    y = 3
print(y)
del x
x
