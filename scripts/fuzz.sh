#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) into build-fuzz/ (or
# $BUILD_DIR) and runs each for SECONDS (default 60). The corpus in build-fuzz/corpus/ grows
# from run to run, seeded by fuzz/seeds.sh; inputs that break an invariant land in
# build-fuzz/findings/TARGET/. Copy each into fuzz/regressions/TARGET/ once it is fixed.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: picture run png font inspect remix (default all)
#   FUZZ_JOBS=8 scripts/fuzz.sh 3600 run       a long run on 8 processes
#   FUZZ_CXX=clang++-19 scripts/fuzz.sh          another compiler (clang 16 or later)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture run png font inspect remix)
build=${BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-1}
# clang 16 or later: the code uses std::source_location, which clang 14 cannot compile.
cxx=${FUZZ_CXX:-$(command -v clang++-16 || command -v clang++)}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINTRO_FUZZ=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
bash fuzz/seeds.sh "$seeds"

# Leaks are not findings here: a run that ends in a runtime error unwinds on purpose.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
found=0
summary=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  log=$build/fuzz-$target.log
  extra=()
  [ "$jobs" -gt 1 ] && extra+=(-fork="$jobs" -ignore_crashes=1)
  echo "fuzz: $target for ${seconds}s (log: $log)" >&2
  status=0
  # The whole-run target takes a few milliseconds an input, so its inputs stay small; a run
  # that takes ten seconds counts as hung.
  # The growing corpus first: libFuzzer adds what it finds to the first folder it is given.
  folders=("$corpus" "$seeds/$target")
  [ -d "fuzz/regressions/$target" ] && folders+=("fuzz/regressions/$target")
  "$build/fuzz_$target" "${folders[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$([ "$target" = run ] && echo 8192 || echo 70000) \
    -artifact_prefix="$findings/" -print_final_stats=1 "${extra[@]}" >"$log" 2>&1 || status=$?
  runs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true) | awk '{s += $2} END {print s + 0}')
  [ "$runs" -gt 0 ] || runs=$( (grep -o 'Done [0-9]* runs' "$log" || true) | awk '{s += $2} END {print s + 0}')
  # With -fork the count is only in the status lines, "#N: cov: ...".
  [ "$runs" -gt 0 ] || runs=$( (grep -o '^#[0-9]*' "$log" || true) | tail -n 1 | tr -d '#')
  runs=${runs:-0}
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -n 1 | awk '{print $2}')
  crashes=$(find "$findings" -type f | wc -l)
  summary+=("$target: $runs inputs in ${seconds}s, coverage ${cov:-?} edges, corpus $(find "$corpus" -type f | wc -l) files, $crashes findings")
  if [ "$status" -ne 0 ] || [ "$crashes" -gt 0 ]; then
    found=1
    echo "fuzz: $target found a problem (exit $status):" >&2
    grep -E '^(fuzz:|==[0-9]+==ERROR|SUMMARY|.*runtime error:)' "$log" | head -n 20 >&2 || tail -n 30 "$log" >&2
    ls "$findings" >&2
  fi
done
printf 'fuzz: %s\n' "${summary[@]}"
exit $found
