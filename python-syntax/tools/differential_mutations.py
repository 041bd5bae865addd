#!/usr/bin/env python3
"""Accept/reject differential against CPython's ast.parse on mutated code: takes the top-level
statements of standard-library files, applies one to three token-level mutations (delete,
duplicate, swap, insert a token from a pool of troublesome ones) and checks that our parser
(python_syntax_dump --check at the interpreter's version) accepts exactly what ast.parse
accepts. Prints the agreement counts and the first disagreements of each direction.

    differential_mutations.py --dump build/python-syntax/python_syntax_dump --seed 1 --count 20000
"""
import argparse
import ast
import io
import os
import random
import subprocess
import sys
import sysconfig
import tempfile
import tokenize
import warnings

ap = argparse.ArgumentParser()
ap.add_argument("--dump", required=True)
ap.add_argument("--seed", type=int, default=1)
ap.add_argument("--count", type=int, default=20000)
ap.add_argument("--files", type=int, default=300, help="standard-library files to draw from")
ap.add_argument("--show", type=int, default=15)
args = ap.parse_args()
random.seed(args.seed)
warnings.simplefilter("ignore")

stdlib = sysconfig.get_paths()["stdlib"]
paths = []
for root, dirs, files in os.walk(stdlib):
    dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
    paths += [os.path.join(root, f) for f in sorted(files) if f.endswith(".py")]
random.shuffle(paths)

chunks = []
for path in paths[: args.files]:
    try:
        src = open(path, encoding="utf-8").read()
        tree = ast.parse(src)
    except Exception:
        continue
    lines = src.splitlines(keepends=True)
    for node in tree.body:
        text = "".join(lines[node.lineno - 1 : node.end_lineno])
        if 0 < len(text) < 1500:
            chunks.append(text)

POOL = ["(", ")", "[", "]", "{", "}", ":", "=", ",", "*", "**", "lambda", "yield", "def", "if",
        "else", "for", "in", "not", "'", '"', "\\", "\t", "\n", "    ", "0", "07", "0x", "1_",
        'f"{', "}", "@", ":=", "->", ".", "...", "*=", "del", "return", "async", "await",
        "import", "from", "as", "with", "global", "b'\xe9'", "'\\x1'", "f()", "1", "x", ";",
        "try:", "except*", "case", "match", "type", "print", "#", "\\\n", "=="]

def token_spans(text):
    spans = []
    try:
        offsets = [0]
        for line in text.splitlines(keepends=True):
            offsets.append(offsets[-1] + len(line))
        for t in tokenize.generate_tokens(io.StringIO(text).readline):
            if t.type in (tokenize.ENDMARKER, tokenize.DEDENT):
                continue
            a = offsets[t.start[0] - 1] + t.start[1]
            b = offsets[t.end[0] - 1] + t.end[1]
            if b > a:
                spans.append((a, b))
    except Exception:
        pass
    return spans

def mutate(text):
    for _ in range(random.randint(1, 3)):
        spans = token_spans(text)
        if not spans:
            break
        a, b = random.choice(spans)
        r = random.random()
        if r < 0.3:
            text = text[:a] + text[b:]
        elif r < 0.45:
            text = text[:b] + " " + text[a:b] + text[b:]
        elif r < 0.6:
            i = spans.index((a, b))
            if i + 1 < len(spans):
                c, d = spans[i + 1]
                text = text[:a] + text[c:d] + text[b:c] + text[a:b] + text[d:]
        else:
            pos = random.choice((a, b))
            text = text[:pos] + random.choice(POOL) + text[pos:]
    return text

def cpython_accepts(text):
    try:
        ast.parse(text)
        return True
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return False

