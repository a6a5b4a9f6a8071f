# End-to-end helpers: run a real program in a detached 80 x 25 tmux pane,
# type into it and read its screen back.
#
# Usage, in tests/e2e/test_NAME.sh (ctest runs it with KIVO_BIN_DIR set):
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup                        # fresh data dir (the cwd), private tmux
#   e2e_start 1993-05-05             # kivo-start under a fixed clock
#   e2e_wait_for "EXIT"              # poll until the text shows (10 s)
#   e2e_keys PPage Enter             # tmux key names: Enter Escape F1..F10
#                                    #   PPage NPage Up Down Left Right Home
#                                    #   End BSpace DC Tab BTab; M-1 = Alt+1
#   e2e_type "A-Dentist"             # literal text, UTF-8 allowed
#   e2e_assert_eq "MAY 5, 1993" "$(e2e_cell_text 3 30 11)"
#   e2e_wait_exit; e2e_assert_eq 0 "$(e2e_exit_status)"
#
# Also: e2e_wait_cell LINE COL TEXT, e2e_wait_gone TEXT, e2e_line N,
# e2e_assert_line N TEXT, e2e_assert_screen_contains TEXT, e2e_cursor,
# e2e_line_attrs N, e2e_resize COLS LINES, e2e_signal TERM,
# e2e_bell_reset / e2e_wait_bell, e2e_alternate_screen. A date alone
# starts the clock at 08:00:00 that day.
#
# Lines and columns count from 1; e2e_cell_text counts characters, not
# bytes. Every wait polls; a failed wait or assertion prints the screen and
# ends the script with status 1 (call them in the script's own shell, not in
# $( ... ), or the exit only leaves the subshell).
#
# Keys sent in one e2e_keys call reach the program together: Escape followed
# at once by a digit reads as Alt+digit (F1-F10), and Escape followed at once
# by "[" or "O" as an unknown key sequence; two e2e_keys calls in a row can
# arrive together too. Send Escape on its own and wait for its effect before
# the next key.
#
# The pane stays open after the program ends, so its last screen can still
# be read. e2e_setup sets the EXIT trap (cleanup) and LC_ALL=C.UTF-8.
# E2E_KEEP=1 keeps the temporary directory for a look afterwards.

E2E_ROOT=""
E2E_DATA=""
E2E_SOCKET=""
E2E_TARGET="e2e"
E2E_TIMEOUT="${E2E_TIMEOUT:-10}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8  # so ${var:i:n} below counts characters

_e2e_tmux() { tmux -S "$E2E_SOCKET" "$@"; }

_e2e_cleanup() {
  if [[ -n "$E2E_SOCKET" && -S "$E2E_SOCKET" ]]; then
    _e2e_tmux kill-server 2>/dev/null || true
  fi
  # libfaketime names its shared clock after the process that made it and
  # removes it only at a clean exit; the programs ended with the tmux
  # server leave theirs behind, so those of processes gone are removed.
  local shared
  for shared in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    [[ -e "$shared" ]] || continue
    kill -0 "${shared##*_}" 2>/dev/null || rm -f "$shared" 2>/dev/null || true
  done
  if [[ -n "$E2E_ROOT" && -d "$E2E_ROOT" ]]; then
    if [[ "${E2E_KEEP:-0}" == 1 ]]; then
      echo "e2e: kept $E2E_ROOT" >&2
    else
      rm -rf "$E2E_ROOT"
    fi
  fi
}

# A fresh data directory (made the current directory) and a private tmux
# server, both removed when the script ends.
e2e_setup() {
  command -v tmux >/dev/null || { echo "e2e: tmux is not installed" >&2; exit 1; }
  E2E_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/kivo-e2e.XXXXXX")"
  E2E_DATA="$E2E_ROOT/data"
  E2E_SOCKET="$E2E_ROOT/tmux.sock"
  mkdir -p "$E2E_DATA"
  trap _e2e_cleanup EXIT
  cd "$E2E_DATA" || exit 1
  local term=screen
  if infocmp tmux-256color >/dev/null 2>&1; then term=tmux-256color; fi
  # No status line (it would take a line of the 25), no user config; the
  # server stays up between programs, so a new session never races a server
  # that is still shutting down.
  cat >"$E2E_ROOT/tmux.conf" <<EOF
set -s exit-empty off
set -g default-terminal $term
set -g default-shell /bin/sh
set -g status off
set -g remain-on-exit on
set -g history-limit 0
set -g monitor-bell on
set -g bell-action any
EOF
}

_e2e_faketime_lib() {
  local lib
  for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [[ -e "$lib" ]] && { echo "$lib"; return 0; }
  done
  return 1
}

