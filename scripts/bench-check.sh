#!/usr/bin/env bash
# Benchmark of `check --allow-partial --format json` on one project, on every core and on one
# (`taskset -c 0`), against vulture and pyflakes3 timed in the same hyperfine runs, once with the
# project in a warm file cache and once cold; then how many times longer each peer takes than
# check on every core, and the peak memory of check per byte of Python source.
#
#   scripts/bench-check.sh PROJECT [RUNS]
#
# PROJECT is a directory of Python sources (for the standard library, one without test files
# that the peers cannot read, such as CPython's test/test_grammar.py, which crashes vulture:
# leave it out for every tool alike). RUNS is the number of timed runs of each command
# (default 3). The exit status of each tool is ignored: all three report findings with a
# non-zero status.
#
# Warm: each command runs once untimed first, so that every tool reads the project from a warm
# file cache. Cold: before every run the page cache is dropped (`sync; echo 3 >
# /proc/sys/vm/drop_caches`, which needs root), so that every run reads the project from disk
# and starts on memory another program left, as a run after other work does.
#
# Environment:
#   TARVEX        the binary to measure (default: build/tarvex-cli/tarvex)
#   BASE          a second binary timed in the same runs, such as the one before a change
#   CACHES        which of "warm cold" to measure, in that order (default: both)
#   PEERS         0 leaves vulture and pyflakes3 out (default: 1)
#   VULTURE, PYFLAKES  the peers' commands (default: vulture, pyflakes3)
#   COLD_PREPARE  the command run before every cold run (default: the page-cache drop above)
set -euo pipefail

project=${1:?usage: bench-check.sh PROJECT [RUNS]}
runs=${2:-3}
tarvex=${TARVEX:-build/tarvex-cli/tarvex}
base=${BASE:-}
caches=${CACHES:-warm cold}
peers=${PEERS:-1}
vulture=${VULTURE:-vulture}
pyflakes=${PYFLAKES:-pyflakes3}
cold_prepare=${COLD_PREPARE:-sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'}

cores=$(nproc)
echo "cores: $cores"
echo "load: $(uptime)"
source_bytes=$(find "$project" -name '*.py' -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "python source bytes: $source_bytes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The commands of every series, each under a name the summary refers to.
commands=()
add() { commands+=(--command-name "$1" "$2"); }
check_args="check --allow-partial --format json $project"
add "check ($cores cores)" "$tarvex $check_args"
add "check (1 core)" "taskset -c 0 $tarvex $check_args"
if [[ -n $base ]]; then
  add "base check ($cores cores)" "$base $check_args"
  add "base check (1 core)" "taskset -c 0 $base $check_args"
fi
if [[ $peers != 0 ]]; then
  add vulture "$vulture $project"
  add pyflakes3 "$pyflakes $project"
fi

# The mean of each command of a series, and how many times check on every core it is.
summarize() {
  jq -r --arg reference "check ($cores cores)" '
    (.results | map(select(.command == $reference)) | first | .mean) as $check
    | .results[]
    | "  \(.command): \(.mean * 1000 | round / 1000) s ± \((.stddev // 0) * 1000 | round / 1000)"
      + " (\(.mean / $check * 10 | round / 10)x check)"' "$1"
}

for cache in $caches; do
  echo
  echo "== $cache file cache, $runs runs each"
  case $cache in
  warm) setup=(--warmup 1) ;;
  cold)
    if ! sh -c "$cold_prepare" 2>/dev/null; then
      echo "cannot run the cold preparation ($cold_prepare): set COLD_PREPARE" >&2
      exit 1
    fi
    setup=(--prepare "$cold_prepare")
    ;;
  *)
    echo "unknown cache state: $cache (warm or cold)" >&2
    exit 1
    ;;
  esac
  hyperfine -N --runs "$runs" --ignore-failure "${setup[@]}" \
    --export-markdown "$work/$cache.md" --export-json "$work/$cache.json" "${commands[@]}"
  cat "$work/$cache.md"
  echo "$cache, mean ± deviation:"
  summarize "$work/$cache.json"
done

echo
for where in "$cores cores" "1 core"; do
  pin=()
  [[ $where == "1 core" ]] && pin=(taskset -c 0)
  /usr/bin/time -v -o "$work/time" "${pin[@]}" "$tarvex" $check_args >/dev/null 2>&1 || true
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  echo "peak resident memory of check on $where: ${peak_kb} KB" \
    "($(awk -v kb="$peak_kb" -v bytes="$source_bytes" 'BEGIN {printf "%.1f", kb * 1024 / bytes}')" \
    "bytes per source byte)"
done
