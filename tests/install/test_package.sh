# The install tree and the Debian package: every program in bin/ with its
# manual page, each page rendered by man without a warning, the package's
# contents and declared dependencies, and the installed kivo-start starting
# the calendar on the current directory.
#
# Usage: test_package.sh BUILD_DIR PROGRAM... (ctest passes the build's list)
set -euo pipefail
build="$1"
shift
programs=("$@")
source "$(dirname "$0")/../e2e/lib.sh"
e2e_setup

stage="$E2E_ROOT/stage"
cmake --install "$build" --prefix "$stage" >/dev/null

installed="$(cd "$stage/bin" && ls | sort | tr '\n' ' ')"
wanted="$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')"
e2e_assert_eq "$wanted" "$installed" "programs in bin/"
for program in "${programs[@]}"; do
  [[ -x "$stage/bin/$program" ]] || e2e_fail "$program is not executable"
  page="$stage/share/man/man1/$program.1.gz"
  [[ -f "$page" ]] || e2e_fail "no manual page for $program"
  warnings="$(MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)"
  e2e_assert_eq "" "$warnings" "man warnings for $program"
  rendered="$(MANWIDTH=80 man -l -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')"
  e2e_assert_contains "$rendered" "$program -" "the NAME line of $program"
  e2e_assert_contains "$rendered" "SYNOPSIS" "the synopsis of $program"
done
# The calendar's own page names its screens and keys.
rendered="$(MANWIDTH=80 man -l -Tutf8 "$stage/share/man/man1/kivo.1.gz" 2>/dev/null | sed 's/.\x08//g')"
for words in "Day recorder" "Week grid" "Change the date" "Phone numbers" "PgUp" "F10"; do
  e2e_assert_contains "$rendered" "$words" "kivo(1)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$E2E_ROOT/package" >/dev/null
deb="$(ls "$E2E_ROOT"/package/*.deb)"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for program in "${programs[@]}"; do
  e2e_assert_contains "$contents" "./usr/bin/$program"$'\n' "the package"
  e2e_assert_contains "$contents" "./usr/share/man/man1/$program.1.gz" "the package"
done
e2e_assert_eq "kivo" "$(dpkg-deb -f "$deb" Package)" "package name"
# The description gives the years the calendar's two year digits stand for.
e2e_assert_contains "$(dpkg-deb -f "$deb" Description)" "1990 to 2089" "the package description"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libical3 libicu libncursesw6 libsqlite3-0 libstdc++6 tzdata; do
  e2e_assert_contains "$depends" "$library" "Depends"
done

# Installed anywhere, kivo-start works on the folder it is started in.
KIVO_BIN_DIR="$stage/bin" e2e_start 1993-05-05
e2e_wait_for 'EXIT "KIVO"'
[[ -f KIVO.DAT && -f KIVOPH.DAT ]] || e2e_fail "the data files were not made in the current folder"
e2e_keys PPage
e2e_wait_cell 16 17 "==>"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 0 "$(e2e_exit_status)" "exit status"
echo "install: ok"
