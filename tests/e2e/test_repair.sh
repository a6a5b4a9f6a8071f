# The repair tools as a user meets them: data files made with touch start
# as empty files; two days are recorded; the calendar file is damaged, kivo
# shows its error screen, daymend rebuilds the file, and kivo then starts
# with both days in place. telrep on a sound directory changes nothing.
source "$(dirname "$0")/lib.sh"
e2e_setup

leave() { e2e_exit_calendar; }
# expect_day DATE TEXT: a new start on DATE shows TEXT on the 8AM line.
expect_day() {
  e2e_start "$1"
  e2e_front_menu
  e2e_keys Enter
  e2e_wait_for "APPOINTMENT OR MESSAGE"
  e2e_assert_eq "$2" "$(e2e_cell_text 3 18 ${#2})" "8AM line of $1"
  e2e_keys Escape
  e2e_front_menu
  leave
}

# --- Files made with touch: kivo-start makes them empty files, and says so -
: >KIVO.DAT
: >KIVOPH.DAT
# Its messages go to standard error, which kivo leaves alone.
e2e_start 1993-01-05 bash -c 'exec "$0" 2>start.err' "$KIVO_BIN_DIR/kivo-start"
e2e_front_menu
leave
e2e_assert_eq "kivo-start: KIVO.DAT was empty (0 bytes); it is now an empty calendar file
kivo-start: KIVOPH.DAT was empty (0 bytes); it is now an empty directory file" "$(cat start.err)"
e2e_record_day 1993-01-05 "A- Dentist"
e2e_record_day 1993-01-06 "A- Board meeting"

# --- A damaged index page: kivo refuses the file --------------------------
# Page 4 of 8 KiB is the index of the keys; its first byte is its type.
printf '\377' | dd of=KIVO.DAT bs=1 seek=$((3 * 8192)) conv=notrunc status=none
damaged="$(md5sum <KIVO.DAT)"
e2e_start 1993-01-05 "$KIVO_BIN_DIR/kivo"
e2e_wait_for "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!"
e2e_keys Enter
e2e_wait_exit

# --- daymend --check says what it would do and changes nothing -------------
set +e
"$KIVO_BIN_DIR/daymend" --check >check.out
status=$?
set -e
e2e_assert_eq 3 "$status" "daymend --check exit status on a damaged file"
e2e_assert_contains "$(cat check.out)" "daymend: records: 2 present, 2 would be kept, 0 set aside, 0 lost"
e2e_assert_eq "$damaged" "$(md5sum <KIVO.DAT)" "KIVO.DAT after --check"

# --- daymend repairs it, keeping the damaged file ---------------------------
"$KIVO_BIN_DIR/daymend" >repair.out || e2e_fail "daymend failed: $(cat repair.out)"
e2e_assert_contains "$(cat repair.out)" "daymend: records: 2 present, 2 kept, 0 set aside, 0 lost"
e2e_assert_contains "$(cat repair.out)" "the damaged file is kept as KIVO.BAD"
e2e_assert_eq "$damaged" "$(md5sum <KIVO.BAD)" "KIVO.BAD"
"$KIVO_BIN_DIR/daymend" >again.out || e2e_fail "daymend on the repaired file: $(cat again.out)"
e2e_assert_contains "$(cat again.out)" "daymend: done: KIVO.DAT is sound; nothing was changed"

# --- kivo starts on the repaired file with both days in place --------------
expect_day 1993-01-05 "A- Dentist"
expect_day 1993-01-06 "A- Board meeting"

# --- telrep on the sound directory file leaves it byte for byte ------------
phone="$(md5sum <KIVOPH.DAT)"
"$KIVO_BIN_DIR/telrep" >telrep.out || e2e_fail "telrep failed: $(cat telrep.out)"
e2e_assert_contains "$(cat telrep.out)" "telrep: done: KIVOPH.DAT is sound; nothing was changed"
e2e_assert_eq "$phone" "$(md5sum <KIVOPH.DAT)" "KIVOPH.DAT after telrep"
# --- A log a kill left, then the calendar deleted: kivo-start sets it aside
# kill_after_store DATE TEXT: kivo stores TEXT on DATE and is killed, leaving
# the stored day in the file's log.
kill_after_store() {
  e2e_start "$1" "$KIVO_BIN_DIR/kivo"
  e2e_front_menu
  e2e_keys Enter
  e2e_wait_for "APPOINTMENT OR MESSAGE"
  e2e_type "$2"
  e2e_keys F1
  _e2e_wait 5 '[[ -s KIVO.DAT-wal ]]' || e2e_fail "the store left no log"
  e2e_signal KILL
  e2e_wait_exit
}
cp KIVO.DAT KIVO.OLD
kill_after_store 1993-01-07 "A- Lunch"
rm KIVO.DAT
e2e_start 1993-01-07 bash -c 'exec "$0" 2>start.err' "$KIVO_BIN_DIR/kivo-start"
e2e_front_menu
leave
e2e_assert_contains "$(cat start.err)" "KIVO.DAT-wal was left by a calendar file that is no longer there; it is set aside as KIVO.BAD-1-wal"
[[ ! -e KIVO.DAT-wal ]] || e2e_fail "the log is still beside the new KIVO.DAT"
expect_day 1993-01-07 ""

# --- ... or an older copy put back: kivo refuses it, daymend sets the log
# aside and names the day only it held, and kivo starts ----------------------
kill_after_store 1993-01-08 "A- Dinner"
cp KIVO.OLD KIVO.DAT
e2e_start 1993-01-08 "$KIVO_BIN_DIR/kivo"
e2e_wait_for "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!"
e2e_keys Enter
e2e_wait_exit
set +e
"$KIVO_BIN_DIR/daymend" >aside.out
status=$?
set -e
e2e_assert_eq 3 "$status" "daymend exit status after setting the log aside"
# The first number holds what kivo-start set aside above.
e2e_assert_contains "$(cat aside.out)" "done: set aside KIVO.DAT-wal, KIVO.DAT-shm as KIVO.BAD-2-wal, KIVO.BAD-2-shm"
e2e_assert_contains "$(cat aside.out)" "record [930108] stands only in what was set aside"
expect_day 1993-01-05 "A- Dentist"
echo "repair end-to-end: passed"
