#!/usr/bin/env bash
# Time and peak memory of `check --allow-partial --format json` on one module that holds a single
# long dotted name, at four sizes, in two shapes:
#
#   import    `import a.b0.b1. ... .bN-1`
#   chain     the same import, then the attribute chain `x.b0.b1. ... .bN-1` of the same length
#
#   scripts/bench-dotted-names.sh [SIZE...]
#
# SIZE is the number of parts after the first (default: 5000 10000 20000 40000, each twice the
# last, so that a linear cost doubles from one row to the next). Each row prints the seconds
# and the peak resident set of one run, as `/usr/bin/time -f "%e s %M KB"` gives them.
#
# Environment:
#   TARVEX  the binary to measure (default: build/tarvex-cli/tarvex)
#   LIMIT_KB  an address-space limit for each run (`ulimit -v`, default: 8 GB), so that a
#             quadratic binary fails with a status instead of taking the machine's memory
set -euo pipefail

tarvex=${TARVEX:-build/tarvex-cli/tarvex}
limit_kb=${LIMIT_KB:-8388608}
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(5000 10000 20000 40000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write() { # SHAPE SIZE DIR
  mkdir -p "$3"
  python3 - "$1" "$2" "$3/m.py" <<'EOF'
import sys
shape, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
parts = ".".join(f"b{i}" for i in range(size))
with open(path, "w") as out:
    out.write(f"import a.{parts}\n")
    if shape == "chain":
        out.write(f"x = 1\nx.{parts}\n")
EOF
}

echo "binary: $tarvex"
printf '%-7s %7s %9s  %s\n' shape parts bytes "time, peak (status)"
for shape in import chain; do
  for size in "${sizes[@]}"; do
    dir=$work/$shape-$size
    write "$shape" "$size" "$dir"
    bytes=$(stat -c %s "$dir/m.py")
    set +e
    figures=$( (ulimit -v "$limit_kb"
      /usr/bin/time -f "%e s %M KB" "$tarvex" check --allow-partial --format json "$dir" \
        >/dev/null 2>"$work/stderr"); echo "status $?")
    set -e
    printf '%-7s %7s %9s  %s (%s)\n' "$shape" "$size" "$bytes" "$(tail -1 "$work/stderr")" \
      "${figures##* }"
  done
done
