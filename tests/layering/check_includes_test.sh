#!/usr/bin/env bash
# The include check itself: on a small tree of rooms it passes while every
# include keeps the rule, and with forbidden includes planted it fails and
# names each file, line and include.
#
#   check_includes_test.sh CHECK     (CHECK: the path of tools/check-includes)
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

put() {  # put FILE LINE...: writes a file of the tree, one line each
  local file="$tree/$1"
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

# A sound tree: each room includes what it may.
put base/result.h '#pragma once'
put text/fixed_text.h '#pragma once' '#include "base/result.h"'
put store/keyed_file.h '#pragma once' '#include "text/fixed_text.h"'
put store/keyed_file.cpp '#include "store/keyed_file.h"' '#include <sqlite3.h>' '#include "store/side_files.h"'
put store/side_files.h '#pragma once'
put term/screen.h '#pragma once' '#include "text/fixed_text.h"'
put term/curses/curses_terminal.cpp '#include "term/screen.h"' '#include <curses.h>'
put phone/phone_record.h '#pragma once' '#include "text/fixed_text.h"'
put phone/screens/phone.h '#pragma once' '#include "term/screen.h"' '#include "phone/phone_record.h"'
put calendar/day_lines.h '#pragma once' '#include "base/result.h"'
put calendar/screens/session.h '#pragma once' '#include "term/screen.h"' '#include "phone/screens/phone.h"'
put calendar/screens/week_review.h '#pragma once' '#include "calendar/screens/session.h"'
put calendar/screens/week_grid_screen.cpp '#include "calendar/screens/week_review.h"' \
  '#include "calendar/day_lines.h"'
put repair/repair.h '#pragma once' '#include "calendar/day_lines.h"' '#include "store/keyed_file.h"'
put exchange/agenda.cpp '#include "calendar/day_lines.h"' '#include "phone/phone_record.h"' \
  '#include <libical/ical.h>'
put programs/kivo.cpp '#include "calendar/screens/session.h"' '#include "repair/repair.h"' \
  '#include "exchange/agenda.h"' '#include "term/curses/curses_terminal.h"'
put exchange/ics_import_place.h '#pragma once'
put sync/merge.cpp '#include "exchange/ics_import_place.h"' '#include "calendar/day_lines.h"'
put exchange/agenda.h '#pragma once'
put term/curses/curses_terminal.h '#pragma once'

out="$(bash "$check" "$tree" 2>&1)"
status=$?
[[ $status -eq 0 ]] || fail "a sound tree was refused (status $status): $out"

# Every kind of forbidden include, each on a line of its own.
put exchange/ics_export.cpp '#include "calendar/day_lines.h"' '#include "calendar/screens/week_review.h"'
put calendar/floppy.cpp '#include "term/screen.h"'
put exchange/tool_io.cpp '#include "term/screen.h"'
put store/line_file.cpp '#include "term/screen.h"'
put term/field.cpp '#include "store/keyed_file.h"' '#include "term/curses/curses_terminal.h"'
put text/cp437.cpp '#include "calendar/day_lines.h"'
put phone/phone_file.cpp '#include "calendar/screens/session.h"'
put calendar/screens/program.cpp '#include "repair/repair.h"' '#include "exchange/agenda.h"'
put repair/kinds.cpp '#include "exchange/agenda.h"'
put calendar/dates.cpp '#include <sqlite3.h>' '#include <ncursesw/curses.h>' '#include <libical/ical.h>'
put sync/item.cpp '#include "term/screen.h"' '#include <libical/ical.h>'
put exchange/vcard.cpp '#include "phone/screens/phone.h"' '#include "sync/merge.h"'
put sync/merge.h '#pragma once'
put repair/repair.cpp '#include "store/keyed_file.h"' '#include "store/side_files.h"'
put calendar/backup.cpp '#include "day_lines.h"' '#include "tests/support/temp_dir.h"' \
  '#include "calendar/no_such.h"'

out="$(bash "$check" "$tree" 2>&1)"
status=$?
[[ $status -eq 1 ]] || fail "planted includes passed (status $status)"
expect() {
  grep -qF -- "$1" <<<"$out" || fail "not named: $1"
}
expect 'exchange/ics_export.cpp:2: #include "calendar/screens/week_review.h": exchange/ includes only'
expect 'exchange/vcard.cpp:1: #include "phone/screens/phone.h": exchange/ includes only'
expect 'calendar/floppy.cpp:1: #include "term/screen.h": calendar/ includes only'
expect 'exchange/tool_io.cpp:1: #include "term/screen.h": exchange/'
expect 'store/line_file.cpp:1: #include "term/screen.h": store/ includes only'
expect 'term/field.cpp:1: #include "store/keyed_file.h": term/ includes only'
expect 'term/field.cpp:2: #include "term/curses/curses_terminal.h": term/ includes only'
expect 'text/cp437.cpp:1: #include "calendar/day_lines.h": text/ includes only'
expect 'phone/phone_file.cpp:1: #include "calendar/screens/session.h": phone/ includes only'
expect 'calendar/screens/program.cpp:1: #include "repair/repair.h": calendar/screens/ includes only'
expect 'calendar/screens/program.cpp:2: #include "exchange/agenda.h": calendar/screens/ includes only'
expect 'repair/kinds.cpp:1: #include "exchange/agenda.h": repair/ includes only'
expect 'calendar/dates.cpp:1: #include <sqlite3.h>: SQLite is included in store/ only'
expect 'calendar/dates.cpp:2: #include <ncursesw/curses.h>: curses is included in term/curses/ only'
expect 'calendar/dates.cpp:3: #include <libical/ical.h>: libical is included in exchange/ only'
expect 'sync/item.cpp:1: #include "term/screen.h": sync/ includes only'
expect 'sync/item.cpp:2: #include <libical/ical.h>: libical is included in exchange/ only'
expect 'exchange/vcard.cpp:2: #include "sync/merge.h": exchange/ includes only'
expect 'calendar/backup.cpp:1: #include "day_lines.h": an include names the room of its header'
expect 'calendar/backup.cpp:2: #include "tests/support/temp_dir.h": calendar/ includes no test or benchmark code'
expect 'calendar/backup.cpp:3: #include "calendar/no_such.h": there is no such header in the tree'
expect 'repair/repair.cpp:2: #include "store/side_files.h": store/side_files.h is private to store/'
expect 'check-includes: 22 include(s) break the layering rule'
# The includes that keep the rule are not named.
grep -q '^exchange/ics_export.cpp:1:' <<<"$out" && fail "a permitted include was named"
grep -q '^calendar/screens/week_grid_screen.cpp' <<<"$out" && fail "a permitted include was named"
grep -q '^sync/merge.cpp' <<<"$out" && fail "a permitted include was named"
grep -q '^repair/repair.cpp:1:' <<<"$out" && fail "a permitted include was named"
grep -q '^store/keyed_file.cpp' <<<"$out" && fail "a private header of store/ was refused to store/"

if ((failures > 0)); then
  echo "$out"
  exit 1
fi
echo "check-includes passes a sound tree and names each of 22 planted includes"
