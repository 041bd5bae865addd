#!/usr/bin/env bash
# Benchmark of `check --format json` on one project against vulture and pyflakes3, plus the peak
# memory of check per byte of Python source.
#
#   scripts/bench-check.sh PROJECT [RUNS]
#
# PROJECT is a directory of Python sources (for the standard library, one without test
# files that the peers cannot read, such as CPython's test/test_grammar.py, which crashes
# vulture: leave it out for every tool alike). Set TARVEX to the binary to measure (default:
# build/tarvex-cli/tarvex). The exit status of each tool is ignored: all three report findings
# with a non-zero status. Each tool runs once before it is timed, so that all three read the
# project from a warm file cache.
set -euo pipefail

project=${1:?usage: bench-check.sh PROJECT [RUNS]}
runs=${2:-3}
tarvex=${TARVEX:-build/tarvex-cli/tarvex}

echo "cores: $(nproc)"
source_bytes=$(find "$project" -name '*.py' -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "python source bytes: $source_bytes"

hyperfine --warmup 1 --runs "$runs" --ignore-failure --export-markdown /dev/stdout \
  "$tarvex check --allow-partial --format json $project" \
  "vulture $project" \
  "pyflakes3 $project"

report=$(mktemp)
trap 'rm -f "$report"' EXIT
/usr/bin/time -v -o "$report" "$tarvex" check --allow-partial --format json "$project" \
  >/dev/null 2>&1 || true
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
echo "peak resident memory of check: ${peak_kb} KB"
awk -v kb="$peak_kb" -v bytes="$source_bytes" \
  'BEGIN {printf "bytes of memory per source byte: %.1f\n", kb * 1024 / bytes}'
