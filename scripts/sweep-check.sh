#!/usr/bin/env bash
# Robustness sweep: runs every reporting command over each project twice and says, per command,
# whether the program crashed, hung, printed a sanitizer report or gave different output on the
# second run. Point TARVEX at a sanitizer build to catch memory and undefined-behaviour faults.
#
#   scripts/sweep-check.sh OUTDIR PROJECT...
#
# Environment: TARVEX (binary, default build/tarvex-cli/tarvex), RUNS (1 or 2, default 2),
# TIMEOUT (seconds per run, default 60). Prints one line per project and command:
#   NAME COMMAND STATUS  with STATUS one of OK, NONDET, HANG, CRASH(code), SANITIZER
# and exits 1 when any line is not OK. Outputs of failing commands stay in OUTDIR.
set -uo pipefail

out=${1:?usage: sweep-check.sh OUTDIR PROJECT...}
shift
tarvex=${TARVEX:-build/tarvex-cli/tarvex}
runs=${RUNS:-2}
limit=${TIMEOUT:-60}
mkdir -p "$out"

commands=(
  "check-auto-text:check --allow-partial --show-review"
  "check-auto-json:check --allow-partial --format json"
  "check-application-text:check --allow-partial --mode application --show-review"
  "check-application-json:check --allow-partial --mode application --format json"
  "check-library-text:check --allow-partial --mode library --show-review"
  "check-library-json:check --allow-partial --mode library --format json"
  "check-json:check --format json"
  "debug-definitions:debug definitions"
  "debug-bindings:debug bindings"
  "debug-references:debug references"
)

failed=0
for project in "$@"; do
  name=$(basename "$project")
  for entry in "${commands[@]}"; do
    tag=${entry%%:*}
    read -r -a args <<<"${entry#*:}"
    stem="$out/$name.$tag"
    signatures=()
    for ((i = 1; i <= runs; i++)); do
      timeout "$limit" "$tarvex" "${args[@]}" "$project" >"$stem.$i.out" 2>"$stem.$i.err"
      code=$?
      signatures+=("$code:$(md5sum <"$stem.$i.out" | cut -c1-12):$(md5sum <"$stem.$i.err" | cut -c1-12)")
    done
    code=${signatures[0]%%:*}
    status=OK
    case $code in
      0 | 1 | 2) ;;
      124) status=HANG ;;
      *) status="CRASH($code)" ;;
    esac
    if [[ $status == OK && $runs -ge 2 && ${signatures[0]} != "${signatures[1]}" ]]; then
      status=NONDET
    fi
    if grep -qs 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:' "$stem".*.err; then
      status=SANITIZER
    fi
    echo "$name $tag $status"
    if [[ $status == OK ]]; then
      rm -f "$stem".*.out "$stem".*.err
    else
      failed=1
    fi
  done
done
exit $failed
