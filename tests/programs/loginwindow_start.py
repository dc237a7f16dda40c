#!/usr/bin/env python3
"""Tests of loginwindow-start on prepared preference files.

`loginwindow_start.py --program PATH [TestClass...]` runs the starter built at
PATH. Every case gets a scratch root (named with spaces and shell characters)
holding the current user's preferences (XDG_CONFIG_HOME), the all-users
preferences (XDG_CONFIG_DIRS) and the items to start: small scripts that
append one line to a marker file saying how they were started, among others
whether LOGIN_ITEM_HIDDEN was set. The lists are written with plistlib.

`loginwindow_start.py --cmake CMAKE --build BUILD --stage STAGE AutostartEntryTests`
installs the build below STAGE and checks the installed autostart entry.
"""

import argparse
import atexit
import json
import os
import plistlib
import pwd
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

AWKWARD = "with spaces;touch pwned&|<>$(touch pwned2)`touch pwned3`'q'\"*?"
# A root for items that get autostart entries: the characters that every
# autostart runner reads right ($, `, ", ', \\ and % keep an item to the
# starter, see ReconcileTests).
PUBLISHABLE = "lumora-reconcile with spaces;&|<>()*?#~ "
KEY = "AutoLaunchedApplicationDictionary"
PROGRAM = None  # set from the command line
ARGS = None
ADDER = None  # store_adder, a writer through the login item store
LOGINITEMS = None  # the loginitems tool, for the record of the last logins
TRAY_WATCHER = None  # a panel's StatusNotifierWatcher with its host (tests/support)
# Why the programs cannot run as another user, or None when they can.
NOT_REACHABLE = None

# The limit of the login item store on a path it can report back.
STORE_PATH_LIMIT = 1024

EXIT_OK, EXIT_LIST_UNREADABLE, EXIT_USAGE = 0, 1, 2


def host_id():
    try:
        with open("/etc/machine-id") as f:
            line = f.readline().rstrip("\n")
            if line:
                return line
    except OSError:
        pass
    return socket.gethostname()


def scratch_uids(count):
    """User ids that no account uses, as scratch users for tests of what
    another local user can do; they need no entry in the password database."""
    uids, uid = [], 61000
    while len(uids) < count:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            uids.append(uid)
        uid += 1
    return uids


# The user who logs in, another local user, and a user of the process-limit
# test alone (the limit counts every process of the user).
VICTIM, INTRUDER, LIMITED = scratch_uids(3)


def require_root(case, what):
    if os.geteuid() != 0:
        case.skipTest("needs root to act as a second user: " + what)
    if NOT_REACHABLE:
        case.skipTest(NOT_REACHABLE)


def reachable_by_everyone(path):
    """Whether every folder above `path` lets any user pass (a clone in a
    0700 home folder such as /root does not)."""
    folder = os.path.dirname(os.path.abspath(path))
    while True:
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            return False
        if folder == os.path.dirname(folder):
            return True
        folder = os.path.dirname(folder)


def copies_for_other_users(paths):
    """Copies of the programs at `paths` in a fresh 0755 folder that every
    user may enter, for runs as a scratch user; returns (paths, reason), the
    reason set when no such copy could be made."""
    try:
        folder = tempfile.mkdtemp(prefix="lumora-programs-")
        os.chmod(folder, 0o755)
        copies = []
        for path in paths:
            copy = os.path.join(folder, os.path.basename(path))
            shutil.copy2(path, copy)
            os.chmod(copy, 0o755)
            copies.append(copy)
        if not reachable_by_everyone(copies[0]):
            raise OSError("a folder above %s is closed to other users" % folder)
    except OSError as e:
        return paths, "cannot put the programs where another user may run them: %s" % e
    atexit.register(shutil.rmtree, folder, True)
    return copies, None


def chown_tree(path, uid):
    for folder, dirs, files in os.walk(path):
        os.lchown(folder, uid, uid)
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), uid, uid)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def item(path, hide=False, **extra):
    entry = {"Path": path, "Hide": hide}
    entry.update(extra)
    return entry


def parent_of(pid):
    """The parent process of `pid` (field 4 of /proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def started_seconds(pid):
    """When `pid` started, in seconds since boot (field 22 of /proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return ticks / os.sysconf("SC_CLK_TCK")


def process_runs(pid):
    """Whether `pid` is there and has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Session:
    """A scratch root with both preference folders, items and markers."""

    def __init__(self, case, prefix="lumora-login " + AWKWARD):
        self.case = case
        self.root = tempfile.mkdtemp(prefix=prefix)
        case.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.system = os.path.join(self.root, "system")
        self.markers = os.path.join(self.root, "markers")
        # The session's runtime folder, as the login manager makes it: 0700.
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, self.markers):
            os.makedirs(folder)
        os.mkdir(self.runtime, 0o700)
        self.user_file = os.path.join(self.config, "Preferences", "loginwindow.plist")
        self.system_file = os.path.join(self.system, "Preferences", "ByHost",
                                        "loginwindow.%s.plist" % host_id())

    def write_list(self, path, items, binary=False):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump({KEY: items, "OtherKey": 1}, f,
                          fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)

    def user_list(self, items, binary=False):
        self.write_list(self.user_file, items, binary)

    def system_list(self, items, binary=False):
        self.write_list(self.system_file, items, binary)

    def script(self, name, folder=None):
        """An executable item that records each start in markers/<name>."""
        path = os.path.join(folder or self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        marker = os.path.join(self.markers, os.path.basename(name))
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "printf 'hidden=%%s args=%%s ign=%%s blk=%%s atlogin=%%s sid=%%s\\n' "
                    "\"${LOGIN_ITEM_HIDDEN-unset}\" \"$#\" "
                    "\"$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status)\" "
                    "\"$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status)\" "
                    "\"${LOGIN_ITEM_STARTED_AT_LOGIN-unset}\" "
                    "\"$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)\" >>'%s'\n"
                    % marker.replace("'", "'\\''"))
        os.chmod(path, 0o755)
        return path

    def bundle(self, name, executable=None):
        """A bundle folder whose executable records its starts."""
        folder = os.path.join(self.root, name)
        exe = executable or (name[:-4] if name.endswith(".app") else name)
        self.script(exe, os.path.join(folder, "Contents", "MacOS"))
        if executable:
            with open(os.path.join(folder, "Contents", "Info.plist"), "wb") as f:
                plistlib.dump({"CFBundleExecutable": executable}, f)
        return folder

    def hand_to(self, uid):
        """Makes the session a scratch user's: the root folder traversable,
        home, configuration, markers and runtime folder theirs. The all-users
        folders stay root's."""
        if NOT_REACHABLE:
            self.case.skipTest(NOT_REACHABLE)
        os.chmod(self.root, 0o755)
        for folder in (self.home, self.config, self.markers, self.runtime):
            if os.path.exists(folder):
                chown_tree(folder, uid)
        self.uid = uid

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CONFIG_DIRS=self.system,
                   XDG_RUNTIME_DIR=self.runtime)
        env.pop("JOURNAL_STREAM", None)
        # No session bus: what is new at login is said on standard error.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update(extra)
        return env

    def user_options(self, nproc=None):
        """subprocess options that run a program as the session's user."""
        uid = getattr(self, "uid", None)
        options = {}
        if uid is not None:
            options.update(user=uid, group=uid, extra_groups=[])
        if nproc is not None:
            options["preexec_fn"] = lambda: resource.setrlimit(resource.RLIMIT_NPROC,
                                                               (nproc, nproc))
        return options

    def start(self, *args, env=None, stderr=subprocess.PIPE, nproc=None):
        return subprocess.Popen([PROGRAM, *args], cwd=self.root,
                                env=env if env is not None else self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr,
                                **self.user_options(nproc))

    def run(self, *args, nproc=None, env=None, **extra_env):
        process = self.start(*args, env=env if env is not None else self.environment(**extra_env),
                             nproc=nproc)
        out, err = process.communicate(timeout=120)
        return process.returncode, out.decode(), err.decode().splitlines()

    def autostart(self, folder=None):
        """The desktop entries of an autostart folder (the user's by default)."""
        folder = folder or os.path.join(self.config, "autostart")
        if not os.path.isdir(folder):
            return {}
        return {name: parse_desktop_entry(os.path.join(folder, name))
                for name in sorted(os.listdir(folder)) if name.endswith(".desktop")}

    def entry_of(self, path):
        """The file name of the user's entry for the item at `path`."""
        for name, keys in self.autostart().items():
            if keys.get("X-Lumora-LoginItem") == path:
                return name
        return None

    def new_login(self):
        """The environment of a new login session: a fresh runtime folder."""
        runtime = tempfile.mkdtemp(prefix="runtime", dir=self.root)
        return {"XDG_RUNTIME_DIR": runtime}

    def marker(self, name, wait=True):
        """The lines item `name` recorded; waits for the first when `wait`."""
        path = os.path.join(self.markers, name)
        deadline = time.monotonic() + (10 if wait else 0)
        while True:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text.splitlines()
            if time.monotonic() >= deadline:
                return []
            time.sleep(0.02)


