#!/usr/bin/env bash
# Golden traces of the whole run on the default data set, one file per act, compared by diff.
# After a deliberate change of what the run does, regenerate with tests/golden/regen.sh and
# review the diff before committing it.
set -euo pipefail
golden="$INTRO_SOURCE_DIR/tests/golden"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$INTRO_TOOL" trace --acts --data "$INTRO_DATA_DIR" >"$work/run.trace" || status=$?
[ "$status" -eq 0 ] || { echo "trace exited $status"; exit 1; }
bash "$golden/split.sh" "$work/run.trace" "$work"
failed=0
for part in entry picture greetings finale end; do
  if ! diff -u "$golden/$part.trace" "$work/$part.trace" >"$work/$part.diff"; then
    echo "golden trace '$part' differs:"
    head -n 40 "$work/$part.diff"
    failed=1
  fi
done
exit $failed
