# Two calendars started in one data folder: the second says the folder is
# in use, waits for a key and ends with status 0 having changed nothing, and
# every line the first records with F1, before and after, is kept. The
# repair tools' checks beside the first find the file sound.
source "$(dirname "$0")/lib.sh"
e2e_setup

# From the front menu: EXIT, and the program's end with status 0.
leave_calendar() { e2e_exit_calendar "exit status of the first program"; }

e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_type "A- line one"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
before="$(ls -A; cat KIVO.DAT KIVOPH.DAT | sha256sum)"

# --- The checks beside it: the day stored is in the running program's log;
# each says the file is sound and the folder in use, and changes no byte --
[[ -s KIVO.DAT-wal ]] || e2e_fail "no log beside KIVO.DAT while kivo runs: $(ls -A)"
every_byte() { ls -A; cat ./* | sha256sum; }
snapshot="$(every_byte)"
for tool in daymend telrep; do
  set +e
  "$KIVO_BIN_DIR/$tool" --check >"$E2E_ROOT/$tool.out" 2>&1
  status=$?
  set -e
  e2e_assert_eq 0 "$status" "$tool --check while kivo runs: $(cat "$E2E_ROOT/$tool.out")"
  e2e_assert_contains "$(cat "$E2E_ROOT/$tool.out")" "$tool: note: another Kivo program is using this data folder"
  e2e_assert_contains "$(cat "$E2E_ROOT/$tool.out")" "is sound; nothing was changed"
  e2e_assert_eq "$snapshot" "$(every_byte)" "the folder after $tool --check"
done
e2e_assert_contains "$(cat "$E2E_ROOT/daymend.out")" "daymend: records: 1 day, all well formed"

# --- The second start, in a pane of its own ---------------------------------
first_pid="$(cat "$E2E_ROOT/pid")"
E2E_TARGET=second
e2e_start 1993-05-05
e2e_wait_for "Another Kivo program is using this data folder. Hit [ENTER]!"
e2e_assert_eq "$PWD" "$(e2e_cell_text 8 11 ${#PWD})" "the folder named"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "exit status of the second program"
e2e_assert_eq "$before" "$(ls -A; cat KIVO.DAT KIVOPH.DAT | sha256sum)" "the folder after the second start"
kill -0 "$first_pid" || e2e_fail "the first program is gone"

# --- The first goes on recording ---------------------------------------------
rm -f "$E2E_ROOT/status"
E2E_TARGET=e2e
e2e_keys Enter
e2e_wait_cell 3 18 "A- line one"
e2e_keys Down
e2e_type "line two"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
leave_calendar

# --- Once it has ended the folder is free, and both lines are there ----------
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
e2e_keys Enter
e2e_wait_cell 3 18 "A- line one"
e2e_assert_eq "line two" "$(e2e_cell_text 4 18 8)"

# --- kivo-start leaves a pending year deletion alone while the folder is in
# use, and finishes it at the first start after ------------------------------
cp KIVO.DAT KIVONEW.DAT
printf 'JUST DELETED\n' >KIVONAME
before="$(ls -A; cat KIVO.DAT KIVONEW.DAT | sha256sum)"
rm -f "$E2E_ROOT/status"
E2E_TARGET=second
e2e_start 1993-05-05
e2e_wait_for "Another Kivo program is using this data folder. Hit [ENTER]!"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq "$before" "$(ls -A; cat KIVO.DAT KIVONEW.DAT | sha256sum)" "the folder while it was in use"
rm -f "$E2E_ROOT/status"
E2E_TARGET=e2e
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
leave_calendar
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
[[ -e KIVO.BAK && ! -e KIVONAME && ! -e KIVONEW.DAT ]] || e2e_fail "the deletion was not finished: $(ls -A)"
