#!/usr/bin/env bash
# Time and peak memory of `check --format json` on one function with N names and N loops that
# each call a function, at four sizes: the cost of a call in a loop must follow what the loop's
# body changed, not every name of the function, so a fourfold input costs about four times as
# much.
#
#   scripts/bench-flow-loops.sh [SHAPE ...]
#
# Shapes (all by default):
#   params    def f(a0, ..., aN): then N times `while c:` / `h()`
#   locals    the same with N named locals `a0 = ... = 0` instead of parameters
#   nonlocal  the parameters, and a nested function rebinding all of them through `nonlocal`
#   for       the parameters, and N times `for x in c:` / `h()`
#   nested    the parameters, and N/2 times a `while` holding a `for` that calls, then a call
#   comprehension  the parameters, and N times `[h() for y in c]` (a loop with a call, of its
#             own scope)
#
# Environment:
#   TARVEX  the binary to measure (default: build/tarvex-cli/tarvex)
#   BASE    a second binary measured on the same inputs, such as the one before a change
#   SIZES   the values of N (default: 5000 10000 20000 40000)
set -euo pipefail

tarvex=${TARVEX:-build/tarvex-cli/tarvex}
base=${BASE:-}
sizes=${SIZES:-5000 10000 20000 40000}
shapes=("$@")
[[ ${#shapes[@]} -eq 0 ]] && shapes=(params locals nonlocal for nested comprehension)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes the module of a shape and size to $2/main.py.
generate() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys

shape, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = [f"a{i}" for i in range(n)]
rows = [names[i:i + 20] for i in range(0, n, 20)]
lines = ["c = 1", "def h():", "    pass"]
if shape == "locals":
    lines.append("def f():")
    lines += ["    " + " = ".join(row) + " = 0" for row in rows]
else:
    lines.append("def f(")
    lines += ["    " + ", ".join(row) + "," for row in rows]
    lines.append("):")
if shape == "nonlocal":
    lines.append("    def g():")
    lines += ["        nonlocal " + ", ".join(row) for row in rows]
    lines += ["        " + " = ".join(row) + " = 1" for row in rows]
for i in range(n):
    if shape == "for":
        lines += ["    for x in c:", "        h()"]
    elif shape == "comprehension":
        lines.append("    [h() for y in c]")
    elif shape == "nested":
        if i % 2 == 0:
            lines += ["    while c:", "        for y in c:", "            h()", "        h()"]
    else:
        lines += ["    while c:", "        h()"]
with open(out + "/main.py", "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
}

measure() {
  local label=$1 binary=$2 project=$3
  # Findings make the exit status 1; anything above that is a failure of the run.
  local status=0
  /usr/bin/time -f "%e s %M KB" -o "$work/time" "$binary" check --format json "$project" \
    >/dev/null 2>"$work/stderr" || status=$?
  if [[ $status -gt 1 ]]; then
    echo "  $label: exit status $status: $(head -c 300 "$work/stderr")"
  else
    echo "  $label: $(tail -n 1 "$work/time")"
  fi
}

echo "cores: $(nproc)"
echo "load: $(uptime)"
for shape in "${shapes[@]}"; do
  for n in $sizes; do
    project=$work/$shape-$n
    mkdir -p "$project"
    generate "$shape" "$n" "$project"
    echo "$shape N=$n ($(wc -c <"$project/main.py") bytes)"
    measure "check" "$tarvex" "$project"
    [[ -n $base ]] && measure "base check" "$base" "$project"
    rm -rf "$project"
  done
done
