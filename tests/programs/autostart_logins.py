#!/usr/bin/env python3
"""Logins of an installed kit under every real autostart runner, counting
each login item's starts.

`autostart_logins.py --cmake CMAKE --build BUILD --stage STAGE install`
installs the build's programs below STAGE.
`autostart_logins.py --stage STAGE [--runners a,b] [--cases x,y]` then runs
the table: for each runner (autostart_runners.py) a scratch user registers
the items of every case, logs in twice, and each item's starts are counted
per login; every start must carry LOGIN_ITEM_STARTED_AT_LOGIN=1 (and the
case's own variables), and `loginitems why`, asked while the session runs,
must tell of it (under systemd's user manager, with the state of the unit
generated from the item's entry). Before each login `loginitems list --json` must say of every item
what the table expects of it: still listed, and "starts" exactly when the
item is expected to start.

The life rows follow items with options through a login (autostart_runners'
Holder keeps the login's namespaces for the next one): a delay, a tray that
appears later or never, keep-alive restarts up to giving up, the login's end,
and the next login while an item still runs. Each item logs the monotonic
time of its starts, against which the login's beginning (the kit's record)
and the tray's appearance are checked.

The table holds what a login must do. Cells the kit does not get right yet
are listed in KNOWN_WRONG: a mismatch there is reported and tolerated, a
mismatch anywhere else fails, and a known-wrong cell that comes out right is
reported so that it can be taken off the list. The observed starts are
printed as a table (rows: cases, columns: runners; "a/b": starts at the first
and at the second login).
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autostart_runners as runners  # noqa: E402

LOADER = "LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader"

COLUMNS = [r.name for r in runners.RUNNERS]


class Case:
    """One row: a reason, how its item is registered (and then switched),
    the starts expected per login under each runner, and the scratch world
    it runs in: "plain" is shared by most rows (one item each), "script" is
    a session whose start-up script also runs loginwindow-start, and a row
    that changes what others rely on has a world of its own."""

    def __init__(self, key, reason, register, expect, switch=None, between=None,
                 session="plain", env=None, needs_root=False, late=False, check=None):
        self.key, self.reason, self.register, self.switch = key, reason, register, switch
        self.between, self.session, self.late, self.check = between, session, late, check
        cells = expect.split()
        assert len(cells) == len(COLUMNS), key
        # A cell is the count for every login, or "first/second"; "-" where
        # the row does not run (LIFE_SKIPPED says why).
        self.expect = {c: None if v == "-" else [int(n) for n in v.split("/")]
                       for c, v in zip(COLUMNS, cells)}
        # Every start at login, whoever makes it, tells the item so.
        self.env = dict({"LOGIN_ITEM_STARTED_AT_LOGIN": "1"}, **(env or {}))
        self.needs_root = needs_root

    def expected(self, column, login):
        counts = self.expect[column]
        return None if counts is None else counts[min(login, len(counts)) - 1]

    def runs_under(self, column):
        return self.expect[column] is not None

    def cell(self, column):
        return "-" if self.expect[column] is None else "/".join(map(str, self.expect[column]))


def prepare(world, cases):
    """Registers every case's item, as the applications do, then switches
    items as the user does in the desktop's settings, then adds the items
    that another program writes into the lists (publishing nothing; any
    change through the kit afterwards would publish them). Returns
    {case: path}."""
    paths = {}
    for case in [c for c in cases if not c.late]:
        paths[case.key] = case.register(world, case.key)
    for case in [c for c in cases if c.switch]:
        case.switch(world, paths[case.key])
    for case in [c for c in cases if c.late]:
        paths[case.key] = case.register(world, case.key)
    return paths


# How each case registers its item in a scratch world; returns the item's
# path (the item logs its starts under the case's key).
def loginitems(world, *args):
    status, out, err = world.run([os.path.join(world.kit, "loginitems"), *args])
    if status != 0:
        raise AssertionError("loginitems %s: status %d: %s%s" % (" ".join(args), status, out, err))
    return out


def add(world, key, path=None, *options):
    path = world.item(key, path)
    loginitems(world, "add", *options, path)
    return path


def entry_file(world, path):
    for row in json.loads(loginitems(world, "list", "--json")):
        if row["path"] == path:
            return row["entry_file"]
    raise AssertionError("no item " + path)


def registered(world, key):
    return add(world, key)


def registered_hidden(world, key):
    return add(world, key, None, "--hidden")


def by_boot_loader(world, key):
    daemon = world.item(key, os.path.join(world.kit, "LumoraDaemon"))
    status, out, err = world.run([os.path.join(world.kit, LOADER)])
    if status != 0:
        raise AssertionError("LumoraBootLoader: status %d: %s%s" % (status, out, err))
    return daemon


def appending(line):
    """Switches an item off by a line added to its entry."""
    def switch(world, path):
        with open(entry_file(world, path), "a") as f:
            f.write(line + "\n")
    return switch


def deleting(world, path):
    """Deletes the item's entry, keeping a copy for `restoring`."""
    file = entry_file(world, path)
    with open(file, "rb") as f:
        world.saved = getattr(world, "saved", {})
        world.saved[path] = (file, f.read())
    os.unlink(file)