# e2e_start [DATE] [COMMAND ARGS...]
# Starts COMMAND (default: kivo-start) in the data directory, in a tmux pane
# of exactly 80 x 25. DATE ("1993-05-05", which starts at 08:00:00, or
# "1993-05-05 14:30:00") fixes the clock's start through libfaketime; the
# clock then runs on from there. Pass "" as DATE for the real clock.
e2e_start() {
  local date=""
  if [[ $# -gt 0 && "$1" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2} ]]; then
    date="$1"
    shift
  elif [[ $# -gt 0 && -z "$1" ]]; then
    shift
  fi
  if [[ $# -eq 0 ]]; then set -- "${KIVO_BIN_DIR:?KIVO_BIN_DIR is not set}/kivo-start"; fi
  [[ -x "$1" ]] || command -v "$1" >/dev/null || e2e_fail "no such program: $1"
  local env_words=(LANG=C.UTF-8 LC_ALL=C.UTF-8)
  if [[ -n "$date" ]]; then
    [[ "$date" == *:* ]] || date="$date 08:00:00"
    local lib
    lib="$(_e2e_faketime_lib)" || e2e_fail "libfaketime is missing: apt-get install -y faketime"
    # The sanitizers want to be first among the preloaded libraries.
    env_words+=("LD_PRELOAD=$lib" "FAKETIME=@$date" "FAKETIME_DONT_FAKE_MONOTONIC=1"
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
  fi
  rm -f "$E2E_ROOT/status" "$E2E_ROOT/pid"
  # The program runs as the wrapper's exec'd subshell, so its pid is known;
  # its exit status is kept, and the pane then idles so that the last screen
  # stays exactly as the program left it.
  {
    echo 'cd "$1" || exit 1; shift'
    echo '( echo "$BASHPID" >"$E2E_ROOT_DIR/pid"; exec env "$@" )'
    echo 'echo $? >"$E2E_ROOT_DIR/status.tmp" && mv "$E2E_ROOT_DIR/status.tmp" "$E2E_ROOT_DIR/status"'
    echo 'exec sleep 600'
  } >"$E2E_ROOT/run.sh"
  if _e2e_tmux has-session -t "$E2E_TARGET" 2>/dev/null; then
    _e2e_tmux kill-session -t "$E2E_TARGET"
  fi
  # More than one word: tmux runs the command itself, with no shell quoting.
  local attempt
  for attempt in 1 2 3 4 5; do
    _e2e_tmux -f "$E2E_ROOT/tmux.conf" new-session -d -s "$E2E_TARGET" -x 80 -y 25 \
      env "E2E_ROOT_DIR=$E2E_ROOT" bash "$E2E_ROOT/run.sh" "$E2E_DATA" "${env_words[@]}" "$@" && break
    [[ $attempt == 5 ]] && e2e_fail "tmux could not start"
    sleep 0.2
  done
  _e2e_wait 5 '[[ -s "$E2E_ROOT/pid" || -e "$E2E_ROOT/status" ]]' || e2e_fail "program did not start"
}

# Sends tmux key names (Enter, Escape, F1, PPage, C-c, M-1, ...).
e2e_keys() { _e2e_tmux send-keys -t "$E2E_TARGET" "$@"; }

# Types text literally.
e2e_type() { _e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$1"; }

# Resizes the pane (and window) to COLUMNS x LINES.
e2e_resize() { _e2e_tmux resize-window -t "$E2E_TARGET" -x "$1" -y "$2"; }

# Sends a signal (TERM, INT, HUP, ...) to the running program.
e2e_signal() {
  [[ -s "$E2E_ROOT/pid" ]] || e2e_fail "no program pid"
  kill -s "$1" "$(cat "$E2E_ROOT/pid")"
}

# The screen: 25 lines, trailing spaces cut, the terminal's glyphs in UTF-8.
e2e_screen() { _e2e_tmux capture-pane -p -t "$E2E_TARGET"; }

# The screen with its attributes as escape sequences (capture-pane -e):
# bold is 1, underline 4, reverse 7, e.g. $'\e[1;7m' before attention text.
e2e_screen_attrs() { _e2e_tmux capture-pane -p -e -t "$E2E_TARGET"; }
e2e_line_attrs() { e2e_screen_attrs | sed -n "${1}p"; }

# Line N (1-based), trailing spaces cut.
e2e_line() { e2e_screen | sed -n "${1}p"; }

# LEN characters of line LINE from column COL, blanks included.
e2e_cell_text() {
  local text
  text="$(e2e_line "$1")"
  printf -v text '%s%*s' "$text" 80 ''
  printf '%s\n' "${text:$(($2 - 1)):$3}"
}

# Polls CONDITION (a bash expression) every 50 ms for up to SECONDS.
_e2e_wait() {
  local seconds="$1" condition="$2" now deadline
  now="${EPOCHREALTIME/./}"
  deadline=$((now + seconds * 1000000))
  while :; do
    eval "$condition" && return 0
    now="${EPOCHREALTIME/./}"
    ((now < deadline)) || return 1
    sleep 0.05
  done
}

# Waits until TEXT shows anywhere on the screen.
e2e_wait_for() {
  local text="$1" timeout="${2:-$E2E_TIMEOUT}"
  _e2e_wait "$timeout" '[[ "$(e2e_screen)" == *"$text"* ]]' ||
    e2e_fail "timed out after ${timeout}s waiting for: $text"
}

# Waits until TEXT no longer shows on the screen.
e2e_wait_gone() {
  local text="$1" timeout="${2:-$E2E_TIMEOUT}"
  _e2e_wait "$timeout" '[[ "$(e2e_screen)" != *"$text"* ]]' ||
    e2e_fail "timed out after ${timeout}s waiting for this to go: $text"
}

# Waits until the characters at LINE, COL read TEXT.
e2e_wait_cell() {
  local line="$1" col="$2" text="$3" timeout="${4:-$E2E_TIMEOUT}"
  _e2e_wait "$timeout" '[[ "$(e2e_cell_text "$line" "$col" "${#text}")" == "$text" ]]' ||
    e2e_fail "timed out after ${timeout}s waiting for \"$text\" at line $line column $col"
}

# Waits until the program has ended.
e2e_wait_exit() {
  local timeout="${1:-$E2E_TIMEOUT}"
  _e2e_wait "$timeout" '[[ -e "$E2E_ROOT/status" ]]' ||
    e2e_fail "program still running after ${timeout}s"
}

# The ended program's exit status (empty while it runs).
e2e_exit_status() { cat "$E2E_ROOT/status" 2>/dev/null; }

# Waits for the front menu.
e2e_front_menu() { e2e_wait_for 'EXIT "KIVO"'; }

# From the front menu: EXIT "KIVO", and the program's end with status 0;
# MESSAGE names the check when it fails.
e2e_exit_calendar() {
  e2e_keys PPage
  e2e_wait_cell 16 17 "==>"
  e2e_keys Enter
  e2e_wait_exit
  e2e_assert_eq 0 "$(e2e_exit_status)" "${1:-exit status}"
}

# e2e_record_eight_am TEXT: from the front menu, records TEXT on the 8AM
# line of the working date with F1 and returns to the front menu.
e2e_record_eight_am() {
  e2e_keys Enter
  e2e_wait_for "APPOINTMENT OR MESSAGE"
  e2e_type "$1"
  e2e_keys F1
  e2e_wait_cell 3 18 "$1"
  e2e_keys Escape
  e2e_front_menu
}

# e2e_record_day DATE TEXT: starts on DATE, records TEXT on its 8AM line
# with F1 and leaves by EXIT.
e2e_record_day() {
  e2e_start "$1"
  e2e_front_menu
  e2e_record_eight_am "$2"
  e2e_exit_calendar "exit status after recording $1"
}

# The bell: the session is detached, so tmux keeps a bell flag for the
# window until it is cleared.
_e2e_bell_flag() { _e2e_tmux display-message -p -t "$E2E_TARGET" '#{window_bell_flag}'; }
e2e_bell_reset() { _e2e_tmux kill-session -C -t "$E2E_TARGET"; }

# Waits until the bell has rung (since the last reset), then clears it.
e2e_wait_bell() {
  local timeout="${1:-$E2E_TIMEOUT}"
  _e2e_wait "$timeout" '[[ "$(_e2e_bell_flag)" == 1 ]]' ||
    e2e_fail "timed out after ${timeout}s waiting for the bell"
  e2e_bell_reset
}

# Whether the bell has rung by now (no waiting); clears it. To check that
# a key did not ring, send a key with a visible effect after it and wait
# for that first.
e2e_bell_rang() {
  local flag
  flag="$(_e2e_bell_flag)"
  e2e_bell_reset
  [[ "$flag" == 1 ]]
}

# The terminal cursor as "LINE COL", 1-based.
e2e_cursor() { _e2e_tmux display-message -p -t "$E2E_TARGET" '#{e|+:#{cursor_y},1} #{e|+:#{cursor_x},1}'; }

# Whether the program has the alternate screen on (curses still active).
e2e_alternate_screen() { [[ "$(_e2e_tmux display-message -p -t "$E2E_TARGET" '#{alternate_on}')" == 1 ]]; }

e2e_fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$E2E_SOCKET" && -S "$E2E_SOCKET" ]] && _e2e_tmux has-session -t "$E2E_TARGET" 2>/dev/null; then
    echo "---- screen ----" >&2
    e2e_screen | cat -n >&2
    echo "----------------" >&2
  fi
  exit 1
}

# e2e_assert_eq EXPECTED ACTUAL [WHAT]
e2e_assert_eq() {
  [[ "$1" == "$2" ]] || e2e_fail "${3:-value}: expected [$1], got [$2]"
}

# e2e_assert_contains HAYSTACK NEEDLE [WHAT]
e2e_assert_contains() {
  [[ "$1" == *"$2"* ]] || e2e_fail "${3:-text}: [$2] not found in [$1]"
}

# e2e_assert_screen_contains TEXT: TEXT shows on the current screen.
e2e_assert_screen_contains() {
  [[ "$(e2e_screen)" == *"$1"* ]] || e2e_fail "not on the screen: $1"
}

# e2e_assert_line N TEXT: line N reads exactly TEXT (trailing spaces cut).
e2e_assert_line() { e2e_assert_eq "$2" "$(e2e_line "$1")" "line $1"; }
