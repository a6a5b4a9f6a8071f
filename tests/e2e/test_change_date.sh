# Changing the date in the real program: the month list, a day refused for
# its month, digits only, a year below 90 asked again, and 29 February 1992
# on the front menu as a SATURDAY.
source "$(dirname "$0")/lib.sh"
e2e_setup

change_date() {
  e2e_keys NPage
  e2e_wait_cell 13 17 "==>"
  e2e_keys NPage
  e2e_wait_cell 14 17 "==>"
  e2e_keys Enter
  e2e_wait_for "DECEMBER"
}

e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'

# --- The month list starts on May; PgUp three times is February -------------
change_date
e2e_assert_eq "==>MAY" "$(e2e_cell_text 12 14 6)"
e2e_assert_eq "12 14" "$(e2e_cursor)"
e2e_assert_eq "==> PgUp or PgDn key moves Arrow selector" "$(e2e_cell_text 21 14 41)"
e2e_keys PPage
e2e_wait_cell 11 14 "==>"
e2e_keys PPage
e2e_wait_cell 10 14 "==>"
e2e_keys PPage
e2e_wait_cell 9 14 "==>FEBRUARY"
e2e_keys Enter
e2e_wait_for "Day= 05    hit [ENTER]"
e2e_assert_eq "22 22" "$(e2e_cursor)"

# --- 29 February is refused while the year is 1993 ---------------------------
e2e_type "29"
e2e_wait_cell 22 22 "29"
e2e_keys Enter
e2e_wait_for "DAY ERROR...TRY AGAIN...HIT [ENTER]!"
e2e_assert_eq "22 75" "$(e2e_cursor)" "cursor on the message's !"
e2e_keys Enter
e2e_wait_gone "DAY ERROR"
e2e_assert_eq "Day= 29    hit [ENTER]" "$(e2e_cell_text 22 17 22)" "the day is asked again"

# --- Digits only: a letter rings and changes nothing --------------------------
e2e_bell_reset
e2e_type "x"
e2e_wait_bell
e2e_assert_eq "29" "$(e2e_cell_text 22 22 2)"
e2e_type "28"
e2e_wait_cell 22 22 "28"
e2e_keys Enter
e2e_wait_for "Yr=1993    hit [ENTER]"
e2e_assert_eq "Day= 28" "$(e2e_line 22 | sed 's/^ *//')" "the day's hint is gone"

# --- A year below 90 shows 00 and is asked again ------------------------------
e2e_type "89"
e2e_wait_cell 23 17 "Yr=1989"
e2e_keys Enter
e2e_wait_cell 23 17 "Yr=1900"
e2e_assert_eq "23 22" "$(e2e_cursor)"
e2e_type "92"
e2e_wait_cell 23 17 "Yr=1992"
e2e_keys Enter
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "FEBRUARY 28, 1992" "$(e2e_cell_text 9 29 17)"
e2e_assert_eq "FRIDAY" "$(e2e_cell_text 10 29 6)"

# --- In 1992, 29 February is taken: a SATURDAY --------------------------------
change_date
e2e_assert_eq "==>FEBRUARY" "$(e2e_cell_text 9 14 11)"
e2e_keys Enter
e2e_wait_for "Day= 28    hit [ENTER]"
e2e_type "29"
e2e_wait_cell 22 22 "29"
e2e_keys Enter
e2e_wait_for "Yr=1992    hit [ENTER]"
e2e_keys Enter
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "FEBRUARY 29, 1992" "$(e2e_cell_text 9 29 17)"
e2e_assert_eq "SATURDAY" "$(e2e_cell_text 10 29 8)"
e2e_assert_eq "12 17" "$(e2e_cursor)" "arrow back on the first item"

e2e_exit_calendar "exit status"
