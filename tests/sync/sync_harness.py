"""The pieces of the sync's tests against real servers: a CalDAV server
(Radicale or Xandikos) on a free port of 127.0.0.1, a phone that speaks to
it through python3-caldav, and a Kivo data folder driven through the built
programs (kivo-sync, and kivo_lines for the lines a user types).

Every wait is bounded; a server is stopped by the test that started it.
"""
import datetime
import fcntl
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import caldav

HERE = os.path.dirname(os.path.abspath(__file__))
YEAR = datetime.date.today().year  # the window is the clock's
YY = "%02d" % (YEAR % 100)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(method, url, body=None, headers=None):
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as response:
            return response.status
    except urllib.error.HTTPError as e:
        return e.code


class Server:
    """A CalDAV server of `kind` keeping its data under `root`."""

    def __init__(self, kind, root):
        self.kind = kind
        self.root = root
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.process = None
        self.count = 0
        os.makedirs(root, exist_ok=True)
        self.start()
        if kind == "radicale":
            request("MKCOL", self.base + "/user/")

    def start(self):
        log = open(os.path.join(self.root, "server.log"), "ab")
        if self.kind == "xandikos":
            # Xandikos (0.2.12 of Debian 13) stopped inside a write can leave its store at odds
            # with itself: git's lock files behind (index.lock, a loose object's lock), answered
            # with 423 to every write that needs them, or an item its index lists whose file a
            # half-done delete removed, answered with 500. The client was told of neither change,
            # so its keeper would bring the store back to its last commit, as done here.
            stores = []
            for folder, dirs, names in os.walk(os.path.join(self.root, "data")):
                if ".git" in folder.split(os.sep):
                    for name in names:
                        if name.endswith(".lock"):
                            os.unlink(os.path.join(folder, name))
                elif ".git" in dirs:
                    stores.append(folder)
            for folder in stores:
                subprocess.run(["git", "-C", folder, "reset", "-q", "--hard"], stdout=log, stderr=log,
                               check=False)
        if self.kind == "radicale":
            config = os.path.join(self.root, "radicale.cfg")
            with open(config, "w") as f:
                f.write("[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = none\n[storage]\n"
                        "filesystem_folder = %s\n[logging]\nlevel = warning\n"
                        % (self.port, os.path.join(self.root, "data")))
            argv = ["radicale", "--config", config]
        else:
            argv = ["xandikos", "-d", os.path.join(self.root, "data"), "--defaults",
                    "-l", "127.0.0.1", "-p", str(self.port)]
        self.process = subprocess.Popen(argv, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("%s did not answer on port %d" % (self.kind, self.port))

    def stop(self):
        if self.process is not None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
            self.process = None

    def new_calendar(self):
        self.count += 1
        if self.kind == "radicale":
            url = "%s/user/cal%d/" % (self.base, self.count)
        else:
            url = "%s/user/calendars/cal%d/" % (self.base, self.count)
        status = request("MKCALENDAR", url)
        if status not in (200, 201):
            raise RuntimeError("MKCALENDAR %s gave %d" % (url, status))
        return url

    def folder_of(self, url):
        """Where the server keeps the calendar's files on disk."""
        path = url[len(self.base):].strip("/")
        if self.kind == "radicale":
            return os.path.join(self.root, "data", "collection-root", path)
        return os.path.join(self.root, "data", path)

    def plant(self, url, name, text):
        """Puts an item beside the server's back, as a broken server would."""
        folder = self.folder_of(url)
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)
        if self.kind == "xandikos":
            git = ["git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@t"]
            subprocess.run(git + ["add", name], check=True, capture_output=True)
            subprocess.run(git + ["commit", "-qm", "planted"], check=True, capture_output=True)
        if self.kind == "radicale":
            # Its cache of the collection's listing goes with the change.
            shutil.rmtree(os.path.join(folder, ".Radicale.cache"), ignore_errors=True)


def event(uid, summary, start, end, more=""):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:%s\r\n"
            "DTSTAMP:20270101T120000Z\r\nDTSTART%s\r\nDTEND%s\r\nSUMMARY:%s\r\n%sEND:VEVENT\r\n"
            "END:VCALENDAR\r\n" % (uid, start, end, summary, more))


def faked_clock(moment):
    """The environment that sets kivo-sync's clock (and its vdirsyncer's)
    going from `moment` ("2027-12-31 12:00:00") through libfaketime."""
    for lib in glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + ["/usr/lib/faketime/libfaketime.so.1"]:
        if os.path.exists(lib):
            asan = os.environ.get("ASAN_OPTIONS", "")
            return {"LD_PRELOAD": lib, "FAKETIME": "@" + moment, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                    "ASAN_OPTIONS": (asan + ":verify_asan_link_order=0").lstrip(":")}
    raise RuntimeError("libfaketime is missing: apt-get install -y faketime")


