# The phone directory in the real program on a real terminal: reached from
# the front menu, three people added, listed, one number changed and one
# person deleted, then found so again after leaving and after a restart; a
# day recorded before the hand-off is still there after it.
source "$(dirname "$0")/lib.sh"
e2e_setup

to_phones() {
  e2e_keys NPage NPage NPage Enter
  e2e_wait_for "P H O N E    D I R E C T O R Y"
  e2e_wait_cell 10 18 "==>"
}
leave_phones() {
  e2e_keys PPage Enter
  e2e_front_menu
}
# add LOCATER NAME NUMBER COMMENT, from the locater key screen
add() {
  e2e_wait_cell 12 14 "[     ]"
  e2e_type "$1"; e2e_keys Enter
  e2e_wait_cell 17 55 "hit [ENTER]"
  e2e_type "$2"; e2e_keys Enter
  e2e_wait_cell 18 55 "hit [ENTER]"
  e2e_type "$3"; e2e_keys Enter
  e2e_wait_cell 19 55 "hit [ENTER]"
  e2e_type "$4"; e2e_keys Enter
  e2e_wait_for "If this is good, hit [F1] to record, else hit [ESC]"
  e2e_keys F1
  e2e_wait_for "Hit [ENTER] to add more, or hit [ESC]"
}
# list LETTER: the letter prompt, then page 1 of the letter
list() {
  e2e_keys Enter
  e2e_wait_cell 1 49 "[?]"
  e2e_type "$1"; e2e_keys Enter
  e2e_wait_cell 1 53 "hit [     ]"
}
# F1 lists page 1 again with the cursor on its first name; typing left the
# cursor elsewhere, so its return shows that the page was built anew.
record() {
  e2e_keys F1
  local i
  for ((i = 0; i < 200; i++)); do
    [[ "$(e2e_cursor)" == "5 2" ]] && return 0
    sleep 0.05
  done
  e2e_fail "page 1 not listed again after F1"
}
back_to_menu() {
  e2e_keys Escape
  e2e_wait_cell 10 18 "==>"
}

e2e_start 1993-05-05
e2e_front_menu

# A day recorded before the directory is used.
e2e_record_eight_am "A-Dentist"

# Three people.
to_phones
e2e_keys NPage Enter
add jones "bob jones" "555-1234" "friend"
e2e_keys Enter
add jones "alice jones" "555-0000" "sister"
e2e_keys Enter
add smith "john smithson" "555-9999" "work"
back_to_menu

# Listed in name order under J, upper-cased, the number as typed.
list j
e2e_assert_eq "ALICE JONES" "$(e2e_cell_text 5 2 11)"
e2e_assert_eq "555-0000" "$(e2e_cell_text 5 34 8)"
e2e_assert_eq "SISTER" "$(e2e_cell_text 5 50 6)"
e2e_assert_eq "BOB JONES" "$(e2e_cell_text 6 2 9)"
e2e_assert_eq "$(printf '%30s' '')" "$(e2e_cell_text 7 2 30)" "third row under J"
e2e_assert_eq "5 2" "$(e2e_cursor)"

# Alice's number changed; F1 shows page 1 again with it.
e2e_keys Tab
e2e_type "555-1111"
record
e2e_assert_eq "555-1111" "$(e2e_cell_text 5 34 8)"
e2e_assert_eq "BOB JONES" "$(e2e_cell_text 6 2 9)"

# Bob deleted by blanking his name.
e2e_keys Tab Tab Tab
e2e_type "$(printf '%30s' '')"
record
e2e_assert_eq "$(printf '%30s' '')" "$(e2e_cell_text 6 2 30)" "Bob's row"
e2e_assert_eq "ALICE JONES" "$(e2e_cell_text 5 2 11)"
back_to_menu
leave_phones

# Back into the directory: the same entries.
e2e_assert_eq "MAY 5, 1993" "$(e2e_cell_text 9 29 11)" "date text after the directory"
to_phones
list j
e2e_assert_eq "ALICE JONES" "$(e2e_cell_text 5 2 11)"
e2e_assert_eq "555-1111" "$(e2e_cell_text 5 34 8)"
e2e_assert_eq "$(printf '%30s' '')" "$(e2e_cell_text 6 2 30)" "Bob is gone"
back_to_menu
list s
e2e_assert_eq "JOHN SMITHSON" "$(e2e_cell_text 5 2 13)"
back_to_menu
leave_phones

# The day recorded before the hand-off.
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "A-Dentist" "$(e2e_cell_text 3 18 9)"
e2e_keys Escape
e2e_front_menu
e2e_keys PPage Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)"

# A new run finds the directory as it was left.
e2e_start 1993-05-05
e2e_front_menu
to_phones
list j
e2e_assert_eq "ALICE JONES" "$(e2e_cell_text 5 2 11)"
e2e_assert_eq "555-1111" "$(e2e_cell_text 5 34 8)"
e2e_assert_eq "$(printf '%30s' '')" "$(e2e_cell_text 6 2 30)"
back_to_menu
leave_phones
e2e_keys PPage Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)"
echo "test_phone: ok"