def wait_ended(pid, bound=10):
    """Waits up to `bound` s for the process `pid` to end (or be a zombie)."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return
        if state in ("Z", "X"):
            return
        time.sleep(0.02)


def messages(lines):
    """The report lines without their "loginwindow-start[PID]: " prefix."""
    out = []
    for line in lines:
        head, sep, rest = line.partition("]: ")
        assert sep and head.startswith("loginwindow-start["), line
        out.append(rest)
    return out


class StartTests(unittest.TestCase):

    def test_both_lists_start_in_order_and_only_hidden_items_get_the_flag(self):
        s = Session(self)
        a, b = s.script("A " + AWKWARD), s.script("B")
        c, d = s.script("C"), s.bundle("D.app", executable="D-main")
        s.user_list([item(a), item(b, hide=True)])
        s.system_list([item(c, hide=True), item(d)], binary=True)
        # The starter's own environment has the flag: it must not leak into
        # items that are not hidden. Its word of a login start is its own.
        status, out, err = s.run(LOGIN_ITEM_HIDDEN="1", LOGIN_ITEM_STARTED_AT_LOGIN="inherited")
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(out, "")
        started = [m for m in messages(err) if m.startswith("started ")]
        self.assertEqual([m.split(" as process ")[0] for m in started],
                         ["started " + p for p in (a, b, c, d)], err)
        self.assertTrue(", hidden;" in started[1] and ", hidden;" in started[2], started)
        self.assertEqual(len(err), 4, err)
        for name, hidden in (("A " + AWKWARD, "unset"), ("B", "1"), ("C", "1"), ("D-main", "unset")):
            with self.subTest(name):
                lines = s.marker(name)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("hidden=%s args=0 " % hidden), lines)
                self.assertIn(" atlogin=1 ", lines[0])
        # By hand, the same item is no login start.
        subprocess.run([a], env=s.environment(), check=True, timeout=60)
        self.assertIn(" atlogin=unset ", s.marker("A " + AWKWARD)[1])
        # Started in sessions of their own, never through a shell.
        sid = s.marker("B")[0].split("sid=")[1]
        self.assertNotEqual(sid, str(os.getsid(0)))
        for name in ("pwned", "pwned2", "pwned3"):
            self.assertFalse(os.path.exists(os.path.join(s.root, name)), name)

    def test_a_path_listed_more_than_once_starts_once(self):
        s = Session(self)
        a, b = s.script("A"), s.script("B")
        s.user_list([item(a), item(b), item(a, hide=True)])
        s.system_list([item(b), item(a)])
        status, _, err = s.run()
        self.assertEqual(status, EXIT_OK, err)
        reports = messages(err)
        self.assertEqual(sum(m.startswith("started ") for m in reports), 2, err)
        self.assertEqual(sum("listed before" in m for m in reports), 3, err)
        # The first listing of A, not hidden, is the one started.
        lines = s.marker("A")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("hidden=unset "), lines)
        self.assertEqual(len(s.marker("B")), 1)

    def test_every_unusable_item_is_skipped_with_its_reason_and_the_rest_start(self):
        s = Session(self)
        plain = os.path.join(s.root, "not executable")
        with open(plain, "w") as f:
            f.write("data\n")
        empty_bundle = os.path.join(s.root, "Empty.app")
        os.makedirs(os.path.join(empty_bundle, "Contents", "MacOS"))
        escaping = s.bundle("Escape.app")
        with open(os.path.join(escaping, "Contents", "Info.plist"), "wb") as f:
            plistlib.dump({"CFBundleExecutable": "../../../Escape"}, f)
        last = s.script("Last")
        cases = [  # (record, reason in the report, why)
            ({"Hide": False}, 'no "Path"', "a record without a path"),
            (item(42), '"Path" is not a string', "a path of another type"),
            ("/bin/true", "not a login item record", "an element that is not a record"),
            (item("/tmp/caf\u00e9"), "path is not ASCII", "a character outside ASCII"),
            (item("/bin/tr\x00ue"), "path holds a NUL character", "U+0000 cuts a C path"),
            (item("bin/true"), "path is not absolute", "a relative path"),
            (item(""), "path is not absolute", "an empty path"),
            (item("/" + "x" * 5000), "path is longer than", "more than the kernel takes"),
            (item(os.path.join(s.root, "missing")), "not found", "nothing at the path"),
            (item(plain), "not launchable", "a file without execute permission"),
            (item(empty_bundle), "not found", "a bundle without its executable"),
            (item(escaping), "not found", "a bundle naming an executable outside itself"),
        ]
        s.user_list([c[0] for c in cases] + [item(last, hide=42)], binary=True)
        status, out, err = s.run()
        self.assertEqual(status, EXIT_OK, err)
        reports = messages(err)
        self.assertEqual(len(reports), len(cases) + 1, err)
        for (record, reason, why), report in zip(cases, reports):
            with self.subTest(why):
                self.assertTrue(report.startswith("skipped "), report)
                self.assertIn(reason, report)
                self.assertNotIn("\x00", report)
        self.assertIn("caf\\xC3\\xA9", reports[3], "non-ASCII bytes are shown escaped")
        # A "Hide" that is not a boolean does not hide.
        self.assertTrue(reports[-1].startswith("started " + last), reports[-1])
        self.assertFalse(reports[-1].endswith("hidden"))
        self.assertEqual(len(s.marker("Last")), 1)

    def test_dry_run_prints_what_would_start_and_starts_nothing(self):
        s = Session(self)
        a, b, d = s.script("A"), s.script("B"), s.bundle("D.app")
        line_break = s.script("line\nbreak")
        s.user_list([item(a), item("relative"), item(b, hide=True), item(line_break)])
        s.system_list([item(d), item(a)])
        status, out, err = s.run("--dry-run")
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(out.splitlines(), [a, b, os.path.join(s.root, "line\\x0Abreak"), d])
        reports = messages(err)
        self.assertEqual(len(reports), 2, err)
        self.assertIn("path is not absolute", reports[0])
        self.assertIn("listed before", reports[1])
        time.sleep(0.3)
        for name in ("A", "B", "D", "line\nbreak"):
            self.assertEqual(s.marker(name, wait=False), [], name)

    def test_output_lost_to_a_full_disk_is_a_failure_with_its_reason(self):
        s = Session(self)
        s.user_list([item(s.script("A"))])
        for args in (("--dry-run",), ("--help",), ("--version",)):
            with self.subTest(args), open("/dev/full", "wb") as full:
                done = subprocess.run([PROGRAM, *args], cwd=s.root, env=s.environment(),
                                      stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, timeout=60, **s.user_options(None))
                self.assertEqual(done.returncode, 1)
                lines = done.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("cannot write to standard output: No space left on device", lines[0])
        time.sleep(0.2)
        self.assertEqual(s.marker("A", wait=False), [])

    def test_missing_files_are_empty_lists(self):
        s = Session(self)
        for args in ((), ("--dry-run",)):
            status, out, err = s.run(*args)
            self.assertEqual((status, out, err), (EXIT_OK, "", []), args)

    def test_an_unreadable_list_is_reported_and_the_other_still_starts(self):
        cases = [  # (which list is broken, bytes or value, why)
            ("user", b"<?xml version='1.0'?><plist><dict><key>", "a truncated file"),
            ("user", b"\x00\x01garbage", "bytes no reader accepts"),
            ("system", b"bplist00\xff\xff", "a damaged binary file"),
            ("user", {KEY: {"Path": "/bin/true"}}, "a value that is not a list"),
            ("system", [1, 2], "a root that is not a dictionary"),
        ]
        for broken, content, why in cases:
            with self.subTest(why):
                s = Session(self)
                good = s.script("Good")
                healthy = s.system_list if broken == "user" else s.user_list
                healthy([item(good)])
                target = s.user_file if broken == "user" else s.system_file
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    if isinstance(content, bytes):
                        f.write(content)
                    else:
                        plistlib.dump(content, f)
                before = read_bytes(target)
                status, _, err = s.run()
                self.assertEqual(status, EXIT_LIST_UNREADABLE, err)
                reports = messages(err)
                self.assertEqual(len(reports), 2, err)
                unreadable = [m for m in reports if m.startswith("cannot read ")]
                self.assertEqual(len(unreadable), 1, err)
                self.assertIn("current user" if broken == "user" else "all users",
                              unreadable[0])
                self.assertEqual(len(s.marker("Good")), 1)
                self.assertEqual(read_bytes(target), before, "never rewritten")

    def test_journal_stream_gets_priority_prefixes(self):
        s = Session(self)
        a = s.script("A")
        s.user_list([item(a), item("relative")])
        with tempfile.TemporaryFile() as stream:
            info = os.fstat(stream.fileno())
            env = s.environment(JOURNAL_STREAM="%d:%d" % (info.st_dev, info.st_ino))
            status = subprocess.run([PROGRAM], env=env, stderr=stream, stdout=subprocess.DEVNULL,
                                    timeout=60).returncode
            stream.seek(0)
            lines = stream.read().decode().splitlines()
        self.assertEqual(status, EXIT_OK)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("<6>started " + a), lines)
        self.assertTrue(lines[1].startswith("<4>skipped "), lines)
        self.assertEqual(len(s.marker("A")), 1)

    def test_help_and_usage_errors(self):
        s = Session(self)
        status, out, err = s.run("--help")
        self.assertEqual((status, err), (EXIT_OK, []))
        self.assertIn("--dry-run", out)
        self.assertIn("LOGIN_ITEM_HIDDEN=1", out)
        self.assertEqual(s.run("-h"), (EXIT_OK, out, []))
        status, out, err = s.run("--bogus")
        self.assertEqual((status, out), (EXIT_USAGE, ""))
        self.assertIn("usage:", "\n".join(err))

    def test_options_that_do_not_combine_and_an_empty_id_are_usage_errors(self):
        s = Session(self)
        a = s.script("A")
        s.user_list([item(a)])
        cases = [  # (arguments, words of the one line, why)
            (("--force", "--item", a), "--force and --item do not combine",
             "an entry starts its item once per login: nothing may force it"),
            (("--item", a, "--force"), "--force and --item do not combine",
             "the clash is found in either order"),
            (("--item", ""), "--item needs the ID",
             "an empty ID is no entry, not a whole login"),
            (("--item",), "--item needs the ID", "the ID is missing"),
            (("--item", a, "--item", a), "--item given twice", "one entry per start"),
            (("--bogus",), "unknown argument '--bogus'", "an option it does not know"),
        ]
        for args, words, why in cases:
            with self.subTest(why):
                status, out, err = s.run(*args)
                self.assertEqual((status, out), (EXIT_USAGE, ""), err)
                self.assertEqual(len(err), 1, err)
                self.assertIn(words, err[0])
                self.assertIn("usage: ", err[0])
        time.sleep(0.3)
        self.assertEqual(s.marker("A", wait=False), [], "a usage error starts nothing")
        self.assertFalse(os.path.exists(os.path.join(s.runtime, "loginwindow-start.started")))

    def test_dry_run_of_one_item_prints_it_and_starts_and_records_nothing(self):
        s = Session(self)
        a = s.script("A")
        s.user_list([item(a), item("relative")])
        status, out, err = s.run("--dry-run", "--item", a)
        self.assertEqual((status, out, err), (EXIT_OK, a + "\n", []))
        status, out, err = s.run("--item", "relative", "--dry-run")
        self.assertEqual((status, out), (EXIT_OK, ""), err)
        self.assertIn("nothing started", "\n".join(err))
        time.sleep(0.3)
        self.assertEqual(s.marker("A", wait=False), [], "a dry run starts nothing")
        # Nothing was recorded: the real start still starts it, after which a
        # dry run says it would not.
        status, _, err = s.run("--item", a)
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(len(s.marker("A")), 1)
        status, out, err = s.run("--dry-run", "--item", a)
        self.assertEqual((status, out), (EXIT_OK, ""), err)
        self.assertIn("started earlier in this login session", "\n".join(err))


def read_list(path):
    with open(path, "rb") as f:
        return [entry["Path"] for entry in plistlib.load(f)[KEY]]


class ReconcileTests(unittest.TestCase):
    """loginwindow-start as the reconciler of the autostart entries."""

    def test_items_start_once_per_login_whichever_starts_them(self):
        s = Session(self, PUBLISHABLE)
        a, b = s.script("A"), s.script("B")
        # Written by a program that publishes nothing: no entries yet.
        s.user_list([item(a), item(b, hide=True)])
        status, _, err = s.run()
        self.assertEqual(status, EXIT_OK, err)
        reports = messages(err)
        self.assertEqual(len(reports), 2, err)
        for report in reports:
            self.assertTrue(report.startswith("started ") and "; published " in report, report)
        entries = s.autostart()
        self.assertEqual(sorted(k["X-Lumora-LoginItem"] for k in entries.values()), sorted([a, b]))
        keys = entries[s.entry_of(b)]
        self.assertEqual(split_exec(keys["Exec"]),
                         [keys["TryExec"], "--item", keys["X-Lumora-LoginItem-Id"]])
        # The next login with no autostart runner: every item has its entry,
        # which no runner reads here; loginwindow-start starts each one, and
        # an entry run afterwards finds it started.
        login = s.new_login()
        status, _, err = s.run(**login)
        self.assertEqual(status, EXIT_OK, err)
        reports = messages(err)
        self.assertEqual(len(reports), 2, err)
        for report, path in zip(reports, (a, b)):
            self.assertTrue(report.startswith("started " + path + " as process "), report)
            self.assertIn("runs it too", report)
        status, _, err = s.run("--item", keys["X-Lumora-LoginItem-Id"], **login)
        self.assertEqual(status, EXIT_OK, err)
        self.assertIn("started earlier in this login session", "\n".join(err))
        time.sleep(0.3)
        self.assertEqual((len(s.marker("A")), len(s.marker("B"))), (2, 2))

    def test_the_users_switches_and_deletions_decide_at_login(self):
        s = Session(self, PUBLISHABLE)
        a, b, c = s.script("A"), s.script("B"), s.script("C")
        s.user_list([item(a), item(b), item(c)])
        self.assertEqual(s.run()[0], EXIT_OK)
        folder = os.path.join(s.config, "autostart")
        with open(os.path.join(folder, s.entry_of(b)), "a") as f:
            f.write("Hidden=true\n")
        os.unlink(os.path.join(folder, s.entry_of(c)))
        status, out, err = s.run("--dry-run", **s.new_login())
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(len(messages(err)), 2, err)
        self.assertEqual(out.splitlines(), [a])
        self.assertEqual(read_list(s.user_file), [a, b, c], "a dry run changes nothing")
        status, _, err = s.run(**s.new_login())
        self.assertEqual(status, EXIT_OK, err)
        reports = messages(err)
        self.assertEqual(len(reports), 3, err)
        self.assertTrue(reports[0].startswith("started " + a), reports)
        self.assertTrue(reports[1].startswith("skipped " + b) and "switched off" in reports[1])
        self.assertTrue(reports[2].startswith("skipped " + c) and "was deleted" in reports[2])
        self.assertEqual(read_list(s.user_file), [a, b, c], "nothing leaves the list")
        self.assertIn("Hidden", s.autostart()[s.entry_of(b)])
        self.assertNotIn(s.entry_of(c), s.autostart(), "the user's deletion stands")
        time.sleep(0.3)
        self.assertEqual([len(s.marker(n, wait=False)) for n in "ABC"], [2, 1, 1])

    def test_an_unwritable_autostart_folder_leaves_the_items_to_the_starter(self):
        s = Session(self, PUBLISHABLE)
        a = s.script("A")
        s.user_list([item(a)])
        os.makedirs(s.config, exist_ok=True)
        with open(os.path.join(s.config, "autostart"), "w") as f:
            f.write("a file where the folder should be\n")
        for login in range(2):
            status, _, err = s.run(**s.new_login())
            self.assertEqual(status, EXIT_OK, err)
            reports = messages(err)
            self.assertEqual(len(reports), 1, err)
            self.assertTrue(reports[0].startswith("started " + a), reports)
            self.assertIn("; no autostart entry: cannot write ", reports[0])
            self.assertEqual(len(s.marker("A")), login + 1)
            # The next login starts it again once this run of it has ended.
            wait_ended(int(re.match(r"\d+", reports[0].split(" as process ")[1]).group()))

    def test_every_path_gets_an_entry_and_starts_once_at_each_login(self):
        s = Session(self)  # a root holding $, `, " and '
        a = s.script("A")
        s.user_list([item(a)])
        for login in (1, 2):
            status, _, err = s.run(**s.new_login())
            self.assertEqual(status, EXIT_OK, err)
            reports = messages(err)
            self.assertEqual(len(reports), 1, err)
            self.assertTrue(reports[0].startswith("started " + a), reports)
            self.assertIn("; published " if login == 1 else "runs it too", reports[0])
            self.assertEqual(len(s.marker("A")), login)
        self.assertEqual(len(s.autostart()), 1, "the entry starts it through the kit")

    def kit_entry(self, s):
        """The kit's own autostart entry, as the install step writes it, for
        the starter under test, in the all-users autostart folder."""
        folder = os.path.join(s.system, "autostart")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "loginwindow-start.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Login items\n"
                    "Exec=\"%s\"\nTryExec=%s\nNoDisplay=true\n" % (PROGRAM, PROGRAM))

    def test_dex_starts_every_item_exactly_once_at_each_login(self):
        dex = shutil.which("dex")
        if dex is None:
            self.skipTest("dex is not installed (scripts/test installs it when it can)")
        s = Session(self, PUBLISHABLE)
        a, b = s.script("A"), s.script("B")
        s.user_list([item(a), item(b, hide=True)])
        self.kit_entry(s)
        for login in (1, 2):
            with self.subTest(login=login):
                done = subprocess.run([dex, "-a"], env=s.environment(**s.new_login()),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = [s.marker("A"), s.marker("B")]
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and [len(x) for x in lines] != [login] * 2:
                    time.sleep(0.05)
                    lines = [s.marker("A"), s.marker("B")]
                time.sleep(0.5)  # a second start would show by now
                self.assertEqual([len(s.marker(n)) for n in "AB"], [login, login])
                self.assertTrue(s.marker("B")[-1].startswith("hidden=1 "), s.marker("B"))
                self.assertTrue(s.marker("A")[-1].startswith("hidden=unset "), s.marker("A"))
                # Through its entry too, the item knows it started at login.
                for name in "AB":
                    self.assertIn(" atlogin=1 ", s.marker(name)[-1])
        self.assertEqual(len(s.autostart()), 2)

    def test_systemd_generator_makes_one_unit_per_item_that_is_on(self):
        generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
        if not os.access(generator, os.X_OK):
            self.skipTest("systemd's autostart generator is not installed")
        s = Session(self, PUBLISHABLE)
        a, b, c = s.script("A"), s.script("B"), s.script("C")
        s.user_list([item(a), item(b, hide=True), item(c)])
        self.assertEqual(s.run()[0], EXIT_OK)
        with open(os.path.join(s.config, "autostart", s.entry_of(c)), "a") as f:
            f.write("Hidden=true\n")
        out = tempfile.mkdtemp(prefix="units", dir=s.root)
        env = s.environment()
        subprocess.run([generator, out, out, out], env=env, check=True, timeout=60)
        units = {}
        for name in os.listdir(out):
            if name.startswith("app-login\\x2ditem"):
                with open(os.path.join(out, name)) as f:
                    units[name] = f.read()
        self.assertEqual(len(units), 2, sorted(os.listdir(out)))
        for path, name in ((a, "A"), (b, "B")):
            unit = [u for n, u in units.items() if "\\x2d%s\\x2d" % name in n]
            self.assertEqual(len(unit), 1, units.keys())
            self.assertIn("SourcePath=" + os.path.join(s.config, "autostart", s.entry_of(path)),
                          unit[0])
            self.assertIn("Description=" + name, unit[0])
        # systemd itself loads each unit: its parser undoes the quoting and
        # finds the item (A) or env (B, hidden) to run. A user manager is
        # not started: on a machine booted with systemd it would be the
        # session's own.
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            print("systemd-analyze is not installed: units not loaded by systemd")
            return
        # A short runtime folder: the sockets of other user units live there.
        runtime = tempfile.mkdtemp(prefix="lumora-run")
        self.addCleanup(shutil.rmtree, runtime, True)
        for name in units:
            done = subprocess.run([analyze, "--user", "verify", os.path.join(out, name)],
                                  env=dict(env, XDG_RUNTIME_DIR=runtime),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))

def started_paths(reports):
    return [m.split(" as process ")[0][len("started "):] for m in reports
            if m.startswith("started ")]


class TrustTests(unittest.TestCase):
    """Lists another local user could have written start nothing."""

    def planted(self, plant, where):
        """Runs the starter as VICTIM on a session whose `where` list ("user"
        or "system") holds item T, the other list item O, after `plant(s)`;
        returns (status, reports, whether T started, whether O started)."""
        s = Session(self)
        target, other = s.script("T"), s.script("O")
        (s.user_list if where == "user" else s.system_list)([item(target)])
        (s.system_list if where == "user" else s.user_list)([item(other)])
        s.hand_to(VICTIM)
        plant(s)
        status, _, err = s.run()
        other_started = bool(s.marker("O"))
        return status, messages(err), bool(s.marker("T", wait=status == EXIT_OK)), other_started

    def check_table(self, cases, where, listed):
        for plant, refusal, why in cases:
            with self.subTest(why):
                status, reports, target_started, other_started = self.planted(plant, where)
                self.assertTrue(other_started, "the other list still starts: %s" % reports)
                if refusal is None:
                    self.assertEqual(status, EXIT_OK, reports)
                    self.assertTrue(target_started, reports)
                    continue
                self.assertEqual(status, EXIT_LIST_UNREADABLE, reports)
                self.assertFalse(target_started, "nothing of a refused list starts")
                refused = [m for m in reports if m.startswith("not starting ")]
                self.assertEqual(len(refused), 1, reports)
                self.assertIn(listed, refused[0])
                self.assertIn(" is not trusted: ", refused[0])
                self.assertIn("loginwindow", refused[0], "the line names the file")
                self.assertIn(refusal, refused[0])

    def test_the_users_own_list(self):
        require_root(self, "lists planted by another user")
        prefs = lambda s: os.path.dirname(s.user_file)  # noqa: E731

        def link_preferences_to_intruder(s):
            elsewhere = os.path.join(s.root, "elsewhere")
            shutil.move(prefs(s), elsewhere)
            os.chown(elsewhere, INTRUDER, INTRUDER)
            os.symlink(elsewhere, prefs(s))

        def under_home(s):
            # ~/.config/Preferences, found through HOME, in a home folder that
            # lies in a folder anyone can write: above the home folder is not
            # the user's business.
            shared = os.path.join(s.root, "shared")
            os.mkdir(shared)
            os.chmod(shared, 0o777)
            home = os.path.join(shared, "home")
            os.makedirs(os.path.join(home, ".config"))
            shutil.move(prefs(s), os.path.join(home, ".config", "Preferences"))
            chown_tree(home, VICTIM)
            original = s.environment

            def environment(**extra):
                env = original(**extra)
                env.pop("XDG_CONFIG_HOME")
                env["HOME"] = home
                return env
            s.environment = environment

        cases = [  # (plant, refusal in the report or None when started, why)
            (lambda s: None, None, "the user's own files"),
            (lambda s: os.chown(s.user_file, 0, 0), None, "a list file root owns"),
            (lambda s: os.chmod(s.user_file, 0o664), "it is writable by its group",
             "a group-writable list file"),
            (lambda s: os.chmod(s.user_file, 0o646), "it is writable by others",
             "a world-writable list file"),
            (lambda s: os.chown(s.user_file, INTRUDER, INTRUDER),
             "it is owned by user %d" % INTRUDER, "a list file of another user"),
            (lambda s: os.chmod(prefs(s), 0o777), "Preferences is writable by others",
             "a world-writable Preferences folder"),
            (lambda s: os.chown(prefs(s), INTRUDER, INTRUDER),
             "Preferences is owned by user %d" % INTRUDER, "a Preferences folder of another user"),
            (lambda s: os.chmod(s.config, 0o770), "config is writable by its group",
             "a group-writable configuration folder"),
            (lambda s: (os.chown(prefs(s), 0, 0), os.chmod(prefs(s), 0o1777)), None,
             "a root-owned sticky folder, like /tmp"),
            (lambda s: os.chmod(prefs(s), 0o1777), "Preferences is writable by others",
             "a sticky folder the user owns"),
            (link_preferences_to_intruder, "Preferences is owned by user %d" % INTRUDER,
             "a link to a folder of another user"),
            (under_home, None, "folders above the home folder are not checked"),
        ]
        self.check_table(cases, "user", "the current user's login items")

    def test_the_list_of_all_users(self):
        require_root(self, "lists planted by another user")
        byhost = lambda s: os.path.dirname(s.system_file)  # noqa: E731
        cases = [  # (plant, refusal in the report or None when started, why)
            (lambda s: None, None, "root's files"),
            (lambda s: os.chown(s.system_file, INTRUDER, INTRUDER),
             "it is owned by user %d, not root" % INTRUDER, "a list file of another user"),
            (lambda s: os.chown(s.system_file, VICTIM, VICTIM), "not root",
             "a list file of the user who logs in: still not root's"),
            (lambda s: os.chmod(s.system_file, 0o664), "it is writable by its group",
             "a group-writable list file"),
            (lambda s: os.chmod(byhost(s), 0o777), "ByHost is writable by others",
             "a world-writable ByHost folder"),
            (lambda s: os.chown(os.path.dirname(byhost(s)), INTRUDER, INTRUDER),
             "Preferences is owned by user %d" % INTRUDER, "a Preferences folder of another user"),
            (lambda s: os.chmod(s.system, 0o1777), None, "a root-owned sticky folder, like /tmp"),
        ]
        self.check_table(cases, "the login items of all users", "the login items of all users")


class SecondUserTests(unittest.TestCase):

    def test_another_user_cannot_hold_the_all_users_lock(self):
        require_root(self, "a second user")
        s = Session(self)
        good = s.script("Good")
        env = s.environment()
        # An all-users list written by root through the store, over a lock file
        # an older version left readable by everyone: the write tightens it.
        lock = s.system_file + ".lock"
        os.makedirs(os.path.dirname(lock))
        with open(lock, "w"):
            pass
        os.chmod(lock, 0o644)
        done = subprocess.run([ADDER, "first", "1", "all-users"], env=env, timeout=60,
                              stdout=subprocess.PIPE)
        self.assertEqual(done.stdout.split(), [b"0"])
        self.assertEqual(stat.S_IMODE(os.stat(lock).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(s.system_file).st_mode), 0o644)
        s.system_list([item(good)])
        s.hand_to(VICTIM)
        # Another user tries to take the lock and keep it.
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
        holder = subprocess.Popen(
            [python, "-c",
             "import fcntl, os, sys, time\n"
             "try:\n"
             "    fd = os.open(sys.argv[1], os.O_RDONLY)\n"
             "    fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "    print('held', flush=True)\n"
             "except OSError as e:\n"
             "    print('refused', e.errno, flush=True)\n"
             "time.sleep(60)\n", lock],
            stdout=subprocess.PIPE, user=INTRUDER, group=INTRUDER, extra_groups=[])
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertTrue(holder.stdout.readline().startswith(b"refused"))
        # A login and a root write both complete.
        status, _, err = s.run()
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(len(s.marker("Good")), 1)
        done = subprocess.run([ADDER, "second", "1", "all-users"], env=env, timeout=60,
                              stdout=subprocess.PIPE)
        self.assertEqual(done.stdout.split(), [b"0"])

    def test_each_failure_names_its_real_reason(self):
        require_root(self, "a user without a home folder, and permissions root ignores")

        def no_home(s):
            env = s.environment()
            for name in ("HOME", "XDG_CONFIG_HOME"):
                env.pop(name)
            return env

        def too_long(s):
            return s.environment(XDG_CONFIG_HOME=s.config + "/x" * 3000)

        def unreadable(s):
            os.chown(s.user_file, 0, 0)
            os.chmod(s.user_file, 0o600)
            return s.environment()

        def folder_in_place(s):
            os.unlink(s.user_file)
            os.mkdir(s.user_file, 0o700)
            os.chown(s.user_file, VICTIM, VICTIM)
            return s.environment()

        def damaged(s):
            with open(s.user_file, "wb") as f:
                f.write(b"<?xml")
            return s.environment()

        cases = [  # (prepare, reason in the report, why)
            (no_home, "no home folder", "a user without a home folder"),
            (too_long, "the path is too long", "a configuration path the kernel refuses"),
            (unreadable, "permission denied", "a list root made unreadable to the user"),
            (folder_in_place, "not a regular file", "a folder where the file should be"),
            (damaged, "damaged contents", "a file no reader accepts"),
        ]
        for prepare, reason, why in cases:
            with self.subTest(why):
                s = Session(self)
                s.user_list([item(s.script("T"))])
                s.hand_to(VICTIM)
                status, _, err = s.run(env=prepare(s))
                reports = messages(err)
                self.assertEqual(status, EXIT_LIST_UNREADABLE, err)
                failures = [m for m in reports if m.startswith("cannot read ")]
                self.assertEqual(len(failures), 1, reports)
                self.assertIn("current user", failures[0])
                self.assertIn(reason, failures[0])
                self.assertNotIn("damaged or unreadable", failures[0])


class RobustnessTests(unittest.TestCase):
    """The starter finishes its job whatever happens around it."""

    def test_a_closed_standard_error_ends_nothing_and_items_get_a_clean_signal_state(self):
        s = Session(self)
        names = ["A", "B", "C"]
        s.user_list([item(s.script(n)) for n in names])
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader has gone before the first line
        try:
            process = s.start(stderr=write_end)
        finally:
            os.close(write_end)
        process.communicate(timeout=60)
        self.assertEqual(process.returncode, EXIT_OK)
        for name in names:
            with self.subTest(name):
                lines = s.marker(name)
                self.assertEqual(len(lines), 1, lines)
                fields = dict(f.split("=", 1) for f in lines[0].split())
                # Every signal's default disposition, SIGPIPE's among them;
                # glibc's spawn leaves its own two internal signals (32, 33)
                # ignored, and glibc programs set them up again themselves.
                glibc_internal = (1 << 31) | (1 << 32)
                self.assertEqual(int(fields["ign"], 16) & ~glibc_internal, 0,
                                 "default dispositions: " + lines[0])
                self.assertEqual(int(fields["blk"], 16), 0, "an empty mask: " + lines[0])

    def test_closed_standard_descriptors_are_opened_on_dev_null(self):
        s = Session(self)
        s.user_list([item(s.script("A"))])

        def close_standard_descriptors():
            for fd in (0, 1, 2):
                os.close(fd)

        subprocess.run([PROGRAM], cwd=s.root, env=s.environment(),
                       preexec_fn=close_standard_descriptors, timeout=60, check=True)
        self.assertEqual(len(s.marker("A")), 1)
        time.sleep(0.2)
        record = read_bytes(os.path.join(s.runtime, "loginwindow-start.started"))
        self.assertNotIn(b"loginwindow-start[", record, "the record took no report line")
        self.assertNotIn(b"started ", record)

    def test_an_item_gets_standard_input_output_and_error_only(self):
        s = Session(self)
        fds = os.path.join(s.markers, "fds")
        lister = os.path.join(s.root, "Lister")
        with open(lister, "w") as f:
            f.write("#!%s\n"
                    "import os\n"
                    "open = [n for n in os.listdir('/proc/self/fd')\n"
                    "        if os.path.exists('/proc/self/fd/' + n)]\n"
                    "with open_file(%r, 'a') as f:\n"
                    "    f.write(' '.join(sorted(open, key=int)) + '\\n')\n"
                    .replace("open_file", "__builtins__.open") % (sys.executable, fds))
        os.chmod(lister, 0o755)
        s.user_list([item(lister)])
        cases = [  # (arguments, why)
            (("--item", lister), "an entry's start replaces the runner's process"),
            ((), "a whole login starts the item as a new process"),
        ]
        for args, why in cases:
            with self.subTest(why):
                if os.path.exists(fds):
                    os.unlink(fds)
                with open(os.path.join(s.root, "runner's file"), "w") as held:
                    os.dup2(held.fileno(), 7)
                    try:
                        done = subprocess.run([PROGRAM, *args], cwd=s.root,
                                              env=s.environment(**s.new_login()),
                                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, pass_fds=(7,), timeout=60)
                    finally:
                        os.close(7)
                self.assertEqual(done.returncode, EXIT_OK, done.stderr)
                deadline = time.monotonic() + 10
                while not os.path.exists(fds) and time.monotonic() < deadline:
                    time.sleep(0.02)
                with open(fds) as f:
                    self.assertEqual(f.read().split(), ["0", "1", "2"])

    def test_a_process_limit_with_many_short_items(self):
        require_root(self, "a process limit applies to a user other than root")
        s = Session(self)
        folder = os.path.join(s.root, "short")
        os.mkdir(folder)
        count = 400
        paths = []
        for i in range(count):
            # Files of their own: two paths of one file start once.
            paths.append(os.path.join(folder, "true%03d" % i))
            with open(paths[-1], "w") as f:
                f.write("#!/bin/true\n")
            os.chmod(paths[-1], 0o755)
        s.user_list([item(p) for p in paths])
        s.hand_to(LIMITED)
        # (The leak checker of a sanitizer build needs a thread of its own at
        # exit, which a process limit may refuse.)
        asan = os.environ.get("ASAN_OPTIONS", "")
        no_leak_check = (asan + ":" if asan else "") + "detect_leaks=0"
        # 20 processes of the user at most: without reaping, the 20th start
        # would be refused for good.
        status, _, err = s.run(nproc=20, ASAN_OPTIONS=no_leak_check)
        reports = messages(err)
        self.assertEqual(status, EXIT_OK, reports[-3:])
        self.assertEqual(started_paths(reports), paths,
                         [m for m in reports if not m.startswith("started ")][:3])
        # A limit that allows no new process at all: each item is retried,
        # then given up, and the run says so by its status.
        s.user_list([item(p) for p in paths[:2]])
        os.chown(s.user_file, LIMITED, LIMITED)
        status, _, err = s.run("--force", nproc=1, ASAN_OPTIONS=no_leak_check)
        reports = messages(err)
        self.assertEqual(status, EXIT_LIST_UNREADABLE, reports)
        refused = [m for m in reports if "the system refused a new process" in m]
        self.assertEqual(len(refused), 2, reports)

    def test_paths_longer_than_the_store_can_report_are_skipped(self):
        s = Session(self)
        base = os.path.join(s.root, "long")

        def script_with_path_length(length):
            folder = base
            while len(folder) + 1 + 200 < length - 10:
                folder = os.path.join(folder, "d" * 200)
            name = "s" * (length - len(folder) - 1)
            path = s.script(name, folder)
            self.assertEqual(len(path), length)
            return path

        fits, too_long = script_with_path_length(STORE_PATH_LIMIT), \
            script_with_path_length(STORE_PATH_LIMIT + 1)
        s.user_list([item(fits), item(too_long)])
        status, _, err = s.run()
        reports = messages(err)
        self.assertEqual(status, EXIT_OK, reports)
        self.assertEqual(started_paths(reports), [fits])
        self.assertIn("path is longer than %d bytes" % STORE_PATH_LIMIT, reports[1])
        self.assertEqual(s.marker(os.path.basename(too_long), wait=False), [])

    def test_one_run_per_user_at_a_time(self):
        s = Session(self)
        names = ["A%d" % i for i in range(20)]
        s.user_list([item(s.script(n)) for n in names])
        # Two sessions logging in together.
        runs = [s.start() for _ in range(2)]
        results = [(r.communicate(timeout=60), r.returncode) for r in runs]
        self.assertEqual([code for _, code in results], [EXIT_OK, EXIT_OK])
        for name in names:
            self.assertEqual(len(s.marker(name)), 1, name)
        reports = [messages(out[1].decode().splitlines()) for out, _ in results]
        self.assertEqual(sum(len(started_paths(r)) for r in reports), len(names))
        # A later run in the same session starts only what is new.
        late = s.script("Late")
        s.user_list([item(s.script(n)) for n in names] + [item(late)])
        status, _, err = s.run()
        self.assertEqual((status, started_paths(messages(err))), (EXIT_OK, [late]), err)
        self.assertEqual(sum("started earlier in this login session" in m
                             for m in messages(err)), len(names))
        # --force starts every item again.
        status, _, err = s.run("--force")
        self.assertEqual((status, len(started_paths(messages(err)))), (EXIT_OK, len(names) + 1))
        self.assertEqual(len(s.marker("A0")), 2)
        # Without a runtime folder there is no record: the run says so and
        # starts every item.
        env = s.environment()
        del env["XDG_RUNTIME_DIR"]
        status, _, err = s.run(env=env)
        reports = messages(err)
        self.assertEqual((status, len(started_paths(reports))), (EXIT_OK, len(names) + 1))
        self.assertIn("XDG_RUNTIME_DIR", reports[0])
        # A runtime folder others could write is not used for the record.
        os.chmod(s.runtime, 0o777)
        status, _, err = s.run()
        reports = messages(err)
        self.assertEqual((status, len(started_paths(reports))), (EXIT_OK, len(names) + 1))
        self.assertIn("not this user's own folder", reports[0])

    def test_the_all_users_list_is_looked_up_in_every_configuration_folder(self):
        require_root(self, "the all-users list is trusted only when root owns it")
        s = Session(self)
        first, second = os.path.join(s.root, "first"), os.path.join(s.root, "second")

        def system_file(base):
            return os.path.join(base, "Preferences", "ByHost", "loginwindow.%s.plist" % host_id())

        from_first, from_second = s.script("First"), s.script("Second")
        dirs = "relative/ignored:%s:%s:%s" % (first, second, s.system)
        s.write_list(system_file(second), [item(from_second)])
        status, _, err = s.run(XDG_CONFIG_DIRS=dirs)
        self.assertEqual((status, started_paths(messages(err))), (EXIT_OK, [from_second]), err)
        # Writes go to the first folder, with what was read from the second.
        env = s.environment(XDG_CONFIG_DIRS=dirs)
        done = subprocess.run([ADDER, "written", "1", "all-users"], env=env, timeout=60,
                              stdout=subprocess.PIPE)
        self.assertEqual(done.stdout.split(), [b"0"])
        with open(system_file(first), "rb") as f:
            self.assertEqual([e["Path"] for e in plistlib.load(f)[KEY]],
                             [from_second, "/opt/adder/written/0"])
        # The first folder holding a list wins.
        s.write_list(system_file(first), [item(from_first)])
        status, out, err = s.run("--dry-run", XDG_CONFIG_DIRS=dirs)
        self.assertEqual((status, out.splitlines()), (EXIT_OK, [from_first]), err)


class LoginRecordTests(unittest.TestCase):
    """The record of the last login, as `loginitems why` and `list` tell it."""

    def why(self, s, target):
        done = subprocess.run([LOGINITEMS, "why", target], env=s.environment(), cwd=s.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def test_why_tells_what_the_last_login_did(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self, PUBLISHABLE)
        release = os.path.join(s.root, "release")
        self.addCleanup(lambda: open(release, "w").close())
        three = os.path.join(s.root, "Three")
        fine = os.path.join(s.root, "Fine")
        gone = os.path.join(s.root, "Gone")
        for path, body in ((three, "exit 3\n"),
                           (fine, "exec >/dev/null 2>&1; i=0; while [ ! -e '%s' ] && [ $i -lt 300 ]; do sleep 0.1; "
                                  "i=$((i+1)); done\n" % release)):
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        s.user_list([item(three), item(gone), item(fine)])
        status, _, err = s.run()
        self.assertEqual(status, EXIT_OK, err)
        # Its exit is recorded by the watcher the starter left behind.
        deadline = time.monotonic() + 10
        while "exited" not in self.why(s, three) and time.monotonic() < deadline:
            time.sleep(0.05)
        rows = [
            (three, "exited with status 3 within 5 seconds of its start",
             {"event": "exited", "summary": "exited 3", "exit_status": 3}),
            (gone, "skipped at ",
             {"event": "skipped", "reason": "not found (nothing at the path, or a bundle "
                                            "without its executable)"}),
            (fine, "started at ", {"event": "started", "exit_status": None}),
        ]
        listed = subprocess.run([LOGINITEMS, "list", "--json"], env=s.environment(),
                                stdout=subprocess.PIPE, check=True, timeout=60)
        by_path = {o["path"]: o for o in json.loads(listed.stdout)}
        for path, words, last in rows:
            with self.subTest(os.path.basename(path)):
                text = self.why(s, path)
                self.assertIn("  last login: " + words, text)
                for key, value in last.items():
                    self.assertEqual(by_path[path]["last_login"][key], value, by_path[path])
        self.assertIn("next login: will-not-start (not-found)", self.why(s, gone))
        self.assertIn("by loginwindow-start", self.why(s, fine))
        plain = subprocess.run([LOGINITEMS, "list"], env=s.environment(),
                               stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        self.assertEqual([line.rsplit("\t", 1)[1] for line in plain.splitlines()],
                         ["last login: exited 3", "last login: skipped", "last login: started"])

        # A start through the entry, at the next login, is recorded too.
        open(release, "w").close()
        env = s.environment(**s.new_login())
        entry_id = s.autostart()[s.entry_of(three)]["X-Lumora-LoginItem-Id"]
        done = subprocess.run([PROGRAM, "--item", entry_id], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 3, "the process became the item")
        # Its status is known when the watcher saw it before its parent
        # reaped it.
        early = ("ended within 5 seconds", "exited with status 3 within 5 seconds")
        deadline = time.monotonic() + 10
        while not any(w in self.why(s, three) for w in early) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("through its autostart entry", self.why(s, three))
        self.assertTrue(any(w in self.why(s, three) for w in early), self.why(s, three))
        self.assertIn("last login: not seen by the kit", self.why(s, fine),
                      "the last login is the entry's")

    def last_login_of(self, s, env, path):
        listed = subprocess.run([LOGINITEMS, "list", "--json"], env=env, cwd=s.root,
                                stdout=subprocess.PIPE, check=True, timeout=60)
        return {o["path"]: o for o in json.loads(listed.stdout)}[path]["last_login"]

    def test_a_login_is_the_session_whatever_its_runtime_folder(self):
        # logind keeps the runtime folder from one login to the next (another
        # session of the user, lingering), or the session has none: each item
        # starts once per session, or the login says in one line why it
        # cannot promise that, and `list` shows the start.
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self, PUBLISHABLE)
        a = s.script("A")
        s.user_list([item(a)])
        status, _, err = s.run(XDG_SESSION_ID="1")
        self.assertEqual((status, started_paths(messages(err))), (EXIT_OK, [a]), err)
        entry_id = s.autostart()[s.entry_of(a)]["X-Lumora-LoginItem-Id"]
        no_folder = s.environment(XDG_SESSION_ID="3")
        del no_folder["XDG_RUNTIME_DIR"]
        cases = [
            # (environment, starts through the entry, starts in the plain run,
            #  a line says the login cannot promise one start, why)
            (s.environment(XDG_SESSION_ID="2"), True, False, False,
             "the next session in the same runtime folder is a login of its own"),
            (no_folder, True, True, True,
             "no runtime folder: the entry and the run each start it, and say so"),
        ]
        for env, by_entry, by_run, warned, why in cases:
            with self.subTest(why):
                before = len(s.marker("A"))
                done = subprocess.run([PROGRAM, "--item", entry_id], env=env, cwd=s.root,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=60)
                entry_said = messages(done.stderr.decode().splitlines())
                status, _, err = s.run(env=env)
                said = entry_said + messages(err)
                self.assertEqual(status, EXIT_OK, err)
                self.assertEqual(started_paths(messages(err)), [a] if by_run else [], said)
                deadline = time.monotonic() + 10
                while len(s.marker("A")) < before + by_entry + by_run and \
                        time.monotonic() < deadline:
                    time.sleep(0.02)
                time.sleep(0.2)
                self.assertEqual(len(s.marker("A")) - before, by_entry + by_run, said)
                promises = [m for m in said if m.startswith("no record of started items")]
                self.assertEqual(len(promises), 2 if warned else 0, said)
                # The item ends at once: seen started, then ended early.
                last = self.last_login_of(s, env, a)
                self.assertIn(last and last["event"], ("started", "exited"), last)
    def test_an_item_that_cannot_be_executed_is_not_counted_as_started(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self)
        broken = os.path.join(s.root, "Broken ELF")
        with open(broken, "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01" + b"\x00" * 9 + b"damaged")
        no_interpreter = os.path.join(s.root, "No interpreter")
        with open(no_interpreter, "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        fine = os.path.join(s.root, "Fine")
        with open(fine, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        for path in (broken, no_interpreter, fine):
            os.chmod(path, 0o755)
        s.user_list([item(broken), item(no_interpreter), item(fine)])
        login = s.environment(**s.new_login())
        rows = [  # (item, exit status, last login in `why`, why)
            (broken, 1, "last login: could not be started: not an executable",
             "a file in no format the system runs"),
            (no_interpreter, 1, "last login: could not be started: its interpreter was not found",
             "a script whose #! names a missing program"),
            (fine, 0, "through its autostart entry", "an item that runs is counted"),
        ]
        for path, status, _, why in rows:
            with self.subTest(why):
                done = subprocess.run([PROGRAM, "--item", path], env=login, cwd=s.root,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, status, done.stderr)
        for path, status, words, why in rows:
            with self.subTest(why):
                deadline = time.monotonic() + 10
                while words not in self.why(s, path) and time.monotonic() < deadline:
                    time.sleep(0.05)
                last = [line for line in self.why(s, path).splitlines()
                        if line.startswith("  last login: ")]
                self.assertEqual(len(last), 1, last)
                self.assertIn(words, last[0])
                if status != 0:
                    self.assertNotIn("exited with status", last[0], "it never ran")
                # A second start of this login: only the item that ran counts.
                again = subprocess.run([PROGRAM, "--item", path], env=login, cwd=s.root,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=60)
                self.assertEqual(again.returncode, status, again.stderr)
                skipped = b"started earlier in this login session" in again.stderr
                self.assertEqual(skipped, status == 0, again.stderr)

        # A whole login starts items as new processes: the same reasons.
        status, _, err = s.run(env=s.environment(**s.new_login()))
        self.assertEqual(status, EXIT_OK, err)
        for path, _, words, why in rows[:2]:
            with self.subTest("whole login: " + why):
                last = [line for line in self.why(s, path).splitlines()
                        if line.startswith("  last login: ")]
                self.assertEqual(len(last), 1, last)
                self.assertIn(words, last[0])

    def test_the_record_keeps_the_last_logins_only(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self)
        a = s.script("A")
        s.user_list([item(a)])
        for login in range(8):
            status, _, err = s.run(env=s.environment(**s.new_login()))
            self.assertEqual(status, EXIT_OK, err)
        record = os.path.join(s.home, ".local", "state", "lumora", "logins")
        with open(record) as f:
            logins = {line.split("\t")[1] for line in f}
        self.assertEqual(len(logins), 5, logins)
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), 0o600)
        # A folder another user may write is not used.
        os.chmod(os.path.dirname(record), 0o777)
        status, _, err = s.run(env=s.environment(**s.new_login()))
        self.assertEqual(status, EXIT_OK, err)
        self.assertTrue(any("no record of this login" in m for m in messages(err)), err)
        with open(record) as f:
            self.assertEqual(len({line.split("\t")[1] for line in f}), 5)

    def loginitems(self, s, *args):
        done = subprocess.run([LOGINITEMS, *args], env=s.environment(), cwd=s.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def plant(self, s, name):
        folder = os.path.join(s.config, "autostart")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true %s\n" % name)
        return path

    def test_what_is_new_at_the_next_login_is_said_once_unless_switched_off(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self)
        new_at_login = lambda err: [m for m in messages(err) if m.startswith("new at login: ")]
        status, _, err = s.run(env=s.environment(**s.new_login()))
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(new_at_login(err), [], "the first login only records")
        planted = self.plant(s, "planted.desktop")
        rows = [
            ("the new entry is told, with who wrote it",
             ["new at login: planted.desktop (%s, written by unknown)" % notice_text(planted)]),
            ("told once: the next login has seen it", []),
        ]
        for reason, expected in rows:
            with self.subTest(reason):
                status, _, err = s.run(env=s.environment(**s.new_login()))
                self.assertEqual(status, EXIT_OK, err)
                self.assertEqual(new_at_login(err), expected, err)
        self.assertEqual(self.loginitems(s, "audit", "--new"), "",
                         "the last login found nothing new")

        self.assertEqual(self.loginitems(s, "notices"), "on (the default)\n")
        self.loginitems(s, "notices", "off")
        quiet = self.plant(s, "quiet.desktop")
        status, _, err = s.run(env=s.environment(**s.new_login()))
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(new_at_login(err), [], "switched off: nothing is said")
        setting = os.path.join(s.home, ".local", "state", "lumora", "notices")
        self.assertEqual(self.loginitems(s, "notices"), "off (your setting, %s)\n" % setting)
        self.assertEqual(self.loginitems(s, "audit", "--new"),
                         "autostart\tquiet.desktop\t/bin/true quiet.desktop\t%s\tunknown\n"
                         % quiet, "but recorded")
        fresh = json.loads(self.loginitems(s, "audit", "--new", "--json"))
        self.assertEqual([(o["file"], o["writer"]) for o in fresh], [(quiet, "unknown")])


def notice_text(text):
    """`text` as a notice shows it: < > & and the backslash escaped too."""
    return "".join(c if 0x20 <= ord(c) < 0x7f and c not in "\\<>&" else "\\x%02x" % ord(c)
                   for c in text)


def parse_desktop_entry(path):
    """The keys of the [Desktop Entry] group, values with string escapes undone."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                out, i = "", 0
                while i < len(value):
                    if value[i] == "\\" and i + 1 < len(value):
                        out += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(
                            value[i + 1], "\\" + value[i + 1])
                        i += 2
                    else:
                        out += value[i]
                        i += 1
                keys[key.strip()] = out
    return keys