def restoring(world, path):
    """Turns an item on again as GNOME Tweaks does: its entry written anew."""
    file, data = world.saved[path]
    with open(file, "wb") as f:
        f.write(data)


def replacing(old, new):
    """Turns an item on again in the settings that switched it off."""
    def switch(world, path):
        file = entry_file(world, path)
        with open(file) as f:
            text = f.read()
        with open(file, "w") as f:
            f.write(text.replace(old + "\n", new + "\n"))
    return switch


# LumoraBootLoader's status for a daemon registered again while the user keeps
# it switched off.
EXIT_SWITCHED_OFF = 6


def boot_loader_again(world, path):
    status, out, err = world.run([os.path.join(world.kit, LOADER)])
    if status != EXIT_SWITCHED_OFF:
        raise AssertionError("LumoraBootLoader: status %d, not %d (registered, still off): %s%s"
                             % (status, EXIT_SWITCHED_OFF, out, err))


def holding_the_lock(world, path):
    world.hold_list_lock()


def recreating_folder(world, path):
    """What a program adding its own entry, or a dotfile manager, may do."""
    folder = os.path.join(world.config, "autostart")
    shutil.rmtree(folder)
    os.mkdir(folder)


def written_by_another_program(all_users=False):
    """Appends the item to a list as a program that publishes nothing would
    (an earlier version of the kit, say)."""
    def register(world, key):
        path = world.item(key)
        world.append_to_list(path, all_users)
        return path
    return register


def both_lists_user_unpublished(world, key):
    path = world.item(key)
    loginitems(world, "--all-users", "add", path)
    return path


def also_in_users_list_unpublished(world, path):
    world.append_to_list(path, False)


def in_both_lists(world, key):
    path = add(world, key)
    loginitems(world, "--all-users", "add", path)
    return path


def named(text):
    def register(world, key):
        return add(world, key, os.path.join(world.items, text))
    return register


# Rows: cases; columns (in the order of COLUMNS): dex, generator, systemd,
# openbox, lxsession, xfce, gnome, lxqt, mate, plasma, none; cells: starts per login.
CASES = [
    Case("add", "registered with loginitems add", registered,
         "1 1 1 1 1 1 1 1 1 1 1"),
    Case("add-hidden", "registered hidden: every start gets LOGIN_ITEM_HIDDEN=1", registered_hidden,
         "1 1 1 1 1 1 1 1 1 1 1", env={"LOGIN_ITEM_HIDDEN": "1"}),
    Case("bootloader", "registered by LumoraBootLoader (the daemon beside the bundles)",
         by_boot_loader, "1 1 1 1 1 1 1 1 1 1 1"),
    Case("off-hidden", "switched off by Hidden=true in the user's entry (Xfce's settings)",
         registered, "0 0 0 0 0 0 0 0 0 0 0", switch=appending("Hidden=true")),
    Case("off-gnome-key", "switched off by X-GNOME-Autostart-enabled=false (older GNOME tools)",
         registered, "0 0 0 0 0 0 0 0 0 0 0", switch=appending("X-GNOME-Autostart-enabled=false")),
    Case("off-deleted", "switched off by deleting the entry file (GNOME Tweaks, KDE): kept listed",
         registered, "0 0 0 0 0 0 0 0 0 0 0", switch=deleting),
    Case("on-again-hidden", "switched off by Hidden=true, then on again (Hidden=false)",
         registered, "0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1", switch=appending("Hidden=true"),
         between=replacing("Hidden=true", "Hidden=false")),
    Case("on-again-gnome-key", "switched off by the GNOME key, then on again (=true)",
         registered, "0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1",
         switch=appending("X-GNOME-Autostart-enabled=false"),
         between=replacing("X-GNOME-Autostart-enabled=false", "X-GNOME-Autostart-enabled=true")),
    Case("on-again-deleted", "switched off by deleting the entry, then on again (written anew)",
         registered, "0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1", switch=deleting,
         between=restoring),
    Case("both-lists", "the same path added to the user's list and to the all-users list",
         in_both_lists, "1 1 1 1 1 1 1 1 1 1 1", needs_root=True),
    Case("space", "a path ending in a space (TryExec trimmed by some runners)",
         named("trailing space "), "1 1 1 1 1 1 1 1 1 1 1"),
    Case("quote", "a path holding ' (every runner reads Exec=\"/p/it's\" right)",
         named("it's"), "1 1 1 1 1 1 1 1 1 1 1"),
    Case("equals", "a path holding = (every runner reads Exec=/p/a=b right)",
         named("a=b"), "1 1 1 1 1 1 1 1 1 1 1"),
    Case("unpublished", "in the user's list, written by a program that publishes nothing",
         written_by_another_program(), "1 1 1 1 1 1 1 1 1 1 1", late=True),
    Case("all-unpublished", "in the all-users list, written by a program that publishes nothing",
         written_by_another_program(all_users=True), "1 1 1 1 1 1 1 1 1 1 1", late=True,
         needs_root=True),
    Case("both-unpublished", "in the all-users list with its entry and in the user's without",
         both_lists_user_unpublished, "1 1 1 1 1 1 1 1 1 1 1",
         switch=also_in_users_list_unpublished, needs_root=True),
    Case("again-while-off", "entry deleted, then LumoraBootLoader runs again: stays off",
         by_boot_loader, "0 0 0 0 0 0 0 0 0 0 0", switch=deleting, between=boot_loader_again,
         session="again"),
    Case("recreated", "the user's autostart folder removed and made again: items kept",
         registered, "1 1 1 1 1 1 1 1 1 1 1", switch=recreating_folder, session="recreated"),
    Case("locked", "a process of the same user holds the list's lock through the logins",
         registered, "1 1 1 1 1 1 1 1 1 1 1", switch=holding_the_lock, session="locked"),
    Case("script", "a runner plus loginwindow-start from the session's start-up script",
         registered, "1 1 1 1 1 1 1 1 1 1 1", session="script"),
]