# Hand-picked cases, run first. They may hold NUL bytes, which the --check stream uses as its
# separator, so each goes to python_syntax_dump as a file of its own.
FIXED = [
    "x = 1\0\n", "x = '\0'\n", "# \0\n", "x = 1  # \0\n", 'x = """a\0b"""\n', "x = b'\0'\n",
    "x = '\\\0'\n", "x = f'a\0{y}'\n", "x = f'{y:\0}'\n", "x = r'\0'\n",
    "if x:\n    # \0\n    pass\n",
    "x = '\\N{EM DASH}'\n", "x = '\\N{em dash}'\n", "x = '\\N{EM  DASH}'\n", "x = '\\N{X}'\n",
    "x = '\\N{EM_DASH}'\n", "x = f'\\N{EM DASH}{y}'\n", "x = b'\\N{X}'\n",
    # Where the two parsers once disagreed on the grammar.
    "with (a := b):\n    pass\n",
    "with (a, b := c):\n    pass\n",
    "with (*a, b):\n    pass\n",
    "with ():\n    pass\n",
    "with (a as b, c := d):\n    pass\n",
    "f(x for x in y,)\n",
    "@f(x for x in y,)\ndef g(): pass\n",
    "class C(x for x in y,): pass\n",
    "f((x for x in y),)\n",
    "try:\n    pass\nexcept*:\n    pass\n",
    "match x:\n    case y as _:\n        pass\n",
    "match x:\n    case _.attr:\n        pass\n",
    "match x:\n    case _():\n        pass\n",
    "match x:\n    case a._:\n        pass\n",
    "a" + "**-a" * 200 + "\n",
    "match x:\n    case " + "C(" * 199 + ")" * 199 + ":\n        pass\n",
    "match x:\n    case " + "[a, " * 199 + "]" * 199 + ":\n        pass\n",
]

def dump_accepts(texts):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, text in enumerate(texts):
            paths.append(os.path.join(tmp, "case%d.py" % i))
            with open(paths[-1], "wb") as f:
                f.write(text.encode("utf-8", "surrogatepass"))
        out = subprocess.run([args.dump, "--unsupported", "--target", target] + paths,
                             stdout=subprocess.PIPE, check=True).stdout.decode()
    verdicts = {}
    for block in out.split("==> ")[1:]:
        path, _, rest = block.partition("\n")
        verdicts[path] = rest.strip() == ""
    return [verdicts[p] for p in paths]

target = "%d.%d" % sys.version_info[:2]
fixed_disagree = [(text, mine) for text, mine in zip(FIXED, dump_accepts(FIXED))
                  if mine != cpython_accepts(text)]
print("fixed cases %d, agree %d" % (len(FIXED), len(FIXED) - len(fixed_disagree)))
for text, mine in fixed_disagree:
    print("--- we %s; CPython does not\n%r" % ("accept" if mine else "reject", text))

snippets = []
while len(snippets) < args.count:
    t = mutate(random.choice(chunks))
    if "\0" not in t:
        snippets.append(t)
out = subprocess.run([args.dump, "--check", "--target", target],
                     input="\0".join(snippets).encode("utf-8", "surrogatepass"),
                     stdout=subprocess.PIPE, check=True).stdout.decode().splitlines()
assert len(out) == len(snippets), (len(out), len(snippets))
agree = accept_both = reject_both = 0
we_accept, we_reject = [], []
for text, ours in zip(snippets, out):
    theirs = cpython_accepts(text)
    mine = ours == "OK"
    if theirs == mine:
        agree += 1
        if mine:
            accept_both += 1
        else:
            reject_both += 1
    elif mine:
        we_accept.append(text)
    else:
        we_reject.append((text, ours))
print("snippets %d, agree %d (both accept %d, both reject %d), we accept what CPython rejects %d,"
      " we reject what CPython accepts %d" % (len(snippets), agree, accept_both, reject_both,
                                               len(we_accept), len(we_reject)))
for text in we_accept[: args.show]:
    try:
        ast.parse(text)
    except SyntaxError as e:
        print("--- we accept; CPython: %s (line %s)\n%s" % (e.msg, e.lineno, text))
for text, ours in we_reject[: args.show]:
    print("--- we reject (%s); CPython accepts\n%s" % (ours, text))
sys.exit(0 if agree == len(snippets) and not fixed_disagree else 1)
