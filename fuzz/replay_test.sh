#!/usr/bin/env bash
# Runs each fuzz target once on its seeds and on every input kept in fuzz/regressions/.
# usage: replay_test.sh FUZZ_BINARY...   (each named fuzz_TARGET)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/seeds.sh" "$work"
status=0
for binary in "$@"; do
  target=$(basename "$binary")
  target=${target#fuzz_}
  inputs=()
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(
    find "$work/$target" "$here/regressions/$target" -type f ! -name '.*' -print0 2>/dev/null | sort -z)
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "fuzz_$target: no inputs"
    status=1
    continue
  fi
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
