#!/usr/bin/env python3
"""Write the three inputs that stress memory under hostile sizes into a directory:

  wide/      one module of about 1.1 million small definitions (~40 MB)
  sum/       one module holding a single `a+a+...` expression of a million terms
  deep/      a chain of 2,000 nested packages with one module at the bottom

Usage: scripts/hostile-inputs.py OUTDIR
"""
import os
import sys


def write_wide(root):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "wide.py"), "w") as out:
        for i in range(1_000_000):
            out.write(f"def f{i}(a, b):\n    return a + b\n\n")
        for i in range(50_000):
            out.write(f"class C{i}:\n    def m(self):\n        return self\n\n")


def write_sum(root, terms=1_000_000):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "sum.py"), "w") as out:
        out.write("a = 1\nb = " + "+".join(["a"] * terms) + "\n")


def write_deep(root, depth=2000):
    path = root
    for i in range(depth):
        path = os.path.join(path, "d")
        os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "leaf.py"), "w") as out:
        out.write("def leaf():\n    return 1\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    write_wide(os.path.join(out, "wide"))
    write_sum(os.path.join(out, "sum"))
    write_deep(os.path.join(out, "deep"))


if __name__ == "__main__":
    main()
