# Backup and retrieval in the real program: a day recorded, backed up to
# drive A: (the directory A here), the calendar emptied, the backup
# retrieved and the day found again; a drive B: without a disk reported;
# and B: pointed at another directory by a symbolic link.
source "$(dirname "$0")/lib.sh"
e2e_setup

# answer LINE TEXT: waits for the question on LINE, types the answer.
answer() {
  e2e_wait_cell "$1" 50 "hit [ENTER]...hit [ESC] to end"
  e2e_type "$2"
  e2e_keys Enter
}
# period ACTION DRIVE YEAR CODE NUMBER: the five answers, then F1.
period() {
  e2e_keys F8
  answer 1 "$1"
  answer 3 "$2"
  answer 5 "$3"
  answer 7 "$4"
  answer 9 "$5"
  e2e_wait_for "Hit F1 if correct, hit ESC to ignore."
  e2e_keys F1
}
leave() {
  e2e_keys PPage Enter
  e2e_wait_exit
  e2e_assert_eq 0 "$(e2e_exit_status)"
}

mkdir A
e2e_start 1993-05-05
e2e_front_menu
e2e_record_eight_am "A- Dentist"

# The answers repeated on the confirmation line before F1.
e2e_keys F8
answer 1 B
answer 3 A
answer 5 93
answer 7 Q
answer 9 02
e2e_wait_for "Hit F1 if correct, hit ESC to ignore."
e2e_assert_line 18 "ACTION= BACKUP    DRIVE= A  QTR/M CODE= Q    QTR/M CODE NUMBER= 02  YEAR= 1993"
e2e_keys F1
e2e_front_menu
# 8AM is the first line of the day's second third.
e2e_assert_eq "9305052QA- Dentist" "$(cat A/KIVO93Q.02)" "backup file"
e2e_assert_eq 1 "$(wc -l <A/KIVO93Q.02)" "lines in the backup"

# No disk in drive B: a message, no file, the menu again.
period B B 93 Q 02
e2e_wait_for "BACKUP NOT MADE: DRIVE B: HAS NO DISK OR CANNOT BE WRITTEN."
e2e_assert_contains "$(e2e_line_attrs 22)" $'\e[1;7mBACKUP NOT MADE' "message in attention"
e2e_keys Enter
e2e_front_menu
[[ ! -e B ]] || e2e_fail "drive B: made"
leave

# The calendar emptied; the next start makes an empty one and the backup
# puts the day back.
rm KIVO.DAT
e2e_start 1993-05-05
e2e_front_menu
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "$(printf '%40s' '')" "$(e2e_cell_text 3 18 40)" "8AM line of the emptied calendar"
e2e_keys Escape
e2e_front_menu
period R A 93 Q 02
e2e_front_menu
e2e_keys Enter
e2e_wait_for "APPOINTMENT OR MESSAGE"
e2e_assert_eq "A- Dentist" "$(e2e_cell_text 3 18 10)" "8AM line after the retrieval"
e2e_keys Escape
e2e_front_menu

# A retrieval of a period that was never backed up: the notice, then the
# questions again from the start.
period R A 93 Q 03
e2e_wait_for "BACKUP FILE DEFINED IS NOT PRESENT"
e2e_assert_eq "NOW HIT [ENTER] TO TRY AGAIN" "$(e2e_cell_text 19 3 28)"
e2e_keys Enter
e2e_wait_cell 1 1 "Answer B for backup or R for retrieve  [?]"
e2e_assert_eq "$(printf '%80s' '')" "$(e2e_cell_text 3 1 80)" "question 2 not shown yet"
e2e_keys Escape
e2e_front_menu

# Drive B: pointed at a removable disk (here another directory).
mkdir ../floppy
ln -s ../floppy B
period B B 93 M 05
e2e_front_menu
e2e_assert_eq "9305052MA- Dentist" "$(cat ../floppy/KIVO93M.05)" "backup through the link"
leave
