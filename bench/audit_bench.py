#!/usr/bin/env python3
"""Whole-process benchmark of `loginitems audit --json` (run by scripts/bench).

`audit_bench.py --prefix P [--runs N] [--scratch FOLDER]`: P is an
installation of the kit. A scratch home, with every XDG variable pointed
into the scratch folder, holds 200 autostart entries: 100 of the user's
($XDG_CONFIG_HOME/autostart) and 100 of the system's, split over two
$XDG_CONFIG_DIRS folders, 20 of the user's hiding a system entry of the
same name; and 20 user units ($XDG_CONFIG_HOME/systemd/user), 10 of them
enabled by a link in default.target.wants. One audit is `loginitems audit
--json` over that home (the machine's own /etc/systemd/user and
/usr/lib/systemd/user, and dpkg's database when a file outside the home is
found, are read as at any audit). Side by side in the same loop, the plain
read: `cat` of the same 220 files to /dev/null, one process that opens and
reads each of them once (the floor: no audit can read less).

Prints the mean and standard deviation of each, the filesystem type of the
scratch folder and the ratio of the means, and checks the target: the audit
takes at most 2 times the plain read. Exits 1 when it does not.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ENTRIES_USER = 100
ENTRIES_SYSTEM = 100
SHADOWED = 20
UNITS = 20
WANTED = 10
TARGET = 2.0


def filesystem_type(folder):
    done = subprocess.run(["df", "--output=fstype", folder], capture_output=True, text=True)
    return (done.stdout.split()[-1:] or ["unknown"])[0]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def entry(name, command):
    return ("[Desktop Entry]\nType=Application\nName=%s\nComment=an entry of the benchmark\n"
            "Exec=%s --from-autostart\nX-GNOME-Autostart-enabled=true\n" % (name, command))


def unit(name, command):
    return ("[Unit]\nDescription=%s\nPartOf=graphical-session.target\n\n[Service]\n"
            "ExecStart=%s --unit\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n"
            % (name, command))


def make_home(scratch):
    """The scratch home; returns its environment and every file it holds."""
    home = os.path.join(scratch, "home")
    config = os.path.join(home, ".config")
    systems = [os.path.join(scratch, "system", "xdg-%d" % i) for i in range(2)]
    command = write(os.path.join(scratch, "bin", "agent"), "#!/bin/sh\n")
    os.chmod(command, 0o755)
    files = []
    for i in range(ENTRIES_SYSTEM):
        folder = systems[i % len(systems)]
        files.append(write(os.path.join(folder, "autostart", "system-%03d.desktop" % i),
                           entry("system %d" % i, command)))
    for i in range(ENTRIES_USER):
        # The first ones hide a system entry of the same name.
        name = "system-%03d.desktop" % i if i < SHADOWED else "user-%03d.desktop" % i
        files.append(write(os.path.join(config, "autostart", name), entry("user %d" % i, command)))
    units = os.path.join(config, "systemd", "user")
    for i in range(UNITS):
        name = "agent-%02d.service" % i
        files.append(write(os.path.join(units, name), unit(name, command)))
        if i < WANTED:
            wants = os.path.join(units, "default.target.wants")
            os.makedirs(wants, exist_ok=True)
            os.symlink("../" + name, os.path.join(wants, name))
    runtime = os.path.join(scratch, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
               XDG_CONFIG_DIRS=":".join(systems),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_DATA_DIRS=os.path.join(scratch, "share"),
               XDG_STATE_HOME=os.path.join(home, ".local", "state"),
               XDG_RUNTIME_DIR=runtime, XDG_CURRENT_DESKTOP="GNOME",
               PATH=os.path.join(scratch, "bin") + ":/usr/bin:/bin")
    return env, files


def timed(command, env, statuses=(0,)):
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode not in statuses:
        sys.exit("%s failed with status %d" % (command[0], done.returncode))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()
    cat = shutil.which("cat")
    if cat is None:
        sys.exit("no cat to read the files with")

    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-audit-bench-", dir=args.scratch))
    try:
        env, files = make_home(scratch)
        audit = [os.path.join(os.path.abspath(args.prefix), "loginitems"), "audit", "--json"]
        plain = [cat] + files
        # The audit must see every entry and unit it is timed on: the user's
        # 100, the 80 system entries no user entry hides, the 10 wanted units.
        listed = subprocess.run(audit, env=env, capture_output=True, text=True).stdout
        seen = listed.count('"source": "autostart"')
        wanted = sum('"name": "agent-%02d.service"' % i in listed for i in range(WANTED))
        if seen != ENTRIES_USER + ENTRIES_SYSTEM - SHADOWED or wanted != WANTED:
            sys.exit("the audit listed %d entries and %d units, not %d and %d" %
                     (seen, wanted, ENTRIES_USER + ENTRIES_SYSTEM - SHADOWED, WANTED))
        # One untimed run of each first: caches warm.
        timed(audit, env, (0, 4))
        timed(plain, env)
        kit, baseline = [], []
        for _ in range(args.runs):
            # 4: something starts that no package wrote, which is so here.
            kit.append(timed(audit, env, (0, 4)))
            baseline.append(timed(plain, env))
        fs = filesystem_type(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def figure(times):
        return "%.2f ± %.2f ms (median %.2f)" % (1000 * statistics.mean(times),
                                                  1000 * statistics.stdev(times),
                                                  1000 * statistics.median(times))

    ratio = statistics.mean(kit) / statistics.mean(baseline)
    print("audit of %d autostart entries and %d units on %s, %d runs each: loginitems audit "
          "--json %s, plain read (cat of the %d files) %s" %
          (ENTRIES_USER + ENTRIES_SYSTEM, UNITS, fs, args.runs, figure(kit), len(files),
           figure(baseline)))
    print("audit / plain read: %.2fx (target at most %.1fx)" % (ratio, TARGET))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
