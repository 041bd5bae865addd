from .core import Engine
from .core import Spare as Spare
from .core import helper
