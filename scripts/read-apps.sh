#!/usr/bin/env bash
# Runs `check --format json` on installed Debian Python applications and
# libraries, each copied to a scratch folder and configured the way its users
# run it, and prints the high and review counts per project and rule.
#
#   [EXTRA=1] scripts/read-apps.sh [TARVEX] [SCRATCH] [BASELINE]
#
# TARVEX defaults to build/tarvex-cli/tarvex, SCRATCH to /tmp/apps. BASELINE,
# the SCRATCH of an earlier run (of another binary), adds the high findings
# that are new since that run, and how many it had that are gone. The
# applications (httpie, black, glances) run in application mode with the
# console entry points of their launchers as scripts and complete root
# coverage; the libraries (django, sqlalchemy, werkzeug) run once in auto
# mode and once in application mode, with their console entry points, if any,
# as scripts. Each run leaves SCRATCH/<name>.json, and its high findings one a
# line (rule, file:line, name) in SCRATCH/<name>.highs.tsv for reading.
#
# Needs: apt-get install httpie black glances python3-django
#        python3-sqlalchemy python3-werkzeug; python3 for the counting.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")/.." && pwd)
tarvex=${1:-$here/build/tarvex-cli/tarvex}
scratch=${2:-/tmp/apps}
baseline=${3:-}
site=/usr/lib/python3/dist-packages

# name | packages copied | [project.scripts] entries (name=module:object, comma-separated) | modes
projects=(
  "httpie|httpie|http=httpie.__main__:main,https=httpie.__main__:main,httpie=httpie.manager.__main__:main|application-complete"
  "black|black blackd blib2to3 _black_version.py|black=black:patched_main|application-complete"
  "glances|glances|glances=glances:main|application-complete"
  "django|django|django-admin=django.core.management:execute_from_command_line|auto application"
  "sqlalchemy|sqlalchemy||auto application"
  "werkzeug|werkzeug||auto application"
)
# With EXTRA=1, also these applications, where installed (a missing package is
# skipped): they hold shapes the six above do not, such as plugins found
# through `__subclasses__()` and tests naming a compiled function's variables.
if [[ ${EXTRA:-0} == 1 ]]; then
  projects+=(
    "pygments|pygments|pygmentize=pygments.cmdline:main|application-complete"
    "babel|babel|pybabel=babel.messages.frontend:main|application-complete"
    "markdown_it|markdown_it|markdown-it=markdown_it.cli.parse:main|application-complete"
    "yq|yq|tomlq=yq:tq_cli,xq=yq:xq_cli,yq=yq:cli|application-complete"
    "pystache|pystache|pystache=pystache.commands.render:main,pystache-test=pystache.commands.test:main|application-complete"
    "chardet|chardet|chardetect=chardet.cli.chardetect:main|application-complete"
    "charset_normalizer|charset_normalizer|normalizer=charset_normalizer.cli.normalizer:cli_detect|application-complete"
    "pythran|pythran omp|pythran=pythran.run:run,pythran-config=pythran.config:run|application-complete"
    "distro|distro|distro=distro.distro:main|application-complete"
    "websocket|websocket|wsdump=websocket._wsdump:main|application-complete"
    "numba|numba|numba=numba.misc.numba_entry:main|application-complete"
  )
fi

write_pyproject() { # dir scripts mode
  local dir=$1 scripts=$2 mode=$3
  {
    echo '[project]'
    echo "name = \"$(basename "$dir")\""
    echo 'version = "0"'
    if [[ -n $scripts ]]; then
      echo '[project.scripts]'
      local IFS=,
      for entry in $scripts; do
        echo "\"${entry%%=*}\" = \"${entry#*=}\""
      done
    fi
    echo '[tool.tarvex]'
    case $mode in
      application-complete)
        echo 'mode = "application"'
        echo 'root-coverage = "complete"' ;;
      *) echo "mode = \"$mode\"" ;;
    esac
  } > "$dir/pyproject.toml"
}

mkdir -p "$scratch"
printf '%-24s %-8s %6s %6s\n' project rule high review
for line in "${projects[@]}"; do
  IFS='|' read -r name packages scripts modes <<< "$line"
  for mode in $modes; do
    run=$name
    [[ $modes == *' '* ]] && run=$name-$mode
    dir=$scratch/$run
    rm -rf "$dir"
    mkdir -p "$dir"
    missing=
    for p in $packages; do
      if [[ -e $site/$p ]]; then cp -r "$site/$p" "$dir/"; else missing+=" $p"; fi
    done
    if [[ -n $missing ]]; then
      echo "$run: not installed:$missing"
      continue
    fi
    find "$dir" -name __pycache__ -prune -exec rm -rf {} +
    write_pyproject "$dir" "$scripts" "$mode"
    status=0
    "$tarvex" check --format json --allow-partial "$dir" > "$scratch/$run.json" \
      2> "$scratch/$run.stderr" || status=$?
    python3 - "$scratch/$run.json" "$run" "$status" <<'EOF'
import collections, json, sys
path, run, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
try:
    report = json.load(open(path))
except ValueError:
    print(f"{run:<24} exit {status}: no JSON report")
    sys.exit(0)
counts = collections.defaultdict(collections.Counter)
highs = []
for f in report.get("findings", []):
    counts[f["rule_id"]][f["confidence"]] += 1
    if f["confidence"] == "high":
        s = f["subject"]
        line = s.get("line", s.get("start_line"))
        name = s.get("qualified_name") or s.get("name") or s.get("bound_name") or s.get("owner_definition")
        highs.append(f'{f["rule_id"]}\t{s["file"]}:{line}\t{name}\n')
with open(path[:-len(".json")] + ".highs.tsv", "w") as out:
    out.writelines(sorted(highs))
coverage = report.get("root_coverage")
for rule in sorted(counts):
    c = counts[rule]
    print(f"{run:<24} {rule:<8} {c['high']:6} {c['review']:6}")
total = collections.Counter()
for c in counts.values():
    total.update(c)
print(f"{run:<24} {'all':<8} {total['high']:6} {total['review']:6}  (exit {status}, coverage {coverage})")
EOF
  done
done

if [[ -n $baseline ]]; then
  for highs in "$scratch"/*.highs.tsv; do
    run=$(basename "$highs" .highs.tsv)
    before=$baseline/$run.highs.tsv
    [[ -f $before ]] || continue
    gone=$(comm -23 "$before" "$highs" | wc -l)
    echo "== $run: $(comm -13 "$before" "$highs" | wc -l) new high, $gone gone since $baseline"
    comm -13 "$before" "$highs"
  done
fi