def split_exec(value):
    """The arguments of an Exec value: quoting undone, %% made %."""
    args, current, i, quoted, started = [], "", 0, False, False
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in "\"`$\\":
                current += value[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == '"':
            quoted = started = True
        elif c == " ":
            if started:
                args.append(current)
            current, started = "", False
        else:
            assert c not in "\t\n'\\><~|&;$*?#()`", "reserved character outside quotes: " + c
            current += c
            started = True
        i += 1
    assert not quoted, "unterminated quote"
    if started:
        args.append(current)
    return [a.replace("%%", "%") for a in args]


class KeepAliveTests(unittest.TestCase):
    """Items kept alive by the start path itself, outside systemd: the
    supervisor that `--item` becomes, and the one copy of each item."""

    def kept(self, s, name, body):
        """A keep-alive item that records "PID ATLOGIN HIDDEN" at each start."""
        return self.kept_items(s, {name: body})[0]

    def kept_items(self, s, bodies):
        """The keep-alive items {name: body}, listed in that order."""
        paths = []
        for name, body in bodies.items():
            path = os.path.join(s.root, name)
            marker = os.path.join(s.markers, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n"
                        "echo \"$$ ${LOGIN_ITEM_STARTED_AT_LOGIN-unset} ${LOGIN_ITEM_HIDDEN-unset}\" "
                        ">>'%s'\n%s" % (marker, body))
            os.chmod(path, 0o755)
            paths.append(path)
        s.user_list([item(path, True, **{"X-Lumora-KeepAlive": True}) for path in paths])
        return paths

    def supervise(self, s, path):
        """Starts `--item PATH` as the desktop would; it stays as the supervisor."""
        log = open(os.path.join(s.root, "supervisor.log"), "wb")
        self.addCleanup(log.close)
        process = s.start("--item", path, stderr=log)
        # Cleanups run last first: a supervisor still there is killed, then
        # waited for.
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def starts(self, s, name, count, bound=40):
        """The first `count` starts the item recorded, waiting up to `bound` s."""
        deadline = time.monotonic() + bound
        while True:
            lines = s.marker(name, wait=False)
            if len(lines) >= count or time.monotonic() >= deadline:
                return [line.split() for line in lines]
            time.sleep(0.05)

    def loginitems(self, s, *args):
        done = subprocess.run([LOGINITEMS, *args], env=s.environment(), cwd=s.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def test_a_crash_is_started_again_once_and_the_end_of_the_login_ends_it(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        s = Session(self, PUBLISHABLE)
        path = self.kept(s, "Kept", "exec sleep 600\n")
        supervisor = self.supervise(s, path)
        first = self.starts(s, "Kept", 1)
        self.assertEqual(len(first), 1)
        self.assertEqual(first[0][1:], ["1", "1"], "at login, hidden")
        began = started_seconds(int(first[0][0]))
        os.kill(int(first[0][0]), signal.SIGSEGV)
        second = self.starts(s, "Kept", 2)
        self.assertEqual(len(second), 2, "a crash is started again")
        # Measured between the two processes' own starts, to the tick.
        self.assertGreaterEqual(started_seconds(int(second[1][0])) - began, 9.99,
                                "not sooner than 10 s after the start")
        self.assertEqual(second[1][1:], ["1", "1"], "the same environment as the first start")
        pid = int(second[1][0])

        listed = {o["path"]: o for o in json.loads(self.loginitems(s, "list", "--json"))}
        running = listed[path]["running"]
        self.assertIsNotNone(running, listed[path])
        self.assertEqual((running["pid"], running["restarts"]), (pid, 1))
        self.assertRegex(running["since"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertFalse(listed[path]["gave_up"])
        why = self.loginitems(s, "why", path)
        self.assertIn("  last login: started at ", why, "the first start, through its entry")
        self.assertIn("  keep-alive: started again at ", why)
        self.assertIn("the run before: killed by SIGSEGV", why)

        # A second login, through the entry and through the plain run, leaves
        # the running copy alone and says why.
        for args in (("--item", path), ()):
            with self.subTest(args):
                status, _, err = s.run(*args, **s.new_login())
                self.assertEqual(status, EXIT_OK, err)
                self.assertTrue(any("still running since" in line for line in err), err)
        self.assertEqual(len(s.marker("Kept", wait=False)), 2, "no second copy")
        self.assertIn("still running since", self.loginitems(s, "why", path))

        # The login ends: the supervision ends with it, and a crash after
        # that is left alone.
        os.unlink(os.path.join(s.runtime, "lumora-login"))
        self.assertEqual(supervisor.wait(timeout=30), 0)
        os.kill(pid, signal.SIGSEGV)
        self.assertEqual(len(s.marker("Kept", wait=False)), 2)
        listed = {o["path"]: o for o in json.loads(self.loginitems(s, "list", "--json"))}
        deadline = time.monotonic() + 10
        while listed[path]["running"] is not None and time.monotonic() < deadline:
            time.sleep(0.05)
            listed = {o["path"]: o for o in json.loads(self.loginitems(s, "list", "--json"))}
        self.assertIsNone(listed[path]["running"], "an ended run is not claimed")

    def test_one_supervisor_keeps_every_item_of_the_login(self):
        s = Session(self, PUBLISHABLE)
        first, second, third = self.kept_items(s, {
            "First": "exec sleep 600\n",
            "Second": "pwd; exec sleep 600\n",
            "Third": "exec sleep 600\n"})
        supervisor = self.supervise(s, first)
        self.starts(s, "First", 1)

        # A later start hands its item over and ends; the item keeps that
        # start's output, working folder and environment.
        elsewhere = os.path.join(s.root, "elsewhere")
        os.mkdir(elsewhere)
        # Files, not pipes: the item keeps them open as its own.
        with open(os.path.join(s.root, "second.out"), "wb") as out, \
                open(os.path.join(s.root, "second.err"), "wb") as err:
            handed = subprocess.run([PROGRAM, "--item", second], env=s.environment(),
                                    cwd=elsewhere, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, timeout=30)
        self.assertEqual(handed.returncode, 0, read_text(os.path.join(s.root, "second.err")))
        started = self.starts(s, "Second", 1)
        self.assertEqual(started[0][1:], ["1", "1"], "at login, hidden")
        pid = int(started[0][0])
        self.assertEqual(parent_of(pid), supervisor.pid, "the login's one supervisor")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not read_text(os.path.join(s.root, "second.out")):
            time.sleep(0.05)
        self.assertEqual(read_text(os.path.join(s.root, "second.out")), elsewhere + "\n")
        self.assertIsNone(supervisor.poll())

        # It restarts the handed item as its own.
        os.kill(pid, signal.SIGSEGV)
        again = self.starts(s, "Second", 2)
        self.assertEqual(len(again), 2, "a crash is started again")
        self.assertEqual(again[1][1:], ["1", "1"], "the same environment as the first start")
        self.assertEqual(parent_of(int(again[1][0])), supervisor.pid)
        with open(os.path.join(s.root, "second.out")) as f:
            self.assertEqual(f.read(), elsewhere + "\n" + elsewhere + "\n", "the same output")

        # A supervisor that was killed leaves its socket behind: the next
        # start takes its place.
        supervisor.kill()
        supervisor.wait()
        successor = self.supervise(s, third)
        self.assertEqual(len(self.starts(s, "Third", 1)), 1)
        self.assertEqual(parent_of(int(s.marker("Third")[0].split()[0])), successor.pid)
        os.unlink(os.path.join(s.runtime, "lumora-login"))
        self.assertEqual(successor.wait(timeout=30), 0, "the end of the login ends it")

    def test_systemds_restart_passes_the_record_only_in_the_items_own_unit(self):
        """Each start is placed, as systemd places it, in a unit's cgroup below
        a scratch user manager user@UID.service."""
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")
        top = "/sys/fs/cgroup/systemd"
        if os.geteuid() != 0 or not os.access(top, os.W_OK):
            self.skipTest("needs root and systemd's named cgroup hierarchy")
        s = Session(self, PUBLISHABLE)
        path = self.kept(s, "Crash", "exit 3\n")
        self.loginitems(s, "set", "--keep-alive", path)  # publishes its entry and drop-in
        entry = s.entry_of(path)
        self.assertIsNotNone(entry)
        unit = "app-%s@autostart.service" % "".join(
            c if c.isalnum() or c in ":_." else "\\x%02x" % ord(c) for c in entry[:-len(".desktop")])
        base = "%s/lumora-restart-test-%d.slice" % (top, os.getpid())

        def remove_cgroups():
            for folder, _, _ in sorted(os.walk(base), key=lambda w: -len(w[0])):
                os.rmdir(folder)
        self.addCleanup(remove_cgroups)

        def start_in(unit_name):
            cgroup = os.path.join(base, "user@%d.service" % os.geteuid(), "app.slice", unit_name)
            os.makedirs(cgroup, exist_ok=True)

            def enter():
                with open(os.path.join(cgroup, "cgroup.procs"), "w") as f:
                    f.write(str(os.getpid()))
            done = subprocess.run([PROGRAM, "--item", path], cwd=s.root,
                                  env=s.environment(INVOCATION_ID="0123456789abcdef"),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=enter, timeout=60)
            return done.returncode, done.stderr.decode()

        # The start becomes the item: its exit status is the item's (3).
        rows = (
            (unit, 3, 1, "the login's first start"),
            ("app-other@autostart.service", EXIT_OK, 1,
             "another entry's unit: the record refuses it"),
            (unit, 3, 2, "systemd's restart in the item's own unit passes the record"),
            (unit, 3, 3, "and each one after it"),
        )
        for unit_name, exit_status, starts, why in rows:
            status, err = start_in(unit_name)
            self.assertEqual(status, exit_status, why + err)
            self.assertEqual(len(self.starts(s, "Crash", starts, bound=10)), starts, why + err)
        self.assertEqual(len(s.marker("Crash", wait=False)), 3)
        runs = {o["path"]: o for o in json.loads(self.loginitems(s, "list", "--json"))}
        self.assertIsNone(runs[path]["running"], "ended: no run claimed")
        with open(os.path.join(s.home, ".local", "state", "lumora", "runs")) as f:
            fields = [line.split("\t") for line in f if line.startswith("run\t")]
        self.assertEqual([line[7] for line in fields], ["2"], "two restarts counted")
        why = self.loginitems(s, "why", path)
        self.assertEqual(why.count("restarted by systemd"), 2, why)

    def test_the_plain_run_leaves_a_kept_item_to_the_supervisor(self):
        # Without a runner the plain run is the login's only start: a
        # keep-alive item it started itself would have nobody to keep it.
        s = Session(self, PUBLISHABLE)
        path = self.kept(s, "Plain", "exec sleep 600\n")
        log = os.path.join(s.root, "plain.log")
        with open(log, "wb") as err:
            done = subprocess.run([PROGRAM], env=s.environment(), cwd=s.root,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=err, timeout=60)
        self.assertEqual(done.returncode, EXIT_OK, read_text(log))
        first = self.starts(s, "Plain", 1)
        self.assertEqual(len(first), 1, read_text(log))
        self.assertIn(", which keeps it alive", read_text(log))
        supervisor = parent_of(int(first[0][0]))
        os.kill(int(first[0][0]), signal.SIGSEGV)
        again = self.starts(s, "Plain", 2)
        self.assertEqual(len(again), 2, "a crash is started again")
        self.assertEqual(parent_of(int(again[1][0])), supervisor)
        os.unlink(os.path.join(s.runtime, "lumora-login"))
        deadline = time.monotonic() + 30
        while process_runs(supervisor) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(process_runs(supervisor), "the end of the login ends it")
        os.kill(int(again[1][0]), signal.SIGKILL)

    def test_an_item_that_finishes_is_not_started_again(self):
        s = Session(self, PUBLISHABLE)
        path = self.kept(s, "Done", "exit 0\n")
        supervisor = self.supervise(s, path)
        self.assertEqual(supervisor.wait(timeout=30), 0)
        self.assertEqual(len(s.marker("Done")), 1)


class AutostartEntryTests(unittest.TestCase):
    """The entry the install step writes, for a prefix with awkward characters."""

    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.mkdtemp(prefix="lumora-autostart")
        cls.prefix = os.path.join(cls.stage, "kit 100% " + AWKWARD)
        done = subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", cls.prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        assert done.returncode == 0, done.stdout.decode(errors="replace")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, True)

    def test_entry_starts_the_installed_program_once_per_session(self):
        entry = os.path.join(self.prefix, "etc", "xdg", "autostart", "loginwindow-start.desktop")
        keys = parse_desktop_entry(entry)
        self.assertEqual(keys.get("Type"), "Application")
        self.assertTrue(keys.get("Name"))
        self.assertEqual(keys.get("NoDisplay"), "true")
        # Keys with which desktops or systemd's generator would not run it.
        for key in ("Hidden", "X-systemd-skip", "OnlyShowIn", "NotShowIn",
                    "X-GNOME-Autostart-enabled", "X-GNOME-Autostart-Phase", "AutostartCondition",
                    "X-KDE-autostart-condition"):
            self.assertNotIn(key, keys)
        program = os.path.join(self.prefix, "libexec", "loginwindow-start")
        self.assertEqual(split_exec(keys["Exec"]), [program])
        self.assertEqual(keys.get("TryExec"), program)
        # The program named there runs (nothing to start in an empty root).
        root = tempfile.mkdtemp(prefix="lumora-autostart-run")
        self.addCleanup(shutil.rmtree, root, True)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "c"),
                   XDG_CONFIG_DIRS=os.path.join(root, "s"), HOME=root)
        done = subprocess.run(split_exec(keys["Exec"]) + ["--dry-run"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        for name in ("pwned", "pwned2", "pwned3"):
            self.assertFalse(os.path.exists(os.path.join(self.stage, name)), name)

    def test_systemd_generator_makes_a_unit_of_it(self):
        # systemd's generator looks for the executable before it undoes "%%",
        # so this prefix holds no "%" (the install step warns about one).
        generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
        if not os.access(generator, os.X_OK):
            self.skipTest("systemd's autostart generator is not installed")
        prefix = os.path.join(self.stage, "kit " + AWKWARD)
        done = subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
        out = tempfile.mkdtemp(prefix="lumora-generator")
        self.addCleanup(shutil.rmtree, out, True)
        env = dict(os.environ, XDG_CONFIG_DIRS=os.path.join(prefix, "etc", "xdg"),
                   XDG_CONFIG_HOME=os.path.join(out, "none"))
        subprocess.run([generator, out, out, out], env=env, check=True, timeout=60)
        units = [n for n in os.listdir(out) if n.startswith("app-loginwindow")]
        self.assertEqual(len(units), 1, os.listdir(out))
        with open(os.path.join(out, units[0])) as f:
            self.assertIn("SourcePath=" + os.path.join(prefix, "etc", "xdg", "autostart"),
                          f.read())

    def test_exec_quoting_round_trips(self):
        # The reader above against hand-checked values of the standard's rules.
        cases = [  # (Exec value after string escapes, arguments, why)
            ('"/a b/c"', ["/a b/c"], "a space needs quotes"),
            ('"/a\\$b\\"c\\`d\\\\e"', ["/a$b\"c`d\\e"], "escapes inside quotes"),
            ('/usr/bin/x "%%u" y', ["/usr/bin/x", "%u", "y"], "a literal percent sign"),
        ]
        for value, args, why in cases:
            self.assertEqual(split_exec(value), args, why)


RECORD = "loginwindow-start.started"
# Keys by which autostart runners would wait on their own; the kit's entries
# carry none, so an item waits once, from the login's beginning.
RUNNER_WAIT_KEYS = ("X-GNOME-Autostart-Delay", "X-MATE-Autostart-Delay", "X-LXQt-Need-Tray",
                    "X-KDE-autostart-after")


class WaitTests(unittest.TestCase):
    """Items that wait for their delay or the desktop's tray: counted from the
    login's beginning, once per login, without holding up the other items."""

    def timed_item(self, s, name):
        """An item that records the monotonic clock (in seconds) at its start
        in markers/<name>."""
        path = os.path.join(s.root, name)
        marker = os.path.join(s.markers, name)
        with open(path, "w") as f:
            f.write("#!%s\nimport time\nwith open(%r, 'a') as f:\n"
                    "    f.write('%%.3f\\n' %% time.monotonic())\n" % (sys.executable, marker))
        os.chmod(path, 0o755)
        return path

    def started_at(self, s, name, count=1):
        """The start times item `name` recorded, once it recorded `count`."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            lines = s.marker(name, wait=False)
            if len(lines) >= count:
                return [float(line) for line in lines]
            time.sleep(0.05)
        return [float(line) for line in s.marker(name, wait=False)]

    def record(self, s, env=None):
        """(heading, beginning in seconds or None, started paths) of the
        session record."""
        runtime = (env or {}).get("XDG_RUNTIME_DIR", s.runtime)
        data = read_bytes(os.path.join(runtime, RECORD))
        heading, _, rest = data.partition(b"\n")
        entries = [e.decode() for e in rest.split(b"\0")[:-1]]
        began = [int(e[len("begun "):]) / 1000 for e in entries if e.startswith("begun ")]
        return heading, began[0] if began else None, [e for e in entries if e.startswith("/")]

    def why(self, s, target, env=None):
        done = subprocess.run([LOGINITEMS, "why", target], env=env or s.environment(),
                              cwd=s.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def setUp(self):
        if LOGINITEMS is None:
            self.skipTest("run with --loginitems")

    def test_a_delay_counts_from_the_login_and_its_wait_claims_the_item(self):
        s = Session(self, PUBLISHABLE)
        a = self.timed_item(s, "A")
        s.user_list([item(a, **{"X-Lumora-Delay": 2})])
        # The entry's start is the login's first: it claims the item, then
        # waits without the record's lock.
        waiting = s.start("--item", a)
        self.addCleanup(waiting.kill)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(os.path.join(s.runtime, RECORD)) and a in self.record(s)[2]:
                break
            time.sleep(0.02)
        _, began, claimed = self.record(s)
        self.assertEqual(claimed, [a], "claimed before the wait")
        self.assertIsNotNone(began)
        # Neither a second entry start nor the plain run starts it meanwhile,
        # and neither waits for the record's lock until the wait is over.
        for args, why in ((("--item", a), "a second runner of the same entry"),
                          ((), "the session's own run")):
            with self.subTest(why):
                status, _, err = s.run(*args)
                self.assertEqual(status, EXIT_OK, err)
                self.assertTrue(any("started earlier in this login session" in m
                                    for m in messages(err)), err)
        out, err = waiting.communicate(timeout=60)
        self.assertEqual(waiting.returncode, 0, err)
        starts = self.started_at(s, "A")
        self.assertEqual(len(starts), 1, "started once")
        self.assertGreaterEqual(starts[0], began + 2, "not before the login's beginning + 2 s")
        self.assertIn("waited 2 s for its delay", err.decode())
        # It ended at once: its last login's line says so, and the wait.
        self.assertRegex(self.why(s, a), r"  last login: .* through its autostart entry "
                                         r"\(process \d+\).*; waited 2 s for its delay\n")

    def test_an_item_switched_off_during_its_wait_does_not_start(self):
        s = Session(self, PUBLISHABLE)
        a = self.timed_item(s, "A")
        s.user_list([item(a, **{"X-Lumora-Delay": 2})])
        waiting = s.start("--item", a)
        self.addCleanup(waiting.kill)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(os.path.join(s.runtime, RECORD)) and a in self.record(s)[2]:
                break
            time.sleep(0.02)
        self.assertEqual(self.record(s)[2], [a], "claimed before the wait")
        done = subprocess.run([LOGINITEMS, "disable", a], env=s.environment(), cwd=s.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        out, err = waiting.communicate(timeout=60)
        self.assertEqual(waiting.returncode, 0, err)
        self.assertIn("after its wait", err.decode())
        self.assertEqual(s.marker("A", wait=False), [], "switched off during its wait: not started")
        self.assertEqual(self.record(s)[2], [], "its claim withdrawn")
        self.assertRegex(self.why(s, a), r"skipped at .*: after its wait: ")

    def test_the_plain_run_hands_a_waiting_item_on_and_starts_the_others(self):
        s = Session(self, PUBLISHABLE)
        late, soon = self.timed_item(s, "Late"), self.timed_item(s, "Soon")
        s.user_list([item(late, **{"X-Lumora-Delay": 2}), item(soon)])
        env = s.environment()
        # A dry run waits for nothing and says what it would wait for.
        status, out, err = s.run("--dry-run", env=env)
        self.assertEqual((status, out.splitlines()), (EXIT_OK, [late, soon]), err)
        self.assertTrue(any(m.startswith("would start " + late) and m.endswith(
            "after waiting for its delay, 2 s after the login's beginning (2 s from now)")
                            for m in messages(err)), err)
        self.assertFalse(os.path.exists(os.path.join(s.runtime, RECORD)), "a dry run keeps nothing")
        status, _, err = s.run(env=env)
        self.assertEqual(status, EXIT_OK, err)
        self.assertTrue(any(m.startswith("handed " + late) for m in messages(err)), err)
        _, began, _ = self.record(s)
        # A second plain run during the wait starts neither again.
        status, _, again = s.run(env=env)
        self.assertEqual(status, EXIT_OK, again)
        self.assertFalse(any(m.startswith(("started ", "handed ")) for m in messages(again)),
                         again)
        soon_at, late_at = self.started_at(s, "Soon"), self.started_at(s, "Late")
        self.assertEqual((len(soon_at), len(late_at)), (1, 1), "each started once")
        self.assertLess(soon_at[0], late_at[0], "the other item did not wait")
        self.assertGreaterEqual(late_at[0], began + 2)
        self.assertRegex(self.why(s, late), r"; waited \d s for its delay\n")

    def test_an_item_after_the_tray_starts_when_a_host_appears(self):
        if TRAY_WATCHER is None:
            self.skipTest("run with --tray-watcher")
        if shutil.which("dbus-daemon") is None:
            self.skipTest("no dbus-daemon for a private session bus")
        s = Session(self, PUBLISHABLE)
        a = self.timed_item(s, "A")
        s.user_list([item(a, **{"X-Lumora-AfterTray": True})])
        # A bus address cannot hold the scratch root's characters.
        bus_folder = tempfile.mkdtemp(prefix="lumora-bus")
        self.addCleanup(shutil.rmtree, bus_folder, True)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + os.path.join(bus_folder, "bus")],
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.kill)
        address = bus.stdout.readline().decode().strip()
        self.assertTrue(address, "the private bus did not start")
        env = s.environment(DBUS_SESSION_BUS_ADDRESS=address)
        env.pop("DISPLAY", None)
        # The panel's watcher, with its host, comes a second later.
        watcher = subprocess.Popen([TRAY_WATCHER, "1000"], env=env, stdout=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        self.addCleanup(watcher.stdout.close)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.terminate)
        self.assertEqual(watcher.stdout.readline(), b"ready\n")
        asked = time.monotonic()
        status, _, err = s.run("--item", a, env=env)
        self.assertEqual(status, EXIT_OK, err)
        starts = self.started_at(s, "A")
        self.assertEqual(len(starts), 1, err)
        self.assertGreaterEqual(starts[0], asked + 0.5, "not before the host appeared")
        self.assertEqual(watcher.stdout.readline(), b"serving\n")
        self.assertRegex(self.why(s, a, env), r"; waited \d+ s for a StatusNotifierItem host\n")

    def test_no_tray_within_its_patience_starts_it_at_once_and_says_so(self):
        s = Session(self, PUBLISHABLE)
        a = self.timed_item(s, "A")
        env = s.environment(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(s.root, "nobus"))
        env.pop("DISPLAY", None)
        # The login began 31 s ago: its first start made the record then.
        status, _, err = s.run(env=env)
        self.assertEqual(status, EXIT_OK, err)
        heading, _, _ = self.record(s)
        past = int((time.monotonic() - 31) * 1000)
        with open(os.path.join(s.runtime, RECORD), "wb") as f:
            f.write(heading + b"\nbegun %d\0" % past)
        # Its delay is over too: it counts from the login's beginning.
        s.user_list([item(a, **{"X-Lumora-Delay": 5, "X-Lumora-AfterTray": True})])
        status, _, err = s.run("--item", a, env=env)
        self.assertEqual(status, EXIT_OK, err)
        self.assertEqual(len(self.started_at(s, "A")), 1, err)
        said = [m for m in messages(err) if "no tray" in m or "waited" in m]
        self.assertEqual(said, ["%s (item 0 of the current user's login items): no tray within "
                                "30 s of the login: started anyway" % a], err)
        self.assertIn("; no tray within 30 s of the login: started anyway\n", self.why(s, a, env))
        # Its entry, published by the next run, leaves every wait to the kit:
        # no runner waits on its own.
        status, _, err = s.run(env=env)
        self.assertEqual(status, EXIT_OK, err)
        keys = s.autostart()[s.entry_of(a)]
        self.assertEqual(keys.get("X-Lumora-LoginItem"), a)
        self.assertEqual([k for k in RUNNER_WAIT_KEYS if k in keys], [], keys)


def main():
    global PROGRAM, ARGS, ADDER, NOT_REACHABLE, LOGINITEMS, TRAY_WATCHER
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--adder")
    parser.add_argument("--loginitems")
    parser.add_argument("--tray-watcher")
    ARGS, rest = parser.parse_known_args()
    LOGINITEMS = ARGS.loginitems and os.path.abspath(ARGS.loginitems)
    PROGRAM = ARGS.program and os.path.abspath(ARGS.program)
    ADDER = ARGS.adder and os.path.abspath(ARGS.adder)
    TRAY_WATCHER = ARGS.tray_watcher and os.path.abspath(ARGS.tray_watcher)
    # Cases that run the starter as a scratch user need it where that user
    # may go: a build inside a folder closed to others runs from a copy.
    if os.geteuid() == 0 and PROGRAM and not reachable_by_everyone(PROGRAM):
        (PROGRAM,), NOT_REACHABLE = copies_for_other_users([PROGRAM])
        if NOT_REACHABLE:
            print("note: " + NOT_REACHABLE, file=sys.stderr)
    return 0 if unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result \
        .wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
