# Failures that name their real cause: kivo-start in a folder where the
# calendar cannot start says why on standard error, ends with status 1 and
# does not start kivo; kivo itself refuses a folder that cannot be locked and
# a data file that is a folder. The checks run as the user "nobody", since
# root may write into read-only folders.
source "$(dirname "$0")/lib.sh"
e2e_setup
chmod 755 "$E2E_ROOT" "$E2E_DATA"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_nobody[@]}" true 2>/dev/null || { echo "cannot run as nobody: skipped" >&2; exit 77; }
"${as_nobody[@]}" test -x "$KIVO_BIN_DIR/kivo" || { echo "nobody cannot reach $KIVO_BIN_DIR: skipped" >&2; exit 77; }

# The screen as one text: a message longer than a line wraps at column 80.
screen_text() {
  local line
  e2e_screen | while IFS= read -r line; do printf '%-80s' "$line"; done | tr -s ' '
}

# start_in FOLDER PROGRAM: runs PROGRAM as nobody in FOLDER (under the data
# folder).
start_in() {
  E2E_DATA="$E2E_ROOT/data/$1"
  e2e_start "" "${as_nobody[@]}" "$KIVO_BIN_DIR/$2"
}

# refused FOLDER TEXT: kivo-start in FOLDER ends with status 1, TEXT on the
# screen it leaves, and kivo never started (no full screen came and went).
refused() {
  start_in "$1" kivo-start
  e2e_wait_exit
  e2e_assert_eq 1 "$(e2e_exit_status)" "kivo-start's status in $1"
  e2e_assert_contains "$(screen_text)" "$2" "kivo-start's message in $1"
  e2e_assert_contains "$(screen_text)" "The calendar is not started." "kivo-start in $1"
}

mkdir read-only unreadable folder-file pipe-file
chmod 555 read-only
chmod 333 unreadable
mkdir folder-file/KIVO.DAT
mkfifo pipe-file/KIVOPH.DAT
chmod 777 folder-file pipe-file

refused read-only \
  "kivo-start: KIVO.DAT cannot be made in $E2E_ROOT/data/read-only. The folder of KIVO.DAT is read-only: make it writable."
e2e_assert_eq "" "$(ls -A read-only)" "the read-only folder"
refused unreadable "kivo-start: $E2E_ROOT/data/unreadable: the folder cannot be read, so it cannot be locked"
refused folder-file "kivo-start: $E2E_ROOT/data/folder-file: KIVO.DAT is a folder, not a file: move it away."
refused pipe-file "KIVOPH.DAT is a pipe or a device, not a file: move it away."

# --- kivo started on its own says the same on its screen ---------------------
start_in unreadable kivo
e2e_wait_for "The data folder can't be read, so it can't be locked. Hit [ENTER]!"
e2e_assert_eq "$E2E_ROOT/data/unreadable" "$(e2e_cell_text 8 11 $((${#E2E_ROOT} + 16)))" "the folder named"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "kivo's status in the unreadable folder"

start_in folder-file kivo
e2e_wait_for "KIVO.DAT is a folder, not a file: move it away. Hit [ENTER]!"
e2e_keys Enter
e2e_wait_exit

# --- a start that works hands its lock to kivo -------------------------------
mkdir fine
chmod 777 fine
start_in fine kivo-start
e2e_front_menu
[[ -f fine/KIVO.DAT && -f fine/KIVOPH.DAT ]] || e2e_fail "the data files were not made: $(ls -A fine)"
(cd fine && "$KIVO_BIN_DIR/daymend") >daymend.out 2>&1 && e2e_fail "daymend worked beside kivo"
e2e_assert_contains "$(cat daymend.out)" "is using this data folder" "daymend beside kivo"
e2e_exit_calendar "kivo's status after kivo-start"

# --- daymend: plain words, the engine's own only with --verbose, and a
# folder it cannot write in named as such -------------------------------------
mkdir mend
chmod 777 mend
E2E_DATA="$E2E_ROOT/data/mend"
e2e_record_day 1993-01-05 "A- Dentist"
# Page 4 of 8 KiB is the index of the keys; its first byte is its type.
printf '\377' | dd of=mend/KIVO.DAT bs=1 seek=$((3 * 8192)) conv=notrunc status=none
(cd mend && "$KIVO_BIN_DIR/daymend" --check) >check.out 2>&1 && e2e_fail "daymend --check passed a damaged file"
e2e_assert_contains "$(cat check.out)" "the file's structure is damaged" "daymend --check"
[[ "$(cat check.out)" != *"integrity check:"* ]] || e2e_fail "the engine's words without --verbose: $(cat check.out)"
(cd mend && "$KIVO_BIN_DIR/daymend" --check --verbose) >verbose.out 2>&1 || true
e2e_assert_contains "$(cat verbose.out)" "integrity check:" "daymend --check --verbose"
chmod 555 mend
(cd mend && "${as_nobody[@]}" "$KIVO_BIN_DIR/daymend") >mend.out 2>&1 && e2e_fail "daymend repaired in a read-only folder"
e2e_assert_contains "$(cat mend.out)" "the data folder is read-only: make it writable" "daymend in a read-only folder"
[[ "$(cat mend.out)" != *"Input/output error"* ]] || e2e_fail "a wrong cause: $(cat mend.out)"
chmod 777 mend
