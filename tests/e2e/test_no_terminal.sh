# The full-screen programs without a terminal, as a script or cron job
# starts them, and kivo on a terminal it cannot use: they end at once with
# one line on standard error and status 1, making nothing; and a terminal closed under the running calendar ends
# it even when no hang-up signal comes (a process of its own session),
# instead of leaving it reading nothing for ever.
source "$(dirname "$0")/lib.sh"
e2e_setup

for program in kivo kivo-start; do
  status=0
  # The timeout only ends a program that loops; the test then fails on its
  # status (124 or 137), not on time taken.
  err="$(timeout -s KILL 10 "$KIVO_BIN_DIR/$program" </dev/null 2>&1 >/dev/null)" || status=$?
  e2e_assert_eq 1 "$status" "$program </dev/null: exit status"
  e2e_assert_eq "$program: needs a terminal on standard input and output; nothing was done" "$err" \
    "$program </dev/null: standard error"

  # Standard output on a terminal, standard input not.
  e2e_start "" sh -c "exec \"$KIVO_BIN_DIR/$program\" </dev/null"
  e2e_wait_exit
  e2e_assert_eq 1 "$(e2e_exit_status)" "$program on a terminal, input from /dev/null: exit status"
  e2e_assert_screen_contains "$program: needs a terminal on standard input and output"
done

# A terminal, but of a type no one knows: one line, status 1, the terminal
# left as it was.
e2e_start "" env TERM=no-such-terminal "$KIVO_BIN_DIR/kivo"
e2e_wait_exit
e2e_assert_eq 1 "$(e2e_exit_status)" "kivo on an unknown terminal type: exit status"
e2e_assert_screen_contains "kivo: cannot use this terminal: "
e2e_assert_eq "" "$(ls -A)" "the data folder after the refusals"

# The terminal closed under a calendar that gets no SIGHUP: setsid takes it
# out of the terminal's session, so only its reads see the terminal gone.
e2e_start 1993-05-05 setsid "$KIVO_BIN_DIR/kivo-start"
e2e_front_menu
pid="$(cat "$E2E_ROOT/pid")"
kill -0 "$pid" || e2e_fail "no calendar running"
_e2e_tmux kill-session -t "$E2E_TARGET"
_e2e_wait 10 '! kill -0 "$pid" 2>/dev/null' || {
  kill -KILL "$pid"
  e2e_fail "the calendar kept running after its terminal was closed"
}
echo "no terminal: passed"
