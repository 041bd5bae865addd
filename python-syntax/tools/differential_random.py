#!/usr/bin/env python3
"""Differential check on random programs: generates valid-looking Python from a small grammar,
keeps what CPython's ast.parse accepts, and compares python_syntax_dump's tree (and positions,
for programs without f-strings) with CPython's ast.dump.

    differential_random.py --dump build/python-syntax/python_syntax_dump --seed 1 --count 1000
"""
import argparse
import ast
import os
import random
import subprocess
import sys
import tempfile

ap = argparse.ArgumentParser()
ap.add_argument("--dump", required=True)
ap.add_argument("--seed", type=int, default=1)
ap.add_argument("--count", type=int, default=1000)
args = ap.parse_args()
random.seed(args.seed)
names = ['a', 'b', 'c', 'match', 'type', 'case', '_', 'x1']
def atom(d):
    r = random.random()
    if d > 4 or r < 0.3: return random.choice(names + ['1', '2.5', '0x1F', '1e3', '3j', 'None', 'True', '...', "'s'", 'b"b"', 'u"u"', "f'{a}'", "f'{a!r:>{b}}x'", "'a' 'b'", "f'{a=}'"])
    if r < 0.4: return '(' + expr(d+1) + ')'
    if r < 0.45: return '[' + ', '.join(expr(d+1) for _ in range(random.randint(0,3))) + ']'
    if r < 0.5: return '{' + ', '.join(expr(d+1) + ': ' + expr(d+1) for _ in range(random.randint(0,2))) + '}'
    if r < 0.55: return '(' + ', '.join(expr(d+1) for _ in range(random.randint(0,3))) + ',)'
    if r < 0.6: return '[' + expr(d+1) + ' for a in ' + expr(d+1) + (' if ' + expr(d+1) if random.random() < .5 else '') + ']'
    if r < 0.65: return atom(d+1) + '.' + random.choice(names)
    if r < 0.72: return atom(d+1) + '(' + ', '.join([expr(d+1) for _ in range(random.randint(0,2))] + random.choice([[], ['k=' + expr(d+1)], ['*' + atom(d+1)], ['**' + atom(d+1)]])) + ')'
    if r < 0.8: return atom(d+1) + '[' + random.choice([expr(d+1), expr(d+1) + ':', ':' + expr(d+1), '::' + expr(d+1), expr(d+1) + ', ' + expr(d+1)]) + ']'
    if r < 0.85: return '(lambda ' + random.choice(['', 'a', 'a, b=1', '*a, b', 'a, /, b', '**k']) + ': ' + expr(d+1) + ')'
    if r < 0.9: return '(' + random.choice(names[:3]) + ' := ' + expr(d+1) + ')'
    return '{' + expr(d+1) + '}'
def expr(d=0):
    r = random.random()
    if d > 4 or r < 0.4: return atom(d)
    ops = ['+', '-', '*', '/', '//', '%', '**', '@', '<<', '>>', '&', '|', '^', 'and', 'or', '<', '>', '==', '!=', '<=', '>=', 'in', 'not in', 'is', 'is not']
    if r < 0.75: return expr(d+1) + ' ' + random.choice(ops) + ' ' + expr(d+1)
    if r < 0.85: return random.choice(['-', '+', '~', 'not ']) + expr(d+1)
    if r < 0.92: return expr(d+1) + ' if ' + expr(d+1) + ' else ' + expr(d+1)
    return 'await ' + atom(d+1)
def stmt():
    r = random.random()
    if r < 0.3: return expr()
    if r < 0.5: return random.choice(['a', 'a.b', 'a[0]', 'a, *b', '[a, b]']) + ' = ' + expr()
    if r < 0.6: return 'a ' + random.choice(['+=', '-=', '**=', '//=', '|=']) + ' ' + expr()
    if r < 0.7: return 'a: ' + expr() + ' = ' + expr()
    if r < 0.8: return 'if ' + expr() + ':\n    ' + expr() + '\nelif ' + expr() + ':\n    pass\nelse:\n    x1 = 1'
    if r < 0.9: return 'for a in ' + expr() + ':\n    ' + expr()
    return 'with ' + expr() + ' as a, ' + expr() + ':\n    pass'
ok = bad = 0
tmp = tempfile.mkdtemp(prefix='pysyntax-random-')
for i in range(args.count):
    src = 'async def f():\n' + ''.join('    ' + line + '\n' for s in [stmt() for _ in range(3)] for line in s.split('\n'))
    try:
        t = ast.parse(src)
    except SyntaxError:
        continue
    p = os.path.join(tmp, 'case.py')
    open(p, 'w').write(src)
    for attrs in (False, True):
        exp = ast.dump(t, include_attributes=attrs)
        if attrs:
            # f-string internals carry -1 on our side; compare only files without f-strings
            if 'JoinedStr' in exp: continue
        out = subprocess.run([args.dump] + (['--attributes'] if attrs else []) + [p], stdout=subprocess.PIPE).stdout.decode().split('\n')[1]
        if out != exp:
            bad += 1
            print('MISMATCH attrs=%s\n%s' % (attrs, src))
            a, b = out, exp
            k = 0
            while k < min(len(a), len(b)) and a[k] == b[k]: k += 1
            print('ours  ', a[max(0,k-150):k+80]); print('theirs', b[max(0,k-150):k+80])
            break
    else:
        ok += 1
    if bad > 3: break
print('identical', ok, 'mismatched', bad)
sys.exit(1 if bad else 0)