# An item's life at login. The items of one runner share one long login
# ("life"): each waits, crashes, fails or finishes as its row says, the
# harness waits on what they log (with generous bounds), ends the login as
# the user does, makes the item kept alive through it crash afterwards, and
# logs in again while another item still runs from the first login. A
# tray appears three seconds after the login began in a login of its own,
# one per kind of tray, as an item waits for either.
LIFE_SESSIONS = ("life", "tray-xembed", "tray-sni")
# Columns where the life rows do not run, and why.
LIFE_SKIPPED = {
    "generator": "the harness, not a manager, runs its units: no restarts, no logout (the "
                 "systemd column runs them)",
    "openbox": "starts the entries once as dex does (the dex column covers it)",
    "lxsession": "starts the entries once as dex does (the dex column covers it)",
    "plasma": "installed only on request; its logins are the slowest",
}
TRAY_BOUND = 30.0   # seconds an --after-tray item waits at most for a tray
DELAY = 3           # the --delay of the delay row, and when a tray appears
RESTART_GAP = 10.0  # seconds a keep-alive item waits after its previous start
LIFE_BOUND = 75.0   # seconds after the beginning by which every life event has come
TRAY_LOG = "tray-up"  # the log's line when a tray has appeared

LIFE_ITEM = """#!%(python)s
import os, resource, signal, sys, time
name, log, counter, behaviour = %(args)r
try:
    with open(counter) as f:
        runs = int(f.read() or 0)
except OSError:
    runs = 0
with open(counter, "w") as f:
    f.write(str(runs + 1))
given = " ".join(sorted("%%s=%%s" %% (k, v) for k, v in os.environ.items()
                        if k.startswith(("LOGIN_ITEM_", "LUMORA_"))))
# When the process began (a fork of the kit's, not slowed by a busy
# machine as this line is), on the monotonic clock.
with open("/proc/self/stat") as f:
    ticks = int(f.read().rsplit(")", 1)[1].split()[19])
now = time.monotonic()
began = ticks / os.sysconf("SC_CLK_TCK") - (time.clock_gettime(time.CLOCK_BOOTTIME) - now)
with open(log, "a") as f:
    f.write("%%s %%d T=%%.3f S=%%.3f %%s\\n" %% (name, os.getpid(), now, began, given))
if behaviour == "crash" or (behaviour == "crash-first" and runs == 0):
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.kill(os.getpid(), signal.SIGSEGV)
if behaviour == "fail-first" and runs == 0:
    sys.exit(3)
if behaviour == "exit":
    sys.exit(0)
while True:
    signal.pause()
"""


def life(behaviour, *options):
    """Registers an item that logs each start with the monotonic clock
    (T=seconds; S= when its process began, which a restart forks) and then behaves as `behaviour` says: "stay" runs until
    ended, "exit" exits 0, "crash" ends by SIGSEGV, "crash-first" and
    "fail-first" end by SIGSEGV or status 3 on their first run only."""
    def register(world, key):
        path = os.path.join(world.items, key)
        runners.write_file(path, LIFE_ITEM % {"python": sys.executable, "args": (
            key, world.log, path + ".runs", behaviour)}, 0o755)
        loginitems(world, "add", *options, path)
        return path
    return register


def login_began(world):
    """The monotonic second the login began for the kit (its first start's
    record in the runtime folder), or None."""
    try:
        with open(os.path.join(world.runtime, "loginwindow-start.started"), "rb") as f:
            data = f.read()
    except OSError:
        return None
    for entry in data.partition(b"\n")[2].split(b"\0"):
        if entry.startswith(b"begun "):
            return int(entry[len(b"begun "):]) / 1000
    return None


def times(starts, key="T"):
    return [float(env.get(key, "nan")) for _, env in starts]


def check_delay(world, seen, began, runner):
    at = times(seen)
    if at and at[0] < began + DELAY:
        return "started %.2f s after the login began, before its delay of %d s" % (
            at[0] - began, DELAY)
    return None


