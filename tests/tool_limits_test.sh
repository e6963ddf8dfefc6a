#!/usr/bin/env bash
# intro-tool's promises that need a measure or a terminal: a capture stays within its memory on the
# thinnest frames and in the pool a 64-core machine would start (INTRO_TOOL_CORES), each peak
# taken by GNU time; binary outputs refused on a terminal; the finished progress line. Each case
# checks the exit code and message, the files after, and that no process or hidden file is left.
# Short spans (each few seconds on two cores) that still start every encoder the plan allows.
set -euo pipefail
source "$(dirname "$0")/support.sh"
source "$(dirname "$0")/tool_support.sh"

# 1. Memory. Thin frames are padded by the codec to whole blocks with wide borders, which
# multiplies what an encoder takes: ten seconds of static start as many of their encoders as
# the plan allows (where each was taken for a few megabytes, 2x16384 took 1 GB). Small frames
# start an encoder a core: the whole run keeps all of a 64-core machine's at work (taken for
# less than they need, they passed 500 MB). And a wide text screen, whose scaling kept sums for
# all of its rows.
# Under the sanitizers resident memory is mostly their shadow, so the peaks mean nothing there
# (and the captures take three times as long).
# The budget, 500 MB unless the machine has more to spare, is told here (--memory), and once
# a lower one.
memory_cases=("2x16384|mp4|75|85|500" "2x16384|mkv|75|85|500" "16384x2|mkv|75|85|500" "16384x256|mkv|100|104|500"
  "320x240|mp4|0|110|500" "16x16|gif|60|100|500" "320x240|mp4|0|110|300")
if [ "$sanitized" -eq 1 ]; then
  echo "a sanitized build: capture's memory is not measured"
  memory_cases=()
fi
for entry in "${memory_cases[@]}"; do
  IFS='|' read -r size format from to mb <<<"$entry"
  name="$format at $size, $from to $to s, 64 cores, $mb MB"
  fresh
  run --peak "$work/peak" --env INTRO_TOOL_CORES=64 -- capture "out.$format" --size "$size" --from "$from" --to "$to" \
    --memory "$mb" --data "$data"
  expect "$name" 0 ""
  peak=$(tail -1 "$work/peak")
  [ "$peak" -le $((mb * 1024)) ] || fail "$name: took $((peak / 1024)) MB, more than $mb MB"
  # The whole span is there, and nothing but the video.
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
    "$case_dir/out.$format" 2>/dev/null || echo none)
  [ "$format" = gif ] || [ "$frames" = "$(awk -v a="$from" -v b="$to" \
    'BEGIN { r = 125875 / 1796; n = 0; for (k = 0; k < 100000; k++) { t = k / r; if (t >= b) break; if (t >= a) n++ } print n }')" ] ||
    fail "$name: $frames frames"
  [ "$(ls -A "$case_dir")" = "out.$format" ] || fail "$name: the folder holds $(ls -A "$case_dir")"
  passed "$name: $((peak / 1024)) MB"
done

# 2. On a terminal (a tmux pane): binary outputs refused, each in words, unless glyphs is told
# to; the progress line of a finished capture says how long it took, not the time left.
tmux_socket="$work/tmux.sock"
# on_terminal COMMAND: runs COMMAND in a 250x25 pane in the case folder; what the pane shows
# then in $work/screen, its exit status in $status.
on_terminal() {
  [ -n "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  rm -f "$runs/status"
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 250 -y 25 \
    "cd '$case_dir' && $1; echo \$? >'$runs/status'; sleep 60"
  local _
  for _ in $(seq 1500); do
    [ -s "$runs/status" ] && break
    sleep 0.02
  done
  status=$(cat "$runs/status" 2>/dev/null || echo timeout)
  tmux -S "$tmux_socket" capture-pane -p >"$work/screen"
}
for command in "glyphs" "decode $data/data.001 -" "shot 5 - --data $data" "storyboard - --data $data"; do
  fresh
  on_terminal "'$tool' $command"
  [ "$status" = 1 ] || fail "binary to a terminal: $command: exit $status"
  grep -q "cannot write standard output: it is a terminal, and this is binary: redirect it" "$work/screen" ||
    fail "binary to a terminal: $command: the terminal shows: $(head -c 300 "$work/screen")"
  [ "$(grep -c . "$work/screen")" -eq 1 ] || fail "binary to a terminal: $command: more than its one line"
  [ -z "$(ls -A "$case_dir")" ] || fail "binary to a terminal: $command: files made: $(ls -A "$case_dir")"
  passed "binary to a terminal refused: $command"
done
fresh
on_terminal "'$tool' glyphs --force | wc -c"
[ "$status" = 0 ] && grep -qx "9984" "$work/screen" || fail "glyphs --force: $(head -c 300 "$work/screen")"
on_terminal "'$tool' glyphs --force; echo"
[ "$status" = 0 ] || fail "glyphs --force on a terminal: exit $status"
passed "glyphs --force writes the table all the same"

fresh
on_terminal "'$tool' capture out.mkv --raw --to 5 --data '$data'"
[ "$status" = 0 ] || fail "progress: exit $status: $(cat "$work/screen")"
grep -qE '^\[#{30}\] 351/351 frames 100%  [0-9.]+x real time  0:[0-9]{2}\.[0-9] in all *$' "$work/screen" ||
  fail "progress: the finished line is: $(grep -a frames "$work/screen")"
grep -q ' left' "$work/screen" && fail "progress: the finished line still counts time left"
[ "$(ls -A "$case_dir")" = out.mkv ] || fail "progress: the folder holds $(ls -A "$case_dir")"
passed "the finished progress line"
tmux -S "$tmux_socket" kill-server 2>/dev/null || true
tmux_socket=

exit $failed
