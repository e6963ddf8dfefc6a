# Sourced by intro-tool's script tests after support.sh: a work folder, a case folder whose every
# entry can be compared before and after, and runs of the tool as sessions of their own, each
# with a timeout, whose processes, exit code, message and leftovers are checked.
tool=$INTRO_TOOL
data=$INTRO_DATA_DIR
work=$(mktemp -d)
chmod 755 "$work"
case_dir="$work/case"
runs="$work/runs" # where each run writes its session id, writable by the user the runs drop to
mkdir -p "$runs" "$work/bin"
chmod 1777 "$runs"
sessions=()
cleanup() {
  local sid
  for sid in "${sessions[@]}"; do kill_session "$sid"; done
  [ -n "${tmux_socket:-}" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Memory limits (ulimit -v) do not mix with the sanitizers' shadow memory.
sanitized=0
ldd "$tool" 2>/dev/null | grep -qE 'lib(a|t|ub)san' && sanitized=1
# A target the user may not write is one the kernel refuses: as root, the runs that need it drop
# to nobody.
drop=()
[ "$(id -u)" -eq 0 ] && drop=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

# The pids of every process still in session $1 (zombies aside).
in_session() {
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest=$(sed 's/.*) //' "$stat" 2>/dev/null) || continue
    set -- "$1" $rest
    [ "$#" -ge 5 ] && [ "$5" = "$1" ] && [ "$2" != Z ] && [ "$2" != X ] && basename "$(dirname "$stat")"
    set -- "$1"
  done
  return 0
}
kill_session() {
  local pid
  for pid in $(in_session "$1"); do kill -KILL "$pid" 2>/dev/null || true; done
}

# fresh: an empty case folder that the dropped user may write in.
fresh() {
  chmod -R u+rwx "$case_dir" 2>/dev/null || true
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  chmod 777 "$case_dir"
}

# What can be seen of every entry under the case folder: name, type, mode, size and bytes.
snapshot() {
  (cd "$case_dir" && find . -mindepth 1 -printf '%P|%y|%m|%s|' -exec sh -c \
    'if [ -f "$1" ] && [ -r "$1" ]; then sha256sum <"$1" | cut -c1-16; else echo -; fi' _ {} \; | sort)
}

# start [options] -- ARGS...: intro-tool ARGS in the case folder, as a session of its own, in the
# background; its pid (the session's id) in $sid. Options:
#   --as-user             as nobody when run by root
#   --file-limit KB       files can grow to KB kilobytes (a full disk: writes fail with EFBIG)
#   --memory-limit KB     at most KB kilobytes of address space (not in sanitized builds)
#   --env NAME=VALUE      in its environment
#   --stdout FILE         standard output to FILE (default $work/out)
#   --close FDS           the run starts with those descriptors closed ("0 1", "0 1 2")
#   --peak FILE           the tool's peak resident memory in kB into FILE, by GNU time
start() {
  local user=() setup="" envs=() out="$work/out" close="" timer=()
  while [ $# -gt 0 ]; do
    case $1 in
      --as-user) user=("${drop[@]}") && shift ;;
      --file-limit) setup+="trap '' XFSZ; ulimit -f $2; " && shift 2 ;;
      --memory-limit)
        # The sanitizers' shadow memory needs terabytes of address space: no limit there.
        [ "$sanitized" -eq 1 ] || setup+="ulimit -v $2; "
        shift 2
        ;;
      --env) envs+=("$2") && shift 2 ;;
      --stdout) out=$2 && shift 2 ;;
      --close) close=$2 && shift 2 ;;
      --peak) timer=(/usr/bin/time -q -f %M -o "$2") && shift 2 ;;
      --) shift && break ;;
    esac
  done
  local closing="" fd
  for fd in $close; do closing+=" $fd>&-"; done
  rm -f "$runs/sid"
  (cd "$case_dir" && exec env "${envs[@]}" "${user[@]}" setsid bash -c \
    "${setup}echo \$\$ >'$runs/sid'; exec \"\$@\" $closing" intro-tool "${timer[@]}" "$tool" "$@") \
    >"$out" 2>"$work/err" </dev/null &
  launcher=$!
  local _
  for _ in $(seq 500); do
    [ -s "$runs/sid" ] && break
    sleep 0.01
  done
  sid=$(cat "$runs/sid" 2>/dev/null || echo none)
  sessions+=("$sid")
}

# finish [SECONDS]: waits for the run started last (60 s at most); its exit status in $status
# ("timeout" if it did not end).
finish() {
  local deadline=$((SECONDS + ${1:-60}))
  while kill -0 "$launcher" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill_session "$sid"
      wait "$launcher" 2>/dev/null || true
      status=timeout
      return
    fi
    sleep 0.02
  done
  status=0
  wait "$launcher" 2>/dev/null || status=$?
}

# run [options] -- ARGS...: start and finish.
run() {
  start "$@"
  finish
}

# expect NAME CODE PATTERN: the last run ended with CODE and said one line on standard error
# that matches PATTERN (grep -E), with no escape character in it; no process of its session is
# left, nor any hidden file in the case folder.
expect() {
  local name=$1 code=$2 pattern=$3
  [ "$status" = "$code" ] || fail "$name: exit $status, not $code: $(head -c 300 "$work/err")"
  if [ -n "$pattern" ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: standard error is not one line: $(head -c 500 "$work/err")"
    grep -qE -- "$pattern" "$work/err" || fail "$name: standard error does not say /$pattern/: $(cat "$work/err")"
  fi
  LC_ALL=C grep -q $'\e' "$work/err" && fail "$name: an escape character reached standard error"
  left_over "$name"
}

# left_over NAME: no process of the last run's session and no hidden file in the case folder.
left_over() {
  local pids hidden _
  for _ in $(seq 100); do
    pids=$(in_session "$sid")
    [ -z "$pids" ] && break
    sleep 0.02
  done
  [ -z "$pids" ] || fail "$1: processes left over: $(for p in $pids; do tr '\0' ' ' </proc/$p/cmdline; echo; done)"
  hidden=$(cd "$case_dir" && find . -mindepth 1 -name '.*' | head -5)
  [ -z "$hidden" ] || fail "$1: hidden files left: $hidden"
}

# unchanged NAME: the case folder is as it was when $before was taken.
unchanged() {
  local after
  after=$(snapshot)
  if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") >"$work/diff" || true
    fail "$1: the files changed:"
    cat "$work/diff"
  fi
}

# writing PID: whether process PID holds a file of over 100 kB in the case folder that has no name
# there yet (an unnamed file, or a hidden one).
writing() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    case $(readlink "$fd" 2>/dev/null) in
      "$case_dir"/\#*" (deleted)" | "$case_dir"/.*) [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt 100000 ] && return 0 ;;
    esac
  done
  return 1
}
