from .core import run
from .core import run as start
