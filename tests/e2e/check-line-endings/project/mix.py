import os
def g():
    y = 1    return 2
import sys
