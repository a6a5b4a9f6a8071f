# kivo-start with a completed sync: a cycle before the calendar (an event of
# the server's is on the day when the calendar shows it) and one after it
# ends (what was recorded reaches the vdir), kivo running as kivo-start's
# child with the folder's lock held throughout, TERM passed on, Ctrl-Z and
# fg as before, and a cycle that fails named on one line while the calendar
# starts all the same. vdirsyncer is a stand-in that logs its calls (the
# server's side is the vdir as the test leaves it).
source "$(dirname "$0")/lib.sh"
e2e_setup

fake="$E2E_ROOT/vdirsyncer"
cat >"$fake" <<EOF_FAKE
#!/bin/sh
echo "\$*" >>"$E2E_ROOT/vdirsyncer.log"
[ -e "$E2E_ROOT/server-away" ] && { echo "error: connection refused" >&2; exit 1; }
exit 0
EOF_FAKE
chmod +x "$fake"

# A sync set up, whose first cycle has completed, and an event of the
# server's on 5 May 1993 at 9:00 that the base does not hold yet.
mkdir KIVOSYNC.CAL KIVOSYNC.STS
echo "# a stand-in's" >KIVOSYNC.CFG
printf 'kivo-sync base 1\ncompleted\n' >KIVOSYNC.BAS
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:p1\r\nDTSTAMP:19930101T000000Z\r\nDTSTART:19930505T090000\r\nDTEND:19930505T100000\r\nSUMMARY:Phone dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' >KIVOSYNC.CAL/p1.ics

start() { e2e_start 1993-05-05 env "KIVO_VDIRSYNCER=$fake" "${KIVO_BIN_DIR}/kivo-start"; }

# --- The cycle before, kivo as the child, the lock, the cycle after --------
start
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq 1 "$(wc -l <"$E2E_ROOT/vdirsyncer.log")" "vdirsyncer's runs before the calendar"
start_pid="$(cat "$E2E_ROOT/pid")"
child="$(cat "/proc/$start_pid/task/$start_pid/children")"
e2e_assert_eq "kivo" "$(cat "/proc/${child// /}/comm")" "kivo as kivo-start's child"
sync_out="$(KIVO_DATA=. KIVO_VDIRSYNCER="$fake" "${KIVO_BIN_DIR}/kivo-sync" 2>&1)"
e2e_assert_contains "$sync_out" "another Kivo program is using this data folder" "kivo-sync while the calendar runs"
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_screen_contains "A- Phone dentist"
e2e_type "A- From Kivo"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_exit_calendar "kivo-start's status after the calendar and the cycle"
grep -l "SUMMARY:From Kivo" KIVOSYNC.CAL/*.ics >/dev/null || e2e_fail "the cycle after the calendar did not write the new appointment"
e2e_assert_eq 3 "$(wc -l <"$E2E_ROOT/vdirsyncer.log")" "vdirsyncer's runs: before, after, and the push after"

# --- TERM reaches kivo; the cycle after still runs; status 0 ---------------
: >"$E2E_ROOT/vdirsyncer.log"
start
e2e_wait_for 'EXIT "KIVO"'
e2e_signal TERM
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "status after TERM"
e2e_assert_eq 2 "$(wc -l <"$E2E_ROOT/vdirsyncer.log")" "a cycle before and one after"

# --- Ctrl-Z stops the calendar and kivo-start together; fg brings it back --
e2e_start 1993-05-05 env "KIVO_VDIRSYNCER=$fake" "PS1=shell> " bash --norc --noprofile -i
e2e_wait_for "shell>"
e2e_type "${KIVO_BIN_DIR}/kivo-start"
e2e_keys Enter
e2e_wait_for 'EXIT "KIVO"'
page="$(e2e_screen)"
e2e_keys C-z
e2e_wait_for "Stopped"
e2e_type "fg"
e2e_keys Enter
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "$page" "$(e2e_screen)" "the front menu after fg"
e2e_keys PPage
e2e_wait_cell 16 17 "==>"
e2e_keys Enter
e2e_wait_for "shell>"

# --- A cycle that fails: one line, and the calendar all the same ------------
touch "$E2E_ROOT/server-away"
start
e2e_wait_for 'EXIT "KIVO"'
e2e_exit_calendar "status with the server away"
e2e_assert_screen_contains "kivo-start: sync after the calendar: vdirsyncer failed: (kivo-sync says more)"
echo "kivo-start runs a cycle before and after the calendar"
