# Installs the Debian packages named as arguments, only those missing.
# Sourced by the run and test scripts.
kivo_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

KIVO_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libsqlite3-dev libical-dev libicu-dev)
# dpkg-dev and file: CPack works out the package's dependencies with them.
# tzdata: the import's tests read the system's time zones (a minimal
# Debian 13 has none). python3-recurring-ical-events: the independent
# expansion the import's corpus test compares with. vdirsyncer, radicale,
# xandikos, python3-caldav and git: the sync's tests against real servers
# (the sync's network, two servers, the phone, and an item planted in
# Xandikos' store beside its back); python3-icalendar and python3-dateutil
# read the phone's series there.
KIVO_TEST_PACKAGES=(libgtest-dev libbenchmark-dev tmux faketime strace sqlite3 calcurse khal abook
  man-db dpkg-dev file valgrind tzdata python3-recurring-ical-events vdirsyncer radicale xandikos
  python3-caldav python3-icalendar python3-dateutil git)
# Only tools/run-benchmarks needs these: the pty driver, the peer it is
# measured against and whole-command timings (strace, for the count of
# sync calls, is among the test packages); GNU time for peak memory.
KIVO_BENCH_PACKAGES=(python3 calcurse hyperfine time)
# Only tools/run-tidy needs this.
KIVO_TIDY_PACKAGES=(clang-tidy)
# The libFuzzer targets: clang and its fuzzer runtime.
KIVO_FUZZ_PACKAGES=(clang libclang-rt-dev)
