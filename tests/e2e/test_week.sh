# The week review in the real program: an appointment typed on Tuesday at
# 8AM marks its cell and is listed with its date and time; F9 then F10
# comes back to the same week; F3 opens Tuesday; Esc leaves for the front
# menu with the Sunday selected.
source "$(dirname "$0")/lib.sh"
e2e_setup

e2e_start 1990-05-09  # a Wednesday
e2e_wait_for 'EXIT "KIVO"'

# --- The grid of an empty week ---------------------------------------------
e2e_keys NPage
e2e_wait_cell 13 17 "==>"
e2e_keys Enter
e2e_wait_for "Week begins Sunday"
e2e_assert_eq "MAY 6, 1990" "$(e2e_cell_text 2 63 11)" "Sunday text"
e2e_assert_eq "12AM..│      │      │      │      │      │      │      │12AM▒▒Week begins Sunday" "$(e2e_line 1)"
e2e_assert_eq " ○ = Message" "$(e2e_cell_text 4 63 12)" "message legend"
e2e_assert_eq " ☼ = Appointment" "$(e2e_cell_text 5 63 16)" "appointment legend"
e2e_assert_eq " ↓↓ Function Keys" "$(e2e_cell_text 8 63 17)" "arrows"
e2e_assert_line 25 "      │Sun=F1│Mon=F2│Tue=F3│Wed=F4│Thr=F5│Fri=F6│Sat=F7│ <--Days"
e2e_assert_eq "8 65" "$(e2e_cursor)" "cursor on the second arrow"
e2e_assert_eq " " "$(e2e_cell_text 9 23 1)" "Tuesday 8AM still empty"

# --- F8 on an empty week: the message on line 25, then the grid again -------
e2e_keys F8
e2e_wait_for "NO APPOINTMENTS FOR WEEK...HIT [ENTER]"
e2e_assert_eq "NO APPOINTMENTS FOR WEEK...HIT [ENTER]" "$(e2e_cell_text 25 11 38)"
e2e_assert_eq "25 10" "$(e2e_cursor)"
e2e_keys Enter
e2e_wait_for "<--Days"

# --- F3 opens Tuesday; an appointment on its 8AM line ------------------------
e2e_keys F3
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "TUESDAY" "$(e2e_cell_text 1 1 7)" "day name"
e2e_assert_eq "MAY 8, 1990" "$(e2e_cell_text 1 63 11)" "date text"
e2e_assert_eq "AM   8:00....." "$(e2e_cell_text 3 1 14)"
e2e_type "A- Dentist"
e2e_wait_cell 3 18 "A- Dentist"
e2e_keys Enter  # the start of the next line
e2e_type "Call Bob"
e2e_wait_cell 4 18 "Call Bob"
e2e_keys F1
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "MAY 8, 1990" "$(e2e_cell_text 9 29 11)" "Tuesday is the selected date"

# --- The marks of Tuesday 8AM ------------------------------------------------
e2e_keys NPage
e2e_wait_cell 13 17 "==>"
e2e_keys Enter
e2e_wait_for "Week begins Sunday"
e2e_assert_eq "☼" "$(e2e_cell_text 9 23 1)" "appointment marker at line 9, column 23"
e2e_assert_eq "○" "$(e2e_cell_text 9 24 1)" "message marker beside it"
e2e_assert_eq " 8AM..│      │      │ ☼○   │" "$(e2e_cell_text 9 1 28)"

# --- The list: the appointment with its day, date and time --------------------
grid_before="$(e2e_screen)"
e2e_keys F8
e2e_wait_for "Appointments for this week"
e2e_assert_eq "Page 1 of 1" "$(e2e_cell_text 1 70 11)"
e2e_assert_line 5 "TUESDAY  │MAY 8, 1990        │  8:00AM │A- Dentist"
e2e_assert_line 6 "         │                   │         │"
e2e_assert_eq "Hit F10 for Next Page....ESC to End Review." "$(e2e_cell_text 25 10 43)"
e2e_assert_eq "25 35" "$(e2e_cursor)" "cursor on ESC"
e2e_keys F10  # one page only: F10 ends the list
e2e_wait_for "<--Days"
e2e_assert_eq "$grid_before" "$(e2e_screen)" "the grid shows as before"

# --- F9 then F10: the week before, then the same week again ------------------
e2e_keys F9
e2e_wait_cell 2 63 "APRIL 29, 1990"
e2e_assert_eq " " "$(e2e_cell_text 9 23 1)" "no appointment in the week before"
e2e_keys F10
e2e_wait_cell 2 63 "MAY 6, 1990   "
e2e_assert_eq "☼" "$(e2e_cell_text 9 23 1)" "the starting week again"

# --- Esc: the front menu with the Sunday selected -----------------------------
e2e_keys Escape
e2e_wait_for 'EXIT "KIVO"'
e2e_assert_eq "MAY 6, 1990" "$(e2e_cell_text 9 29 11)"
e2e_assert_eq "SUNDAY" "$(e2e_cell_text 10 29 6)"

e2e_exit_calendar "exit status"
