# Deleting a year in the real program, and the next start that finishes
# it: days of 1993 and 1994 recorded, 1993 deleted, the work notice still
# on the terminal after kivo has ended, kivo started on its own refusing to
# run on the file the switch replaces, then kivo-start puts KIVONEW.DAT in
# the place of KIVO.DAT (keeping KIVO.BAK) and removes the marker.
source "$(dirname "$0")/lib.sh"
e2e_setup

# eight_am DATE: the 8AM line of DATE's day as a new start shows it.
eight_am() {
  e2e_start "$1"
  e2e_front_menu
  e2e_keys Enter
  e2e_wait_for "APPOINTMENT OR MESSAGE"
  e2e_cell_text 3 18 40 >"$E2E_ROOT/line"
  e2e_keys Escape
  e2e_front_menu
  e2e_keys PPage Enter
  e2e_wait_exit
}

e2e_record_day 1993-05-05 "A- Dentist 1993"
e2e_record_day 1994-01-10 "A- Board 1994"
old_sum="$(md5sum <KIVO.DAT)"

# Esc at the confirmation: nothing written.
e2e_start 1994-01-10
e2e_front_menu
e2e_keys F9
e2e_wait_cell 1 10 "Give year (90-99) to delete [??] and hit ENTER"
e2e_type 93
e2e_keys Enter
e2e_wait_for "You said to delete 1993. If this is correct hit [F1] now else hit [ESC]."
e2e_keys Escape
e2e_front_menu
[[ ! -e KIVONEW.DAT && ! -e KIVONAME ]] || e2e_fail "files written after Esc"

# F1: the work notice, and the program ends leaving it standing.
e2e_keys F9
e2e_wait_cell 1 10 "Give year (90-99) to delete [??] and hit ENTER"
e2e_type 93
e2e_keys Enter
e2e_wait_for "If this is correct hit [F1]"
e2e_keys F1
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)"
if e2e_alternate_screen; then e2e_fail "terminal left in the alternate screen"; fi
e2e_assert_line 1 "         Give year (90-99) to delete [93] and hit ENTER"
e2e_assert_line 3 "You said to delete 1993. If this is correct hit [  ] now else hit [   ]."
e2e_assert_line 5 "The delete process takes a few minutes. Please wait until it is finished."
e2e_assert_line 8 "                             D E L E T I N G"
e2e_assert_eq "JUST DELETED" "$(cat KIVONAME)" "marker"
[[ -s KIVONEW.DAT ]] || e2e_fail "no KIVONEW.DAT"
e2e_assert_eq "$old_sum" "$(md5sum <KIVO.DAT)" "KIVO.DAT unchanged by the deletion"

# kivo started on its own, not through kivo-start, must not record days into
# the KIVO.DAT the switch will set aside: it names the waiting deletion,
# changes nothing and ends with status 0.
names_before="$(ls -A)"
new_sum="$(md5sum <KIVONEW.DAT)"
e2e_start 1994-01-10 "$KIVO_BIN_DIR/kivo"
e2e_wait_for "A year's deletion waits: start with KIVO-START. Hit [ENTER]!"
e2e_assert_eq "6 64" "$(e2e_cursor)" "the cursor on ENTER"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "kivo's status while the switch waits"
e2e_assert_eq "$names_before" "$(ls -A)" "the folder's names"
e2e_assert_eq "$old_sum" "$(md5sum <KIVO.DAT)" "KIVO.DAT after kivo alone"
e2e_assert_eq "$new_sum" "$(md5sum <KIVONEW.DAT)" "KIVONEW.DAT after kivo alone"

# A switch that cannot be made (KIVO.BAK is a directory here, which the
# start names before it tries) must not let the calendar run on the old
# file: what was recorded there would be lost when a later start makes the
# switch.
mkdir KIVO.BAK
e2e_start 1994-01-10
e2e_wait_exit
[[ "$(e2e_exit_status)" != 0 ]] || e2e_fail "kivo-start reported success"
e2e_assert_screen_contains "KIVO.BAK is a folder, not a file: move it"
e2e_assert_eq "JUST DELETED" "$(cat KIVONAME)" "marker kept for the next start"
[[ -s KIVONEW.DAT ]] || e2e_fail "KIVONEW.DAT gone after a failed switch"
e2e_assert_eq "$old_sum" "$(md5sum <KIVO.DAT)" "KIVO.DAT still the old file"
rmdir KIVO.BAK

# The next start switches the files, then runs the calendar on the new one.
eight_am 1994-01-10
e2e_assert_eq "A- Board 1994" "$(head -c 13 "$E2E_ROOT/line")" "1994 kept"
[[ ! -e KIVONAME ]] || e2e_fail "marker left after the switch"
[[ ! -e KIVONEW.DAT ]] || e2e_fail "KIVONEW.DAT left after the switch"
e2e_assert_eq "$old_sum" "$(md5sum <KIVO.BAK)" "old calendar kept as KIVO.BAK"
eight_am 1993-05-05
e2e_assert_eq "$(printf '%40s' '')" "$(cat "$E2E_ROOT/line")" "1993 deleted"