def when(month, day, hour, minute):
    return ":%04d%02d%02dT%02d%02d00" % (YEAR, month, day, hour, minute)


def prop(text, name):
    """The first value of property `name` of the event in `text`, unfolded."""
    lines = text.replace("\r\n ", "").replace("\n ", "").splitlines()
    for line in lines:
        head, _, value = line.partition(":")
        if head.split(";")[0].upper() == name:
            return value
    return None


class Phone:
    def __init__(self, url):
        self.client = caldav.DAVClient(url=url)
        self.calendar = caldav.Calendar(client=self.client, url=url)

    def add(self, text):
        self.calendar.save_event(text)

    def events(self):
        """uid -> the event's text, of every event on the server."""
        out = {}
        for e in self.calendar.events():
            data = e.data
            uid = prop(data, "UID")
            if uid in out:
                raise AssertionError("the server holds %s twice" % uid)
            out[uid] = data
        return out

    def by_uid(self, uid):
        for e in self.calendar.events():
            if prop(e.data, "UID") == uid:
                return e
        raise AssertionError("no event %s on the server" % uid)

    def edit(self, uid, old, new):
        e = self.by_uid(uid)
        if old not in e.data:
            raise AssertionError("%r not in %s" % (old, e.data))
        e.data = e.data.replace(old, new)
        e.save()

    def delete(self, uid):
        self.by_uid(uid).delete()

    def summaries(self):
        return sorted(prop(t, "SUMMARY") for t in self.events().values())


class Kivo:
    def __init__(self, bin_dir, folder):
        self.bin = bin_dir
        self.folder = folder
        self.more_env = {}  # a local zone, a clock of libfaketime
        os.makedirs(folder, exist_ok=True)
        for tool in ("daymend", "telrep"):
            subprocess.run([os.path.join(bin_dir, tool)], env=self.env(), check=True, capture_output=True)

    def env(self):
        env = dict(os.environ)
        env["KIVO_DATA"] = self.folder
        env.update(self.more_env)
        return env

    def run(self, *args, timeout=120, strace=None, children=True):
        """kivo-sync with `args`; under strace with its options `strace`,
        following vdirsyncer too unless `children` is false."""
        argv = [os.path.join(self.bin, "kivo-sync")] + list(args)
        env = self.env()
        if strace:
            argv = ["strace"] + (["-f"] if children else []) + ["-qq", "-o", "/dev/null"] + strace + argv
            # LeakSanitizer cannot run under a tracer.
            env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout,
                           stdin=subprocess.DEVNULL)
        return p.returncode, p.stdout, p.stderr

    def sync(self, *args, expect=0):
        status, out, err = self.run(*args)
        if status != expect:
            raise AssertionError("kivo-sync %s ended with %d, not %d:\n%s%s" % (" ".join(args), status, expect, out, err))
        return out + err

    def setup(self, url):
        self.sync("--setup", "--calendar", url)

    def set_line(self, key, line, text):
        subprocess.run([os.path.join(self.bin, "kivo_lines"), self.folder, "set", key, str(line), text],
                       check=True, capture_output=True)

    def lines(self):
        p = subprocess.run([os.path.join(self.bin, "kivo_lines"), self.folder, "dump"], check=True,
                           capture_output=True, text=True)
        return [tuple(l.split(" ", 2)) for l in p.stdout.splitlines()]

    def texts(self):
        return sorted(l[2] for l in self.lines())

    def hold_lock(self):
        """The folder's lock, as another Kivo program holds it."""
        fd = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd


def rounds_main(Rounds):
    """Runs `Rounds` as the random tests do: argv is KIND BIN [ROUNDS [SEED]];
    prints the seed and the counts, and returns the test's exit status (77
    when the server or vdirsyncer is not installed)."""
    kind, bin_dir = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else int(time.time())
    for program in (kind, "vdirsyncer"):
        if shutil.which(program) is None:
            print("%s is not installed: skipped" % program)
            return 77
    began = time.monotonic()
    with tempfile.TemporaryDirectory() as root:
        r = Rounds(kind, bin_dir, root, seed)
        done = 0
        try:
            r.start()
            for _ in range(rounds):
                r.round()
                done += 1
        except Exception as e:
            import traceback
            traceback.print_exc()
            print("FAIL %s seed %d round %d: %s\nthe round:\n  %s" % (kind, seed, done + 1, e, "\n  ".join(r.log)))
            print("0 passed, 1 failed")
            return 1
        finally:
            r.server.stop()
        changes = sum(v for k, v in r.stats.items() if k not in ("killed", "server stopped"))
        print("%s seed %d: %d rounds, %d changes (%s), %d cycles killed, %d server stops, %.0f s"
              % (kind, seed, rounds, changes, ", ".join("%s %d" % kv for kv in sorted(r.stats.items())),
                 r.stats["killed"], r.stats["server stopped"], time.monotonic() - began))
        print("1 passed, 0 failed")
        return 0
