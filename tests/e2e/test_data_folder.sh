# The data folder, one rule for every program: KIVO_DATA when it is set,
# the current folder when not. Started from another folder with KIVO_DATA
# set, kivo-start makes the data files there, the calendar records and
# backs up there (drive A: is the A in that folder), holds that folder
# (daymend, given the same setting, is refused while it runs), and the
# tools read and repair the files there; the current folder stays empty.
source "$(dirname "$0")/lib.sh"
e2e_setup

export KIVO_DATA="$E2E_ROOT/kept here"
mkdir -p "$KIVO_DATA/A"

e2e_start 1993-05-05 env "KIVO_DATA=$KIVO_DATA" "$KIVO_BIN_DIR/kivo-start"
e2e_front_menu
[[ -f "$KIVO_DATA/KIVO.DAT" && -f "$KIVO_DATA/KIVOPH.DAT" ]] || e2e_fail "no data files in KIVO_DATA"
e2e_record_eight_am "A- Dentist"
e2e_keys F8
for answer in "1 B" "3 A" "5 93" "7 Q" "9 02"; do
  e2e_wait_cell "${answer%% *}" 50 "hit [ENTER]...hit [ESC] to end"
  e2e_type "${answer#* }"
  e2e_keys Enter
done
e2e_wait_for "Hit F1 if correct, hit ESC to ignore."
e2e_keys F1
e2e_front_menu
e2e_assert_eq "9305052QA- Dentist" "$(cat "$KIVO_DATA/A/KIVO93Q.02")" "backup on drive A: of KIVO_DATA"

status=0
out="$("$KIVO_BIN_DIR/daymend" 2>&1)" || status=$?
e2e_assert_eq 1 "$status" "daymend while kivo holds KIVO_DATA"
e2e_assert_contains "$out" "daymend: another Kivo program is using this data folder ($KIVO_DATA)"
e2e_exit_calendar
e2e_assert_eq "" "$(ls -A)" "the current folder"

e2e_assert_eq " 8:00AM  A- Dentist" "$("$KIVO_BIN_DIR/kivo-agenda" --date 050593)" "kivo-agenda on KIVO_DATA"
out="$("$KIVO_BIN_DIR/daymend")"
e2e_assert_contains "$out" "daymend: done: KIVO.DAT is sound; nothing was changed"
"$KIVO_BIN_DIR/kivo-export" --ics out.ics 2>/dev/null
e2e_assert_contains "$(cat out.ics)" "SUMMARY:Dentist"

# Without the setting, the current folder is the data folder.
out="$(env -u KIVO_DATA "$KIVO_BIN_DIR/daymend")"
e2e_assert_contains "$out" "daymend: found: KIVO.DAT does not exist"
[[ -f KIVO.DAT ]] || e2e_fail "daymend without KIVO_DATA did not work on the current folder"
echo "data folder: passed"
