#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build.
#   run.sh BUILD_DIR explore [SECONDS]  each target SECONDS (default 60) of new inputs (make fuzz)
#   run.sh BUILD_DIR check [SECONDS]    each target over its stored corpus, then SECONDS (default
#                                       3) of new inputs (make test)
# Every target starts from a temporary copy of tests/fuzz/corpus/<target>, so inputs found here
# never land in the repository. A crash or a failed property is kept in BUILD_DIR/findings/ (the
# input that shows it, minimised in explore mode) and makes the run fail.
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR explore|check [SECONDS]}
mode=${2:?usage: run.sh BUILD_DIR explore|check [SECONDS]}
here=$(cd "$(dirname "$0")" && pwd)
case $mode in
  explore) seconds=${3:-60} ;;
  check) seconds=${3:-3} ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac

findings=$build/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The argument decoders reach every method the service binds; the chat export decodes its own
# arguments inside its handler and is left out.
bound=$(grep -ho 'Bind([*a-z]*, "[A-Za-z]*"' "$here"/../../src/shell/*.cpp | cut -d'"' -f2 | sort)
listed=$(grep -ho -e 'BREVAULT_METHOD([A-Z][A-Za-z]*)' -e 'Method{"[A-Za-z]*"' "$here/rpc_arguments_fuzz.cpp" |
  sed -e 's/BREVAULT_METHOD(\(.*\))/\1/' -e 's/Method{"\(.*\)"/\1/' | sort)
if [[ $bound != "$listed" ]]; then
  echo "rpc_arguments: the method list differs from the bound methods:"
  diff <(echo "$bound") <(echo "$listed")
  exit 1
fi

failed=()
passed=0
printf '%-20s %10s %10s  %s\n' target exec/s corpus finding
for source in "$here"/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  program=$build/$name
  if [[ ! -x $program ]]; then
    printf '%-20s %10s %10s  %s\n' "$name" - - "not built"
    failed+=("$name")
    continue
  fi
  corpus=$work/$name
  mkdir -p "$corpus"
  [[ -d $here/corpus/$name ]] && cp -r "$here/corpus/$name/." "$corpus/"
  log=$work/$name.log
  "$program" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$name-" >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(ls "$corpus" | wc -l)
  if ((status == 0)); then
    printf '%-20s %10s %10s  %s\n' "$name" "${execs:-?}" "$units" none
    passed=$((passed + 1))
    continue
  fi
  failed+=("$name")
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  cp "$log" "$findings/$name.log"
  printf '%-20s %10s %10s  %s\n' "$name" "${execs:-?}" "$units" "${artifact:-exit $status}"
  grep -m3 -E 'ERROR: |runtime error|property failed' "$log" | sed 's/^/    /'
  if [[ $mode == explore && -n $artifact ]]; then
    "$program" "$artifact" -minimize_crash=1 -max_total_time=30 -timeout=10 \
      -exact_artifact_path="$artifact.min" >/dev/null 2>&1 &&
      echo "    minimised: $artifact.min"
  fi
done

echo "fuzz: $passed passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "findings in ${failed[*]} (inputs and logs in $findings)"
  exit 1
fi
