#!/usr/bin/env python3
"""Write a chain of nested packages for measuring how the check scales with package depth.

Every level is a package `p` holding `__init__.py` and `m.py`; `main.py` at the top imports
the deepest module by its full dotted name. Depth 2,000 gives 4,001 files.

Usage: scripts/deep-packages.py OUTDIR [DEPTH]
"""
import os
import sys


def write_deep(root, depth):
    os.makedirs(root, exist_ok=True)
    path = root
    for level in range(depth):
        path = os.path.join(path, "p")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "__init__.py"), "w") as out:
            out.write("from . import m\n")
        with open(os.path.join(path, "m.py"), "w") as out:
            out.write(f"def used_{level}():\n    return {level}\n\n\ndef spare():\n    pass\n")
    deepest = ".".join(["p"] * depth + ["m"])
    with open(os.path.join(root, "main.py"), "w") as out:
        out.write(f"import {deepest}\n\n{deepest}.used_{depth - 1}()\n")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    depth = int(sys.argv[2]) if len(sys.argv) == 3 else 2000
    if depth < 1:
        sys.exit("DEPTH must be at least 1")
    write_deep(sys.argv[1], depth)


if __name__ == "__main__":
    main()
