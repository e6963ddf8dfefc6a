#!/usr/bin/env bash
# Runs each fuzz target once on its seeds and on every input kept in fuzz/regressions/.
# usage: replay_test.sh FUZZ_PICTURE FUZZ_RUN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/seeds.sh" "$work"
status=0
for pair in "picture:$1" "run:$2"; do
  target=${pair%%:*}
  binary=${pair#*:}
  inputs=()
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(
    find "$work/$target" "$here/regressions/$target" -type f ! -name '.*' -print0 2>/dev/null | sort -z)
  # Files, not folders: a libFuzzer binary given a folder would start fuzzing it.
  if ! "$binary" "${inputs[@]}" >"$work/$target.log" 2>&1; then
    echo "fuzz_$target failed on one of its ${#inputs[@]} inputs:"
    tail -n 30 "$work/$target.log"
    status=1
  else
    echo "fuzz_$target: ${#inputs[@]} inputs replayed"
  fi
done
exit $status