def check_after_tray(world, seen, began, runner):
    tray = times(world.starts().get(TRAY_LOG, []))
    at = times(seen)
    if not tray:
        return "the tray never appeared"
    if at and at[0] < tray[0]:
        return "started %.2f s before the tray appeared" % (tray[0] - at[0])
    if at and at[0] > tray[0] + 5:
        return "started %.1f s after the tray appeared: it did not see it" % (at[0] - tray[0])
    return None


def check_no_tray(world, seen, began, runner):
    at = times(seen)
    if at and at[0] - began > TRAY_BOUND + 2:
        return "started %.2f s after the login began, after its wait of at most %.0f s" % (
            at[0] - began, TRAY_BOUND)
    return None


def check_restart_gap(world, seen, began, runner):
    at = times(seen, "S")
    gaps = [after - before for before, after in zip(at, at[1:])]
    if gaps and min(gaps) < RESTART_GAP - 1:
        return "started again %.2f s after its previous start" % min(gaps)
    if gaps and min(gaps) < RESTART_GAP:
        # The kit counts the wait in whole seconds of the monotonic clock.
        world.notes.append("started again %.2f s after its previous start" % min(gaps))
    return None


def check_gave_up(world, seen, began, runner):
    check = check_restart_gap(world, seen, began, runner)
    if check:
        return check
    if not world.gave_up.get(os.path.join(world.items, "crash-loop")):
        return "loginitems list --json does not say gave_up: true"
    return None


def check_crashed_after_logout(world, seen, began, runner):
    if runner != "systemd" and not world.crashed:
        return "it was not running after the logout, so it could not crash then"
    return None


def check_still_running(world, seen, began, runner):
    why = world.second_why
    if runner != "systemd" and (why is None or "still running since" not in why):
        return "loginitems why at the second login does not say \"still running since\":\n%s" % why
    return None


LIFE_CASES = [
    Case("delay", "--delay 3: once, not before 3 s after the login began, not again later",
         life("stay", "--delay", str(DELAY)), "1 - 1 - - 1 1 1 1 - 1", session="life",
         check=check_delay),
    Case("tray-none", "--after-tray with no tray at all: once, when its wait of 30 s is over",
         life("stay", "--after-tray"), "1 - 1 - - 1 1 1 1 - 1", session="life",
         check=check_no_tray),
    Case("crash-once", "--keep-alive, SIGSEGV on its first run: started again once, 10 s on",
         life("crash-first", "--keep-alive"), "2 - 2 - - 2 2 2 2 - 2", session="life",
         check=check_restart_gap),
    Case("fail-once", "--keep-alive, status 3 on its first run: started again once, 10 s on",
         life("fail-first", "--keep-alive"), "2 - 2 - - 2 2 2 2 - 2", session="life",
         check=check_restart_gap),
    Case("exit0", "--keep-alive, exits 0: done, not started again",
         life("exit", "--keep-alive"), "1 - 1 - - 1 1 1 1 - 1", session="life"),
    Case("crash-loop", "--keep-alive, SIGSEGV at every run: 5 starts, then gave_up",
         life("crash", "--keep-alive"), "5 - 5 - - 5 5 5 5 - 5", session="life",
         check=check_gave_up),
    Case("logout", "--keep-alive, crashes after the login ended: not started again",
         life("stay", "--keep-alive"), "1 - 1 - - 1 1 1 1 - 1", session="life",
         check=check_crashed_after_logout),
    Case("second", "runs on after the logout: not started at the next login, why says so "
         "(systemd stops it at the logout: it starts again)",
         life("stay"), "1/0 - 1/1 - - 1/0 1/0 1/0 1/0 - 1/0", session="life",
         check=check_still_running),
    Case("tray-xembed", "--after-tray, an XEmbed tray (trayer) 3 s after the login: after it",
         life("stay", "--after-tray"), "1 - 1 - - 1 1 1 1 - 1", session="tray-xembed",
         check=check_after_tray),
    Case("tray-sni", "--after-tray, a StatusNotifierWatcher with a host 3 s after the login",
         life("stay", "--after-tray"), "1 - 1 - - 1 1 1 1 - 1", session="tray-sni",
         check=check_after_tray),
]


def tray_lines(world, session, tray_watcher):
    """The shell lines that make a tray appear DELAY s after the login began
    (the kit's record of its beginning), logging when it is there: the time
    logged is one before which it was not there."""
    record = '"$XDG_RUNTIME_DIR/loginwindow-start.started"'
    def now(plus):
        return "%s -c 'import time; print(\"%%.3f\" %% (time.monotonic() + %d))'" % (
            shlex.quote(sys.executable), plus)
    up = "printf '%s 0 T=%%s\\n' \"$t\" >> %s" % (TRAY_LOG, shlex.quote(world.log))
    wait = "until [ -e %s ]; do sleep 0.05; done; " % record
    if session == "tray-xembed":
        # trayer takes the selection after it has started.
        return wait + "sleep %d; t=$(%s); %s; exec trayer --edge top >/dev/null 2>&1" % (
            DELAY, now(0), up)
    # The watcher takes its name no sooner than DELAY s after it started,
    # and then says so.
    return wait + ("t=$(%s); %s %d | while read -r line; do "
                   "if [ \"$line\" = serving ]; then %s; fi; done") % (
        now(DELAY), shlex.quote(tray_watcher), DELAY * 1000, up)


