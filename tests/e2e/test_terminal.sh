# The real terminal under the real program: glyphs and attributes as the
# terminal shows them, the bottom line, key decoding (function keys, Alt+digit,
# paging), typed characters in and out of code page 437, a too-small
# terminal, and every way the program ends (EXIT and the signals kill sends)
# leaving the terminal restored with exit status 0.
source "$(dirname "$0")/lib.sh"
e2e_setup

front_menu() {
  e2e_start 1993-05-05
  e2e_wait_for 'EXIT "KIVO"'
}

# --- Glyphs, the bottom line, attributes, the cursor -----------------------
front_menu
# Code page 437 shades as their Unicode glyphs; line 1 still on top after
# line 25 was drawn, so nothing scrolled.
e2e_assert_line 1 "                ▒░░░░░▒▓░▒▒▒▒:::::▒▒▒▒░▓▒░░░░░░▒"
e2e_assert_eq "MAY 5, 1993" "$(e2e_cell_text 9 29 11)" "date text"
e2e_assert_eq "Hit F8 for backup/retrieval....Hit F9 to delete a year." "$(e2e_cell_text 25 10 55)"
e2e_assert_contains "$(e2e_line_attrs 25)" $'\e[1;7mF8' "F8 in attention (bold reverse)"
e2e_assert_contains "$(e2e_line_attrs 18)" $'\e[1;4m==>' "hint arrow in emphasis (bold underline)"
e2e_assert_eq "12 17" "$(e2e_cursor)" "cursor on the arrow"

# --- Paging keys move the arrow, with wrap-around --------------------------
e2e_keys PPage
e2e_wait_cell 16 17 "==>"
e2e_assert_eq "   " "$(e2e_cell_text 12 17 3)" "arrow left item 1"
e2e_assert_eq "16 17" "$(e2e_cursor)" "cursor follows the arrow"
e2e_keys NPage
e2e_wait_cell 12 17 "==>"

# --- A too-small terminal: a request, keys refused, then the same screen ---
before="$(e2e_screen)"
e2e_resize 70 20
e2e_wait_for "Please make the terminal at least 80 columns by 25 lines."
e2e_bell_reset
e2e_keys NPage
e2e_wait_bell
e2e_resize 80 25
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "$before" "$(e2e_screen)" "screen after enlarging"

# --- Keys that choose the item under the arrow -----------------------------
# F1 and F10 both as function keys and as Alt+1 / Alt+0.
for key in F1 M-1 F7 F10 M-0 Escape Enter; do
  e2e_keys "$key"
  e2e_wait_for "APPOINTMENT OR MESSAGE"
  e2e_keys Escape
  e2e_wait_for 'EXIT "KIVO"'
done

# --- Typed characters: code page 437 in, glyphs out, the rest refused ------
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_bell_reset
e2e_type "A-Grüße €½x"
e2e_wait_cell 3 18 "A-Grüße ½x"
e2e_wait_bell 2  # for the euro sign, which code page 437 lacks
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_keys Enter
e2e_wait_cell 3 18 "A-Grüße ½x"
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'

# --- Every way out: status 0, curses left, the screen clear ----------------
ended_cleanly() {
  e2e_wait_exit
  e2e_assert_eq 0 "$(e2e_exit_status)" "$1: exit status"
  if e2e_alternate_screen; then e2e_fail "$1: terminal left in the alternate screen"; fi
  e2e_assert_eq "" "$(e2e_screen | tr -d '[:space:]')" "$1: screen left clear"
}

e2e_keys PPage
e2e_wait_cell 16 17 "==>"
e2e_keys Enter
ended_cleanly "EXIT item"

for signal in TERM HUP QUIT INT; do
  front_menu
  e2e_signal "$signal"
  ended_cleanly "SIG$signal"
done
