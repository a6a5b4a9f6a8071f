# The start after a crash, as the README gives it: kivo-start in a terminal
# on what a kill or damage left. A journal of KIVOPH.DAT's own (a directory
# move killed) and of KIVO.DAT's own (an import killed) are settled by
# kivo and the calendar comes up; a damaged KIVOPH.DAT lets the calendar
# start and only the directory names TELREP; an older KIVO.DAT put back
# beside its log gets the screen that names DAYMEND. kivo-start refuses
# none of them.
source "$(dirname "$0")/lib.sh"
e2e_setup
command -v strace >/dev/null || { echo "strace is not installed: skipped"; exit 77; }

# kill_until_journal FILE COMMAND...: runs COMMAND killed at its first,
# second, ... pwrite64 until the kill leaves a journal beside FILE that
# holds a change to take back (its header written). The folder is put back
# from ../keep before each try.
kill_until_journal() {
  local file="$1" n
  shift
  for n in $(seq 1 80); do
    find . -mindepth 1 -delete
    cp -a ../keep/. .
    # The shell that waits on a killed program says so: this one says it to
    # nobody.
    (strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$n" "$@" \
      >/dev/null 2>&1 || true) 2>/dev/null
    # A journal's header begins with its magic number.
    if [[ "$(head -c 8 "$file-journal" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == d9d505f920a163d7 ]]; then
      echo "killed at pwrite64 #$n, leaving $file-journal"
      return 0
    fi
  done
  e2e_fail "no kill left a journal beside $file"
}

# start_and_see TEXT: kivo-start with its standard error kept, until TEXT.
start_and_see() {
  e2e_start 1993-05-05 bash -c 'exec "$0" 2>start.err' "$KIVO_BIN_DIR/kivo-start"
  e2e_wait_for "$1"
}

to_phones() {
  e2e_keys NPage NPage NPage Enter
  e2e_wait_for "P H O N E    D I R E C T O R Y"
  e2e_wait_cell 10 18 "==>"
}
leave_phones() {
  e2e_keys PPage Enter
  e2e_front_menu
}

# --- A directory move killed: KIVOPH.DAT-journal ---------------------------
# John Smithson, whom the move renames, added through the screens.
e2e_start 1993-05-05
e2e_front_menu
to_phones
e2e_keys NPage Enter
e2e_wait_cell 12 14 "[     ]"
e2e_type smith; e2e_keys Enter
e2e_wait_cell 17 55 "hit [ENTER]"
e2e_type "john smithson"; e2e_keys Enter
e2e_wait_cell 18 55 "hit [ENTER]"
e2e_type "555-0001"; e2e_keys Enter
e2e_wait_cell 19 55 "hit [ENTER]"
e2e_keys Enter
e2e_wait_for "If this is good, hit [F1] to record, else hit [ESC]"
e2e_keys F1
e2e_wait_for "Hit [ENTER] to add more, or hit [ESC]"
e2e_keys Escape
e2e_wait_cell 10 18 "==>"
leave_phones
e2e_exit_calendar
mkdir ../keep
cp -a . ../keep/

kill_until_journal KIVOPH.DAT "$KIVO_BIN_DIR/move_crash_child" KIVOPH.DAT
start_and_see 'EXIT "KIVO"'
to_phones
[[ ! -e KIVOPH.DAT-journal ]] || e2e_fail "the directory's journal was not taken back"
leave_phones
e2e_exit_calendar "after a directory move was killed"
e2e_assert_eq "" "$(cat start.err)" "kivo-start's words after the move was killed"

# --- An import killed: KIVO.DAT-journal ------------------------------------
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 PRODID:-//test//EN >../events.ics
for day in $(seq 10 28); do
  printf '%s\r\n' BEGIN:VEVENT "UID:$day" DTSTAMP:20260101T000000Z "DTSTART:199305${day}T083000" \
    "SUMMARY:Event of the $day" END:VEVENT >>../events.ics
done
printf '%s\r\n' END:VCALENDAR >>../events.ics
find ../keep -mindepth 1 -delete
cp -a . ../keep/
kill_until_journal KIVO.DAT "$KIVO_BIN_DIR/kivo-import" --ics ../events.ics
start_and_see 'EXIT "KIVO"'
e2e_exit_calendar "after an import was killed"
[[ ! -e KIVO.DAT-journal ]] || e2e_fail "the calendar's journal was not taken back"
# The import was one change: none of it is there.
e2e_assert_eq "" "$("$KIVO_BIN_DIR/kivo-agenda" --date 051093)" "a day of the import killed"

# --- A damaged KIVOPH.DAT: the calendar starts, the directory names TELREP -
# Page 3 of 8 KiB is the root of the records' tree; its first byte is its type.
printf '\377' | dd of=KIVOPH.DAT bs=1 seek=$((2 * 8192)) conv=notrunc status=none
start_and_see 'EXIT "KIVO"'
e2e_keys NPage NPage NPage Enter
e2e_wait_for "Phone File Damaged. Run TELREP to fix. Hit [ENTER]!"
e2e_keys Enter
e2e_front_menu
e2e_exit_calendar "with a damaged directory"
"$KIVO_BIN_DIR/telrep" >/dev/null || e2e_fail "telrep could not repair the directory"

# --- An older KIVO.DAT beside its log: the screen names DAYMEND -----------
# The copy is older than the log's start: a day was recorded after it.
cp KIVO.DAT KIVO.OLD
e2e_record_day 1993-05-06 "A- Lunch"
# A day stored and the program killed: the day stands in the log. The help
# page F10 opens shows only once the F1 store has been committed.
e2e_start 1993-05-05 "$KIVO_BIN_DIR/kivo"
e2e_front_menu
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_type "A- Dentist"
e2e_keys F1
e2e_keys F10
e2e_wait_for "Hit [ENTER] to leave this screen."
[[ -s KIVO.DAT-wal ]] || e2e_fail "the store left no log"
e2e_signal KILL
e2e_wait_exit
cp KIVO.OLD KIVO.DAT
start_and_see "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "kivo-start's status on the error screen"
e2e_assert_eq "" "$(cat start.err)" "kivo-start's words"
echo "crash start end-to-end: passed"