class LifeLogin:
    """The wait of one life login: until each item has started as often as
    its row expects (or LIFE_BOUND s after the beginning), then a quiet
    moment for starts that should not come."""

    def __init__(self, runner, world, cases, paths, bound):
        self.runner, self.world, self.cases, self.paths = runner, world, cases, paths
        self.bound = bound

    def __call__(self, world, mark, process):
        begun = time.monotonic()
        began, asked = None, 0.0
        while True:
            time.sleep(0.2)
            now = time.monotonic()
            if process.poll() is not None:
                return "the session's script ended with status %s" % process.returncode
            if runners.SETTLE not in world.starts():
                if now - begun > self.runner.longest:
                    return "no settling within %.0f s (the runner started no entry)" % (
                        self.runner.longest)
                continue
            began = began or login_began(world)
            if began is None:
                if now - begun > self.runner.longest:
                    return "the kit's loginwindow-start never ran"
                continue
            seen = world.starts()
            done = all(len(seen.get(c.key, [])) >= c.expected(self.runner.name, 1)
                       for c in self.cases)
            loop = self.paths.get("crash-loop")
            if loop and not world.gave_up.get(loop):
                # Asked once its starts are all there, and then once a second.
                looped = len(seen.get("crash-loop", [])) >= [
                    c for c in self.cases if c.key == "crash-loop"][0].expected(
                        self.runner.name, 1)
                if looped and now >= asked + 1:
                    asked = now
                    listed = json.loads(loginitems(world, "list", "--json"))
                    world.gave_up = {r["path"]: r["gave_up"] for r in listed}
                done = done and world.gave_up.get(loop)
            if done or time.monotonic() > began + self.bound:
                break
        # Starts that must not come: a delay waited twice, a restart too many.
        time.sleep(DELAY + 1)
        return None


def logout(runner, world, holder, path):
    """Ends the login as the user does, then makes the item at `path`
    (kept alive) crash. Under systemd's user manager the session's target
    stops, with the units that are part of it; elsewhere the login's file
    in the runtime folder goes, as logind takes the whole folder at the
    last logout, while the item runs on."""
    if runner.name == "systemd":
        world.run(holder.enter() + ["systemctl", "--user", "stop", "graphical-session.target"])
    else:
        for name in os.listdir(world.runtime):
            if name.startswith("lumora-login"):
                os.unlink(os.path.join(world.runtime, name))
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and processes_running(path, starter=True):
        time.sleep(0.1)  # the supervisor ends once it hears of the login's end
    world.crashed = processes_running(path)
    for pid in world.crashed:
        os.kill(pid, signal.SIGSEGV)
    time.sleep(DELAY)  # a restart would come at once: the item ran for long


