#!/usr/bin/env python3
"""Compares our parser with CPython's on the Python standard library.

For every .py file of the standard library (site-packages excluded) that CPython's ast.parse
accepts, the tree printed by python_syntax_dump must equal CPython's ast.dump, and the positions
(ast.dump with include_attributes) must be equal where the two conventions agree. Where they do
not, both sides print -1: the start of a decorated def or class (ours is the first '@', CPython's
the keyword), and every node inside an f-string (CPython 3.11 gives those the f-string's range).

    compare_stdlib.py --dump build/python-syntax/python_syntax_dump            # whole library
    compare_stdlib.py --dump ... --sample python-syntax/tests/stdlib_sample.txt

Exit status 0 when every compared file is identical in both comparisons; 77 (skipped) when the
interpreter is not CPython 3.11.
"""
import argparse
import ast
import os
import subprocess
import sys
import sysconfig
import tempfile
import tokenize


def library_files(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__"))
        for f in sorted(filenames):
            if f.endswith(".py"):
                out.append(os.path.join(dirpath, f))
    return out


def hide_unmatched_positions(tree):
    """Sets to -1 the positions whose convention differs from ours (see the module doc)."""
    def clear(node, start_only=False):
        for name in ("lineno", "col_offset") + (() if start_only else ("end_lineno", "end_col_offset")):
            if hasattr(node, name):
                setattr(node, name, -1)

    # A compound statement ends where its last nested statement ends; CPython's ends after a
    # trailing ';' of that statement. Postorder, so nested blocks are settled first.
    compound = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.For, ast.AsyncFor,
                ast.While, ast.If, ast.With, ast.AsyncWith, ast.Match, ast.Try, ast.ExceptHandler)
    if hasattr(ast, "TryStar"):
        compound += (ast.TryStar,)
    order = []
    stack = [tree]
    while stack:
        node = stack.pop()
        order.append(node)
        stack.extend(ast.iter_child_nodes(node))
    for node in reversed(order):
        if isinstance(node, compound):
            last = []
            for name in ("body", "orelse", "finalbody", "handlers"):
                last.extend(getattr(node, name, None) or [])
            for case in getattr(node, "cases", None) or []:
                last.extend(case.body)
            if last:
                node.end_lineno, node.end_col_offset = max((s.end_lineno, s.end_col_offset) for s in last)

    stack = [tree]
    while stack:
        node = stack.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) and node.decorator_list:
            clear(node, start_only=True)
        if isinstance(node, ast.JoinedStr):
            for value in node.values:
                for inner in ast.walk(value):
                    clear(inner)
            continue
        stack.extend(ast.iter_child_nodes(node))
    return tree


def run_dump(tool, paths, attributes, extra=()):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
        listing.write("\n".join(paths) + "\n")
    try:
        cmd = [tool, "--files-from", listing.name] + (["--attributes"] if attributes else []) + list(extra)
        out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "surrogateescape")
    finally:
        os.unlink(listing.name)
    blocks = {}
    current = None
    for line in out.split("\n"):
        if line.startswith("==> "):
            current = line[4:]
            blocks[current] = []
        elif current is not None and line:
            blocks[current].append(line)
    return {k: "\n".join(v) for k, v in blocks.items()}


