# Keys that must not throw typing away, in the real terminal: Alt with a
# letter, unknown key sequences, Ctrl+C, Ctrl+\ and Ctrl+S only ring the
# bell; bytes that are not UTF-8 and a long paste stay inside the field; a
# resize in the middle of a page, even below 80 x 25, keeps what was typed;
# Ctrl+Z suspends and the screen comes back whole after fg.
source "$(dirname "$0")/lib.sh"
e2e_setup

open_day() {
  e2e_keys Enter
  e2e_wait_for "APPOINTMENT OR MESSAGE"
}

# Every key of the list rings the bell and leaves the day recorder where it
# was; the "+" typed after each shows it got through and typed nothing else.
refused_keys() {
  local key column=$1
  shift
  for key in "$@"; do
    e2e_bell_reset
    e2e_keys "$key"
    e2e_wait_bell
    e2e_type "+"
    e2e_wait_cell 3 "$column" "+"
    e2e_assert_screen_contains "APPOINTMENT OR MESSAGE"
    column=$((column + 1))
  done
}

e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'

# --- Alt+letter on the front menu neither opens nor types -----------------
e2e_bell_reset
e2e_keys M-x
e2e_wait_bell
e2e_assert_eq "12 17" "$(e2e_cursor)" "still on the front menu"
open_day
e2e_assert_eq "                                        " "$(e2e_cell_text 3 18 40)" "Alt+x typed nothing"

# --- In the day recorder: refused keys, typing kept -----------------------
e2e_type "A- Dentist"
e2e_wait_cell 3 18 "A- Dentist"
refused_keys 28 M-x M-a C-Up S-F1 C-F5 M-Enter C-c 'C-\' C-s C-q
e2e_assert_eq "A- Dentist++++++++++" "$(e2e_cell_text 3 18 20)"
e2e_keys C-h C-h C-h C-h C-h C-h C-h C-h C-h C-h
e2e_wait_cell 3 18 "A- Dentist "

# Bytes that are not UTF-8 and characters code page 437 lacks.
e2e_bell_reset
_e2e_tmux send-keys -t "$E2E_TARGET" -H ff c3 28 80
e2e_wait_bell
e2e_type "€中😀"
e2e_wait_bell
e2e_type "!"
e2e_wait_cell 3 18 "A- Dentist(!"

# --- 10 KB pasted into one line: it fills the line and no other ----------
e2e_keys Down
paste="$(head -c 10240 /dev/zero | tr '\0' 'x')Z"
_e2e_tmux set-buffer -b big "$paste"
_e2e_tmux paste-buffer -b big -d -t "$E2E_TARGET"
e2e_wait_cell 4 56 "xZ"
e2e_assert_eq "$(printf 'x%.0s' {1..39})Z" "$(e2e_cell_text 4 18 40)" "pasted line"
e2e_assert_eq "" "$(e2e_cell_text 5 18 40 | tr -d ' ')" "next line untouched"

# --- Resize in the middle of the page: nothing typed is lost --------------
before="$(e2e_screen)"
e2e_resize 100 30
e2e_resize 80 25
e2e_resize 60 10
e2e_wait_for "Please make the terminal at least 80 columns by 25 lines."
e2e_bell_reset
e2e_type "q"
e2e_wait_bell
e2e_resize 80 25
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "$before" "$(e2e_screen)" "the page after shrinking and growing back"

# --- Stored, and read back after a new start ------------------------------
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_exit_calendar
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
open_day
e2e_wait_cell 3 18 "A- Dentist(!"
e2e_assert_eq "$(printf 'x%.0s' {1..39})Z" "$(e2e_cell_text 4 18 40)" "pasted line stored"
e2e_signal TERM
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "exit status after SIGTERM in the day recorder"

# --- Ctrl+Z suspends; after fg the page is drawn again whole ---------------
e2e_start 1993-05-05 env "PS1=shell> " bash --norc --noprofile -i
e2e_wait_for "shell>"
e2e_type "${KIVO_BIN_DIR}/kivo-start"
e2e_keys Enter
e2e_wait_for 'EXIT "KIVO"'
open_day
e2e_type "kept over a suspension"
e2e_wait_cell 3 18 "kept over a suspension"
page="$(e2e_screen)"
e2e_keys C-z
e2e_wait_for "Stopped"
e2e_type "fg"
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_wait_cell 3 18 "kept over a suspension"
e2e_assert_eq "$page" "$(e2e_screen)" "the page after fg"
e2e_type "!"
e2e_wait_cell 3 40 "!"