def processes_running(path, starter=False):
    """Host pids of the processes that run the item at `path` (or, with
    `starter`, the kit's start path holding it)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        is_starter = runners.command_of(int(entry)) == "loginwindow-start"[:15]
        if path.encode() in argv and is_starter == starter and not runners.zombie(int(entry)):
            found.append(int(entry))
    return found


def run_life_world(runner_class, stage, session, chosen, result, tray_watcher):
    """The life login (and the second login) of one runner, or its login
    with a tray."""
    runner = runner_class()
    if session in ("tray-xembed", "tray-sni"):
        runner.needs_display = True  # trayer needs one; the SNI host the bus around it
    begun = time.monotonic()
    world = holder = None
    try:
        world = runners.Scratch(stage, name="lumora-logins %s %s " % (runner.name, session))
        world.gave_up, world.second_why, world.notes, world.crashed = {}, None, [], []
        paths = prepare(world, chosen)
        if session != "life":
            world.around = tray_lines(world, session, tray_watcher)
        holder = runners.Holder()
        wait = LifeLogin(runner, world, chosen, paths, LIFE_BOUND if session == "life" else
                         TRAY_BOUND + 5)
        second = paths.get("second")
        trouble = runner.login(
            world, waiting=wait, holder=holder,
            settled=(lambda: logout(runner, world, holder, paths["logout"]))
            if "logout" in paths else None,
            spare=(lambda: processes_running(second)) if second else None)
        record_life_login(runner, world, chosen, 1, trouble, result)
        if second and runner.name not in result.broken:
            for case in chosen:
                if case.key != "second":
                    loginitems(world, "remove", paths[case.key])

            def ask_why():
                status, out, err = world.run(holder.enter() + [
                    os.path.join(world.kit, "loginitems"), "why", second])
                world.second_why = out if status == 0 else "status %d: %s%s" % (status, out, err)
            trouble = runner.login(world, holder=holder, settled=ask_why)
            record_life_login(runner, world, [c for c in chosen if c.key == "second"], 2,
                              trouble, result)
        for case in chosen:
            if case.check and (case.key, runner.name) in result.starts:
                problem = case.check(world, world.starts(1).get(case.key, []),
                                     login_began_of(world, 1), runner.name)
                if problem:
                    result.problem(case.key, runner.name, problem)
                for note in world.notes:
                    result.notes.append("%s under %s: %s" % (case.key, runner.name, note))
                world.notes = []
    except Exception as e:  # a world that breaks fails its cells, not the others
        result.notes.append("%s: %s: %s" % (runner.name, type(e).__name__, e))
        for case in chosen:
            result.problem(case.key, runner.name, "no result: %s" % e)
    finally:
        runner.close()
        if holder is not None:
            holder.close()
        if world is not None:
            if os.environ.get("AUTOSTART_LOGINS_KEEP"):
                world.end_helpers()
                print("kept", world.root)
            else:
                world.cleanup()
        with result.lock:
            result.notes += ["%s: %s" % (runner.name, n) for n in runner.notes]
            result.seconds[runner.name] = result.seconds.get(runner.name, 0) + \
                time.monotonic() - begun


def login_began_of(world, login):
    saved = world.runtime
    world.runtime = os.path.join(world.root, "runtime-%d" % login)
    try:
        return login_began(world) or float("nan")
    finally:
        world.runtime = saved


def record_life_login(runner, world, cases, login, trouble, result):
    seen = world.starts()
    if not seen.get(runners.SETTLE):
        result.broken.setdefault(runner.name, "it started none of the entries, not even the "
                                 "harness's own")
        return
    for case in cases:
        if trouble:
            result.problem(case.key, runner.name, "login %d: %s" % (login, trouble))
        got = seen.get(case.key, [])
        with result.lock:
            result.starts.setdefault((case.key, runner.name), []).append(len(got))
        for variable, value in case.env.items():
            if any(env.get(variable) != value for _, env in got):
                result.problem(case.key, runner.name, "login %d: a start without %s=%s"
                               % (login, variable, value))

CASES += LIFE_CASES
TRAY_WATCHER = None  # the program that plays a StatusNotifierWatcher with its host

# Cells the kit gets wrong, as (case, runner); "list" stands for `loginitems
# list`, "*" for the whole row. Take a pair out once the kit gets it right.
KNOWN_WRONG = set()


def known_wrong(case, column):
    return (case, column) in KNOWN_WRONG or (case, "*") in KNOWN_WRONG


class Result:
    def __init__(self):
        self.starts = {}     # (case, runner) -> [count per login]
        self.problems = {}   # (case, runner) -> [what differs]
        self.skipped = {}    # runner -> reason
        self.broken = {}     # runner -> why it does not work here (skipped too)
        self.notes = []
        self.seconds = {}    # runner -> seconds
        self.lock = threading.Lock()

    def problem(self, case, runner, text):
        with self.lock:
            self.problems.setdefault((case, runner), []).append(text)


def check_list(world, cases, paths, login, result, runner):
    """`loginitems list --json` of both lists against the cases' rows."""
    rows = json.loads(loginitems(world, "list", "--json"))
    if runners.is_root():
        rows += json.loads(loginitems(world, "--all-users", "list", "--json"))
    for case in cases:
        path = paths[case.key]
        mine = [r for r in rows if r["path"] == path]
        wanted = any((case.expected(c, login) or 0) > 0 for c in COLUMNS)
        if not mine:
            result.problem(case.key, "list", "%s, before login %d: not listed" % (runner, login))
        elif any(r["starts"] for r in mine) != wanted:
            result.problem(case.key, "list", "%s, before login %d: starts is %s (%s)" %
                           (runner, login, not wanted,
                            "; ".join(str(r["reason"] or r["entry"]) for r in mine)))


def why_problem(text, runner):
    """What is wrong with `loginitems why` of an item that started at this
    login, or None: the last login must tell of its start; under a systemd
    user manager an item started through its entry has its generated unit's
    state, under other runners what the desktop did is said not to be
    known."""
    if "  last login: " not in text:
        return "says nothing of the last login"
    last = text.split("  last login: ", 1)[1].split("\n", 1)[0]
    if last.startswith("not seen") or last.startswith("not recorded"):
        return "does not know the start"
    if "  desktop:    " in text:
        # The manager answers for every entry: with its unit's state, or
        # that it has no unit of it (an entry written after it read them).
        if runner == "systemd" and "desktop:    systemd: app-" not in text and \
                "to the user manager)" not in text:
            return "does not give the generated unit's state"
        if runner == "systemd" and "through its autostart entry" in last and \
                "desktop:    systemd: app-" not in text:
            return "does not give the state of the unit that started it"
        if runner != "systemd" and "is not known" not in text:
            return "claims to know what the desktop did"
    return None


