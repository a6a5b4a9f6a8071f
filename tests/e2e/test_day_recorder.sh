# The front menu and the day recorder of the real program: a day typed and
# recorded with F1 survives EXIT and a new start, the help page keeps lines
# not yet recorded, Esc drops them, and the program without its calendar
# file shows only the error screen. Every way out ends with status 0.
source "$(dirname "$0")/lib.sh"
e2e_setup

# --- First start: the data files are made, the menu shows the fixed date ---
[[ ! -e KIVO.DAT ]] || e2e_fail "data directory not fresh"
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
[[ -s KIVO.DAT && -s KIVOPH.DAT ]] || e2e_fail "kivo-start did not create the data files"
e2e_assert_eq "Date: MAY 5, 1993" "$(e2e_cell_text 9 23 17)"
e2e_assert_eq "Day: WEDNESDAY" "$(e2e_cell_text 10 24 14)"

# --- Record a day: 8AM and, four hours on, noon --------------------------
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "WEDNESDAY" "$(e2e_cell_text 1 1 9)"
e2e_assert_eq "AM   8:00....." "$(e2e_cell_text 3 1 14)"
e2e_type "A- Dentist"
e2e_keys Down
e2e_type "Call Bob"
e2e_keys NPage
e2e_wait_cell 3 1 "PM  12:00"
e2e_type "Lunch with Ann"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'

# --- EXIT, start again: the lines are still there --------------------------
e2e_exit_calendar "exit status after EXIT"
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
e2e_keys Enter
e2e_wait_cell 3 18 "A- Dentist"
e2e_assert_eq "Call Bob" "$(e2e_cell_text 4 18 8)"
e2e_keys NPage
e2e_wait_cell 3 18 "Lunch with Ann"

# --- F10 help and back: an unrecorded line is kept on the page -------------
e2e_keys Down
e2e_type "not yet recorded"
e2e_keys F10
e2e_wait_for "Hit [ENTER] to leave this screen."
e2e_assert_eq "22 21" "$(e2e_cursor)" "cursor on ENTER of the help page"
e2e_keys Enter
e2e_wait_cell 4 18 "not yet recorded"
e2e_assert_eq "PM  12:00....." "$(e2e_cell_text 3 1 14)" "back on the same page"

# --- Esc drops it: the next visit shows only what F1 recorded -------------
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_keys Enter
e2e_wait_cell 3 18 "A- Dentist"
e2e_keys NPage
e2e_wait_cell 3 18 "Lunch with Ann"
e2e_assert_eq "                " "$(e2e_cell_text 4 18 16)" "unrecorded line was dropped"
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_exit_calendar

# --- Without its calendar file, kivo shows the error screen and ends -------
rm KIVO.DAT
e2e_start 1993-05-05 "$KIVO_BIN_DIR/kivo"
e2e_wait_for "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!"
e2e_assert_eq "6 56" "$(e2e_cursor)" "cursor on ENTER"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "exit status after the error screen"
e2e_assert_eq "" "$(e2e_screen | tr -d '[:space:]')" "screen left clear"
[[ ! -e KIVO.DAT ]] || e2e_fail "kivo created a calendar file"
echo "day recorder end-to-end: passed"
