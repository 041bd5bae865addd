import os.path as p, sys
for i, *rest in sys.argv: pass
with open(p) as (f, g): del f
try: pass
except* OSError as e: pass
match i:
    case {"k": v, **m} | [*m, v]: v += 1