def run_world(runner_class, stage, session, chosen, result, logins=2):
    """The logins of one scratch world under one runner: the rows of one
    session, registered, then logged in `logins` times."""
    if session in LIFE_SESSIONS:
        return run_life_world(runner_class, stage, session, chosen, result, TRAY_WATCHER)
    runner = runner_class()
    begun = time.monotonic()
    world = None
    try:
        world = runners.Scratch(stage, name="lumora-logins %s " % runner.name)
        paths = prepare(world, chosen)
        for login in range(1, logins + 1):
            if runner.name in result.broken:
                return
            if login > 1:
                for case in [c for c in chosen if c.between]:
                    case.between(world, paths[case.key])
            check_list(world, chosen, paths, login, result, runner.name)
            explained = {}

            def ask_why():
                # While the session runs, inside its namespaces: under
                # systemd, its user manager tells of each entry's unit.
                enter = []
                marked = runners.processes_marked(world.mark) if runners.namespaces() else []
                if marked and shutil.which("nsenter"):
                    enter = ["nsenter", "-t", str(min(marked)), "-m", "-n", "-p", "--"]
                for case in chosen:
                    if case.expected(runner.name, login) > 0:
                        # A manager busy with a login's starts may keep
                        # dropping connections for a while: asked again.
                        for _ in range(3):
                            status, out, err = world.run(
                                enter + [os.path.join(world.kit, "loginitems"), "why",
                                         paths[case.key]])
                            if "systemctl --user cannot tell" not in out:
                                break
                            time.sleep(0.5)
                        explained[case.key] = out if status == 0 else "status %d: %s%s" % (
                            status, out, err)
            trouble = runner.login(world, starter_from_script=(session == "script"),
                                   settled=ask_why)
            seen = world.starts()
            if not seen.get(runners.SETTLE):
                # Not even the harness's own entry started: the runner does
                # not work here, whatever the kit does.
                with open(os.path.join(world.runtime, "session.out"), "rb") as f:
                    tail = f.read().decode(errors="replace").strip().splitlines()[-5:]
                result.broken.setdefault(runner.name, "it started none of the entries, not even "
                                         "the harness's own; its output ended:\n    " +
                                         "\n    ".join(tail))
                return
            for case in chosen:
                if trouble:
                    result.problem(case.key, runner.name, "login %d: %s" % (login, trouble))
                got = seen.get(case.key, [])
                with result.lock:
                    result.starts.setdefault((case.key, runner.name), []).append(len(got))
                for variable, value in case.env.items():
                    if any(env.get(variable) != value for _, env in got):
                        result.problem(case.key, runner.name, "login %d: a start without %s=%s"
                                       % (login, variable, value))
                why = explained.get(case.key)
                if why is not None and got and not trouble:
                    problem = why_problem(why, runner.name)
                    if problem:
                        result.problem(case.key, runner.name, "login %d: loginitems why %s:\n%s"
                                       % (login, problem, why))
            if len(seen.get(runners.SETTLE, [])) != 1:
                result.notes.append("%s, login %d: the harness's entry started %d times" %
                                    (runner.name, login, len(seen.get(runners.SETTLE, []))))
    except Exception as e:  # a world that breaks fails its cells, not the others
        result.notes.append("%s: %s: %s" % (runner.name, type(e).__name__, e))
        for case in chosen:
            result.problem(case.key, runner.name, "no result: %s" % e)
    finally:
        runner.close()
        if world is not None:
            if os.environ.get("AUTOSTART_LOGINS_KEEP"):
                world.end_helpers()
                print("kept", world.root)
            else:
                world.cleanup()
        with result.lock:
            result.notes += ["%s: %s" % (runner.name, n) for n in runner.notes]
            result.seconds[runner.name] = result.seconds.get(runner.name, 0) + \
                time.monotonic() - begun


def verdicts(cases, result):
    """(failures, fixed, known): cells that differ from the table outside
    KNOWN_WRONG, known-wrong cells that came out right, and how the
    known-wrong cells differ."""
    failures, fixed, known_cells = [], [], []
    for case in cases:
        for column in COLUMNS + ["list"]:
            if column in result.skipped or (column != "list" and not case.runs_under(column)):
                continue
            problems = list(result.problems.get((case.key, column), []))
            if column != "list":
                got = result.starts.get((case.key, column))
                if got is None:
                    if not problems:
                        continue
                elif any(n != case.expected(column, i + 1) for i, n in enumerate(got)):
                    problems.append("starts %s, expected %s" %
                                    ("/".join(map(str, got)), case.cell(column)))
            known = known_wrong(case.key, column)
            if problems and not known:
                failures.append("%s under %s: %s" % (case.key, column, "; ".join(problems)))
            elif problems:
                known_cells.append("%s under %s: %s" % (case.key, column, "; ".join(problems)))
            elif (case.key, column) in KNOWN_WRONG and not problems and (
                    column == "list" or (case.key, column) in result.starts):
                fixed.append("%s under %s" % (case.key, column))
    return failures, fixed, known_cells