def first_difference(a, b):
    i = 0
    n = min(len(a), len(b))
    while i < n and a[i] == b[i]:
        i += 1
    return "ours:    ...%s...\n    cpython: ...%s..." % (a[max(0, i - 120):i + 80], b[max(0, i - 120):i + 80])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dump", required=True, help="path of python_syntax_dump")
    ap.add_argument("--sample", help="file listing library-relative paths to compare instead of all")
    ap.add_argument("--show", type=int, default=10, help="mismatches to print")
    args = ap.parse_args()
    if sys.version_info[:2] != (3, 11):
        # The dump reproduces CPython 3.11's ast.dump text; later versions print differently.
        print("skipped: the comparison needs CPython 3.11, this is %d.%d" % sys.version_info[:2])
        return 77

    root = sysconfig.get_paths()["stdlib"]
    if args.sample:
        with open(args.sample) as f:
            rel = [l.strip() for l in f if l.strip() and not l.startswith("#")]
        files = [os.path.join(root, r) for r in rel if os.path.exists(os.path.join(root, r))]
    else:
        files = library_files(root)

    tmpdir = tempfile.mkdtemp(prefix="pysyntax-cmp-")
    expected_tree = {}
    expected_pos = {}
    inputs = {}
    rejected = []
    for path in files:
        with open(path, "rb") as f:
            raw = f.read()
        try:
            with tokenize.open(path) as f:
                text = f.read()
            tree = ast.parse(text)
        except (SyntaxError, ValueError, UnicodeDecodeError, RecursionError, MemoryError) as e:
            # A file whose text cannot be decoded never reaches a parser; the others are
            # CPython's parser's rejects, and ours must reject them too.
            try:
                with tokenize.open(path) as f:
                    decoded = f.read()
            except (SyntaxError, ValueError, UnicodeDecodeError) as de:
                rejected.append((path, None, "not decodable: %s" % de))
                continue
            copy = os.path.join(tmpdir, "rejected-%d.py" % len(rejected))
            with open(copy, "w", encoding="utf-8", newline="") as f:
                f.write(decoded)
            rejected.append((path, copy, "%s: %s" % (type(e).__name__, getattr(e, "msg", e))))
            continue
        expected_tree[path] = ast.dump(tree)
        expected_pos[path] = ast.dump(hide_unmatched_positions(tree), include_attributes=True)
        # Our parser takes decoded UTF-8 text; other encodings are decoded here first.
        try:
            same = raw.lstrip(b"\xef\xbb\xbf").decode("utf-8") == text
        except UnicodeDecodeError:
            same = False
        if same:
            inputs[path] = path
        else:
            copy = os.path.join(tmpdir, "%d.py" % len(inputs))
            with open(copy, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            inputs[path] = copy

    order = list(expected_tree)
    ours_tree = run_dump(args.dump, [inputs[p] for p in order], False)
    ours_pos = run_dump(args.dump, [inputs[p] for p in order], True)
    # Every file CPython 3.11 accepts must give no unsupported construct at target 3.11.
    # Every file CPython 3.11 accepts must give no syntax error and no unsupported construct
    # at targets 3.11 to 3.15 (--unsupported prints both).
    gated_bad = []
    for minor in range(11, 16):
        target = "3.%d" % minor
        gated = run_dump(args.dump, [inputs[p] for p in order], False, ["--target", target, "--unsupported"])
        gated_bad += [(p, target, gated[inputs[p]]) for p in order if gated.get(inputs[p])]
    # Every file CPython's parser rejects must be rejected by ours (at 3.11: an error or a
    # construct 3.11 lacks).
    parseable = [(p, c, why) for p, c, why in rejected if c]
    ours_rejected = run_dump(args.dump, [c for _, c, _ in parseable], False, ["--target", "3.11", "--unsupported"])
    we_accept = [(p, why) for p, c, why in parseable if not ours_rejected.get(c)]

    tree_bad = []
    pos_bad = []
    for path in order:
        mine = ours_tree.get(inputs[path], "<missing>")
        if mine != expected_tree[path]:
            tree_bad.append((path, mine, expected_tree[path]))
            continue
        mine = ours_pos.get(inputs[path], "<missing>")
        if mine != expected_pos[path]:
            pos_bad.append((path, mine, expected_pos[path]))

    total = len(order)
    print("files: %d, rejected by CPython: %d, compared: %d" % (len(files), len(rejected), total))
    print("trees identical: %d / %d" % (total - len(tree_bad), total))
    print("positions identical: %d / %d" % (total - len(tree_bad) - len(pos_bad), total))
    print("no syntax error and no unsupported construct at targets 3.11-3.15: %d / %d"
          % (total - len({p for p, _, _ in gated_bad}), total))
    for path, target, lines in gated_bad[: args.show]:
        print("error or unsupported at %s: %s\n    %s" % (target, os.path.relpath(path, root), lines[:300]))
    print("rejected by CPython's parser and by ours: %d / %d" % (len(parseable) - len(we_accept), len(parseable)))
    for path, c, why in rejected:
        verdict = "not parsed (%s)" % why if not c else (
            "ACCEPTED BY OURS (CPython: %s)" % why if (path, why) in we_accept else
            "rejected by both (CPython: %s; ours: %s)" % (why, ours_rejected.get(c, "")[:120]))
        print("  %s: %s" % (os.path.relpath(path, root), verdict))
    for kind, bad in (("tree", tree_bad), ("positions", pos_bad)):
        for path, mine, theirs in bad[: args.show]:
            print("%s mismatch: %s\n    %s" % (kind, os.path.relpath(path, root), first_difference(mine, theirs)))
    return 0 if not tree_bad and not pos_bad and not gated_bad and not we_accept else 1


if __name__ == "__main__":
    sys.exit(main())
