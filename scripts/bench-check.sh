#!/usr/bin/env bash
# Benchmark of `check --allow-partial --format json` on one project, on every core and on one
# (`taskset -c 0`), against vulture and pyflakes3 timed in the same hyperfine runs, once with the
# project in a warm file cache and once cold; then how many times longer each peer takes than
# check on every core, and the peak memory of check per byte of Python source.
#
#   scripts/bench-check.sh PROJECT [RUNS]
#
# PROJECT is a directory of Python sources. Every tool runs on one copy of it made under /tmp
# for the run, without the files listed in scripts/peer-crashes.txt (paths relative to the
# project; a listed path the project lacks is ignored): files on which vulture or pyflakes3
# stops with a traceback, which would leave that peer without a full run, so they are left out
# for every tool alike and the ratios compare the same work. RUNS is the number of timed runs of
# each command (default 3). The exit status of each tool is ignored: all three report findings
# with a non-zero status.
#
# Warm: each command runs once untimed first, so that every tool reads the project from a warm
# file cache. Cold: before every run the page cache is dropped (`sync; echo 3 >
# /proc/sys/vm/drop_caches`, which needs root), so that every run reads the project from disk
# and starts on memory another program left, as a run after other work does. Where the drop is
# refused (no root, a container that forbids it), every cold run follows a program that writes
# EVICT_MB of memory (default 64, more than the processor caches hold) and frees it: the
# processor caches are cold, but the file cache most likely stays warm, and the series says so.
#
# Environment:
#   TARVEX        the binary to measure (default: build/tarvex-cli/tarvex)
#   BASE          a second binary timed in the same runs, such as the one before a change
#   CACHES        which of "warm cold" to measure, in that order (default: both)
#   PEERS         0 leaves vulture and pyflakes3 out (default: 1)
#   VULTURE, PYFLAKES  the peers' commands (default: vulture, pyflakes3)
#   LEFT_OUT      the list of files left out (default: scripts/peer-crashes.txt)
#   COLD_PREPARE  the command run before every cold run (default: the page-cache drop above,
#                 or the memory-writing program where the drop is refused)
#   EVICT_MB      the memory that program writes
set -euo pipefail

project=${1:?usage: bench-check.sh PROJECT [RUNS]}
runs=${2:-3}
tarvex=${TARVEX:-build/tarvex-cli/tarvex}
base=${BASE:-}
caches=${CACHES:-warm cold}
peers=${PEERS:-1}
vulture=${VULTURE:-vulture}
pyflakes=${PYFLAKES:-pyflakes3}
left_out_list=${LEFT_OUT:-$(dirname "$0")/peer-crashes.txt}
evict_mb=${EVICT_MB:-64}
drop_caches="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
cold_prepare=${COLD_PREPARE:-}

cores=$(nproc)
echo "cores: $cores"
echo "load: $(uptime)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The one corpus every tool reads: the project without the listed files.
corpus=$work/corpus
mkdir "$corpus"
cp -a "$project/." "$corpus/"
left_out=0
while IFS= read -r path || [[ -n $path ]]; do
  [[ -z $path || $path == \#* ]] && continue
  if [[ -e $corpus/$path ]]; then
    rm -f -- "$corpus/$path"
    left_out=$((left_out + 1))
  fi
done <"$left_out_list"
python_files=$(find "$corpus" -name '*.py' -type f | wc -l)
source_bytes=$(find "$corpus" -name '*.py' -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "corpus: $project without the $left_out files of $left_out_list that it holds," \
  "$python_files python files, $source_bytes bytes"

# The commands of every series, each under a name the summary refers to.
commands=()
add() { commands+=(--command-name "$1" "$2"); }
check_args="check --allow-partial --format json $corpus"
add "check ($cores cores)" "$tarvex $check_args"
add "check (1 core)" "taskset -c 0 $tarvex $check_args"
if [[ -n $base ]]; then
  add "base check ($cores cores)" "$base $check_args"
  add "base check (1 core)" "taskset -c 0 $base $check_args"
fi
if [[ $peers != 0 ]]; then
  add vulture "$vulture $corpus"
  add pyflakes3 "$pyflakes $corpus"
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
    prepare=$cold_prepare
    if [[ -z $prepare ]]; then
      prepare=$drop_caches
      if ! sh -c "$prepare" 2>/dev/null; then
        prepare="python3 -c 'b\"x\" * ($evict_mb << 20)'"
        echo "the page cache cannot be dropped here: each cold run follows a program that" \
          "writes $evict_mb MB, and the file cache most likely stays warm"
      fi
    fi
    if ! sh -c "$prepare" 2>/dev/null; then
      echo "cannot run the cold preparation ($prepare): set COLD_PREPARE" >&2
      exit 1
    fi
    echo "before every run: $prepare"
    setup=(--prepare "$prepare")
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