def print_table(cases, result):
    width = max(len(c.key) for c in cases) + 2
    print("Starts per login (first/second); * known wrong today, ! unexpected, "
          "- skipped; list: loginitems list agrees")
    print("".ljust(width) + "".join(c.rjust(10) for c in COLUMNS + ["list"]))
    for case in cases:
        line = case.key.ljust(width)
        for column in COLUMNS:
            got = result.starts.get((case.key, column))
            if column in result.skipped or got is None or not case.runs_under(column):
                cell = "-"
            else:
                cell = "/".join(map(str, got))
                wrong = any(n != case.expected(column, i + 1) for i, n in enumerate(got)) or \
                    (case.key, column) in result.problems
                if wrong:
                    cell += "*" if known_wrong(case.key, column) else "!"
            line += cell.rjust(10)
        listed = result.problems.get((case.key, "list"))
        cell = "ok" if not listed else ("no*" if known_wrong(case.key, "list") else "no!")
        print(line + cell.rjust(10))
    print()
    for case in cases:
        print("  %-*s %s (expected: %s)" % (width, case.key, case.reason,
                                          " ".join(case.cell(c) for c in COLUMNS)))


def install(cmake, build, stage):
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    done = subprocess.run([cmake, "--install", build, "--prefix", os.path.join(stage, "kit"),
                           "--component", "runtime"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(done.stdout.decode(errors="replace"))
    return done.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--runners", help="comma-separated runner names (default: all)")
    parser.add_argument("--cases", help="comma-separated case keys (default: all)")
    parser.add_argument("--serial", action="store_true", help="one world at a time")
    parser.add_argument("--tray-watcher", help="tests/support/tray_watcher, for the SNI tray row")
    parser.add_argument("action", nargs="?")
    args = parser.parse_args()
    stage = os.path.abspath(args.stage)
    if args.action == "install":
        return install(args.cmake, args.build, stage)

    kit = os.path.join(stage, "kit")
    chosen = [r for r in runners.RUNNERS
              if not args.runners or r.name in args.runners.split(",")]
    cases = [c for c in CASES if not args.cases or c.key in args.cases.split(",")]
    result = Result()
    if not runners.is_root():
        for case in [c for c in cases if c.needs_root]:
            print("skipped case %s: needs root (the all-users list)" % case.key)
        cases = [c for c in cases if not c.needs_root]
    if not runners.namespaces() or not shutil.which("nsenter"):
        for case in [c for c in cases if c.session in LIFE_SESSIONS]:
            print("skipped case %s: needs root and namespaces that outlive a login "
                  "(unshare, nsenter)" % case.key)
        cases = [c for c in cases if c.session not in LIFE_SESSIONS]
    missing = {"tray-xembed": None if shutil.which("trayer") else "trayer is not installed",
               "tray-sni": None if args.tray_watcher else "no --tray-watcher given"}
    for case in [c for c in cases if missing.get(c.session)]:
        print("skipped case %s: %s" % (case.key, missing[case.session]))
    cases = [c for c in cases if not missing.get(c.session)]
    global TRAY_WATCHER
    TRAY_WATCHER = args.tray_watcher and os.path.abspath(args.tray_watcher)
    begun = time.monotonic()
    # One job per runner and world, the slowest runners first so that the
    # others fill the time beside them; four at a time, as most of a login
    # is waiting, but each display session wants a core while it starts.
    sessions = []
    for case in cases:
        if case.session not in sessions:
            sessions.append(case.session)
    jobs = []
    for runner in sorted(chosen, key=lambda r: -r.typical):
        reason = runner().unavailable()
        if reason is not None:
            result.skipped[runner.name] = reason
            continue
        for session in sessions:
            rows = [c for c in cases if c.session == session and c.runs_under(runner.name)]
            if not rows:
                continue
            jobs.append(threading.Thread(target=run_world,
                                         args=(runner, kit, session, rows, result)))
    running = []
    for job in jobs:
        while len([t for t in running if t.is_alive()]) >= (1 if args.serial else 4):
            time.sleep(0.1)
        job.start()
        running.append(job)
    for job in jobs:
        job.join()
    elapsed = time.monotonic() - begun
    result.skipped.update(result.broken)

    print_table(cases, result)
    print()
    for name in COLUMNS:
        if name in result.skipped:
            print("runner %s skipped: %s" % (name, result.skipped[name]))
        elif name in LIFE_SKIPPED and any(c.session in LIFE_SESSIONS for c in cases):
            print("runner %s: no life rows: %s" % (name, LIFE_SKIPPED[name]))
        elif name in result.seconds:
            print("runner %s: %.1f s of logins" % (name, result.seconds[name]))
    for note in result.notes:
        print("note:", note)
    failures, fixed, known_cells = verdicts(cases, result)
    for line in known_cells:
        print("known wrong:", line)
    for line in fixed:
        print("now right (take it out of KNOWN_WRONG):", line)
    for line in failures:
        print("FAILED:", line)
    print("%d runners, %d cases, %.1f s" % (len(chosen), len(cases), elapsed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
