#!/usr/bin/env bash
# A whole real-time run of the intro, timed against the waits it is made of.
#
# The timeline is nothing but Delay calls and the two melts, which take one 70.086 Hz frame
# per pass (199 passes each); everything else should cost next to no time. This script runs
# the intro with no display (DISPLAY and WAYLAND_DISPLAY unset, no controlling terminal) in a
# data directory, measures its wall time, and subtracts the sum of the Delay arguments that
# `intro-tool trace` reports for the same data plus the melt frames. The difference is the
# drift of the real clock plus all drawing, loading and process start-up over the run.
#
# It takes about 107 s and is not part of CI. Run it by hand on a quiet machine:
#   bench/realtime_run.sh                  # uses build/ and its data set build/data
#   BUILD_DIR=build-x bench/realtime_run.sh
#   INTRO=... INTRO_TOOL=... INTRO_DATA_DIR=... bench/realtime_run.sh
#   LIMIT_MS=50 (default) sets how far over the waits the run may end; exit 1 beyond it.
# Without a data set (no DIR/data.000) it writes a small flat one into a temporary directory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
intro=${INTRO:-$build/intro}
tool=${INTRO_TOOL:-$build/intro-tool}
data=${INTRO_DATA_DIR:-$build/data}
limit_ms=${LIMIT_MS:-50}
# The intro runs from inside the data directory, so every path has to stand on its own.
intro=$(realpath -m "$intro")
tool=$(realpath -m "$tool")
data=$(realpath -m "$data")

for exe in "$intro" "$tool"; do
  if [[ ! -x $exe ]]; then
    echo "realtime_run: $exe is not built (run scripts/build.sh first)" >&2
    exit 2
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/realtime-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [[ ! -f $data/data.000 ]]; then
  # A grey palette and three one-colour pictures: 256 runs of FE FA c, 250 pixels each.
  data=$scratch/data
  mkdir -p "$data"
  head -c 768 /dev/zero | tr '\0' '\040' >"$data/data.000"
  for n in 1 2 3; do
    run=$(printf '\\xfe\\xfa\\x%02x' $((n + 4)))
    for _ in $(seq 256); do printf "$run"; done >"$data/data.00$n"
  done
  echo "realtime_run: no data set found, using a small generated one in $data"
fi

# The waits of this data set: the fourth field of every delay line is its argument.
if ! "$tool" trace --data "$data" >"$scratch/trace"; then
  echo "realtime_run: intro-tool trace did not complete a run on $data" >&2
  exit 2
fi
waits_ms=$(awk '$1 == "delay" { s += $4 } END { print s + 0 }' "$scratch/trace")

# Two melts of 199 passes, one display frame of 1,796,000 / 125,875,000 s each.
melt_ticks=$((2 * 199 * 1796000))
melt_ns=$((melt_ticks / 125875 * 1000000 + (melt_ticks % 125875) * 8000 / 1007))
expected_ns=$((waits_ms * 1000000 + melt_ns))

echo "realtime_run: $intro in $data"
echo "realtime_run: expected $((expected_ns / 1000000)) ms ($waits_ms ms of waits + $((melt_ns / 1000000)) ms of melt frames)"

start=$(date +%s%N)
set +e
(cd "$data" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w "$intro" </dev/null >"$scratch/stdout" 2>"$scratch/stderr")
code=$?
set -e
end=$(date +%s%N)

if [[ $code -ne 0 ]]; then
  echo "realtime_run: the intro exited with code $code:" >&2
  cat "$scratch/stdout" "$scratch/stderr" >&2
  exit 1
fi
if [[ -s $scratch/stdout ]]; then
  echo "realtime_run: the intro wrote to standard output:" >&2
  cat "$scratch/stdout" >&2
  exit 1
fi

wall_ns=$((end - start))
over_ns=$((wall_ns - expected_ns))
sign=
abs_ns=$over_ns
if ((over_ns < 0)); then
  sign=-
  abs_ns=$((-over_ns))
fi
over_text=$(printf '%s%d.%03d' "$sign" $((abs_ns / 1000000)) $((abs_ns % 1000000 / 1000)))
echo "realtime_run: wall $((wall_ns / 1000000)) ms, $over_text ms over the waits (aim: under $limit_ms ms)"
if ((over_ns >= limit_ms * 1000000)); then
  echo "realtime_run: over the aim" >&2
  exit 1
fi
