# The run command on a fresh copy of the source: it builds every program
# the build lists (kivo_program() in CMakeLists.txt) into build/bin, makes
# data/ for the data folder and starts the calendar, which without a
# terminal ends at once with status 1 instead of looping.
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$(dirname "$0")/lib.sh"
e2e_setup

copy="$E2E_ROOT/source"
mkdir "$copy"
tar -C "$root" --exclude='./build*' --exclude=./data --exclude=./.git -cf - . | tar -C "$copy" -xf -

status=0
env -u KIVO_DATA timeout -s KILL 280 bash "$copy/tools/run-calendar" </dev/null >"$E2E_ROOT/run.out" 2>&1 || status=$?
e2e_assert_eq 1 "$status" "run-calendar without a terminal: exit status (the output: $(tail -5 "$E2E_ROOT/run.out"))"
e2e_assert_eq "kivo-start: needs a terminal on standard input and output; nothing was done" \
  "$(tail -1 "$E2E_ROOT/run.out")" "the last line of run-calendar"

programs="$(sed -n 's/^kivo_program(\([^ )]*\).*/\1/p' "$copy/CMakeLists.txt" | sort)"
e2e_assert_contains "$programs" "daymend" "the build's list of programs"
for program in $programs; do
  [[ -x "$copy/build/bin/$program" ]] || e2e_fail "run-calendar did not build $program"
done
e2e_assert_eq "$programs" "$(ls "$copy/build/bin" | sort)" "build/bin"
[[ -d "$copy/data" ]] || e2e_fail "run-calendar made no data/"
e2e_assert_eq "" "$(ls -A "$copy/data")" "data/ after the refusal"
echo "run-calendar: passed"
