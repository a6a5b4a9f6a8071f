# The tools beside the real calendar: kivo-import refuses while kivo holds
# the folder and stores its days once kivo has ended, kivo shows the
# imported line in the day recorder, kivo-agenda reads the calendar while
# kivo runs, and kivo-export hands a typed day to calcurse.
source "$(dirname "$0")/lib.sh"
e2e_setup

printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 PRODID:-//test//EN \
  BEGIN:VEVENT UID:1 DTSTAMP:20260101T000000Z DTSTART:19930505T083000 \
  'SUMMARY:Dentist\, Dr. Müller' END:VEVENT END:VCALENDAR >in.ics

leave_kivo() { e2e_exit_calendar "kivo's exit status"; }

# --- While kivo runs, the import refuses and changes nothing ---------------
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
before="$(sha256sum KIVO.DAT)"
status=0
out="$("$KIVO_BIN_DIR/kivo-import" --ics in.ics 2>&1)" || status=$?
e2e_assert_eq 1 "$status" "import while kivo runs"
e2e_assert_contains "$out" "another Kivo program is using this data folder"
e2e_assert_eq "$before" "$(sha256sum KIVO.DAT)" "the calendar after the refusal"
leave_kivo

# --- Once kivo has ended, the import stores the day ------------------------
out="$("$KIVO_BIN_DIR/kivo-import" --ics in.ics)"
e2e_assert_contains "$out" "1 added, 0 moved, 0 not placed, 0 already there"

# --- kivo shows it at 8:30; kivo-agenda reads it while kivo runs -----------
e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq " 8:30AM  A- Dentist, Dr. Müller" "$("$KIVO_BIN_DIR/kivo-agenda" --date 050593)" \
  "agenda beside kivo"
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "8:30....." "$(e2e_cell_text 5 6 9)"
e2e_assert_eq "A- Dentist, Dr. Müller" "$(e2e_cell_text 5 18 22)"
e2e_type "A- Call Bob"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
leave_kivo

# --- What kivo recorded goes out to calcurse -------------------------------
"$KIVO_BIN_DIR/kivo-export" --ics out.ics 2>/dev/null
mkdir -p cc/data cc/conf
calcurse -D cc/data -C cc/conf -i out.ics >/dev/null || e2e_fail "calcurse could not import"
e2e_assert_eq "05/05/1993 @ 08:00 -> 05/05/1993 @ 08:30|Call Bob
05/05/1993 @ 08:30 -> 05/05/1993 @ 09:00|Dentist, Dr. Müller" "$(sort cc/data/apts)" "calcurse's appointments"
echo "exchange: ok"
