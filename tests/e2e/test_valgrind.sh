# One whole session of the real programs under valgrind's memcheck: the
# start procedure and the calendar it runs, a day recorded, the week grid,
# a person added to the directory, a backup, a resize, and EXIT. Memcheck
# must find no error and no leak it is sure of. Sanitizer builds are skipped
# (status 77): memcheck cannot run their binaries.
source "$(dirname "$0")/lib.sh"
command -v valgrind >/dev/null || { echo "valgrind is not installed: skipped"; exit 77; }
if ldd "${KIVO_BIN_DIR:?}/kivo" | grep -q libasan; then
  echo "a sanitizer build: skipped"
  exit 77
fi
e2e_setup
E2E_TIMEOUT=60  # memcheck runs the programs some twenty times slower

log="$E2E_ROOT/memcheck.%p.log"
mkdir A
e2e_start "" valgrind --trace-children=yes --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite --log-file="$log" "$KIVO_BIN_DIR/kivo-start"
e2e_wait_for 'EXIT "KIVO"'

e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_type "A- Under memcheck"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_keys NPage Enter
e2e_wait_for "Week begins Sunday"
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'

e2e_keys NPage NPage NPage Enter
e2e_wait_for "P H O N E    D I R E C T O R Y"
e2e_wait_cell 10 18 "==>"
e2e_keys NPage Enter
e2e_wait_cell 12 14 "[     ]"
for field in jones "bob jones" 555-1234 friend; do
  e2e_type "$field"
  e2e_keys Enter
  sleep 0.3
done
e2e_wait_for "If this is good, hit [F1] to record, else hit [ESC]"
e2e_keys F1
e2e_wait_for "Hit [ENTER] to add more, or hit [ESC]"
e2e_keys Escape
e2e_wait_cell 10 18 "==>"
e2e_keys PPage Enter
e2e_wait_for 'EXIT "KIVO"'

e2e_resize 70 20
e2e_wait_for "Please make the terminal at least 80 columns by 25 lines."
e2e_resize 80 25
e2e_wait_for 'EXIT "KIVO"'

e2e_exit_calendar "exit status under memcheck (99: it found errors)"
logs=("$E2E_ROOT"/memcheck.*.log)
[[ -s "${logs[0]}" ]] || e2e_fail "memcheck left no log"
for file in "${logs[@]}"; do
  if ! grep -q "ERROR SUMMARY: 0 errors" "$file"; then
    cat "$file" >&2
    e2e_fail "memcheck reported errors: $file"
  fi
done
