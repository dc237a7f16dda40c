#!/usr/bin/env python3
"""Whole-login benchmark of 100 login items (run by scripts/bench).

`login_bench.py --prefix P [--runs N] [--scratch FOLDER]`: P is an
installation of the kit. 100 items, each a tiny script that appends one line
to a log, are registered with the kit's own `loginitems add`, so the list and
the entries are whatever the installed kit publishes. One kit login is
`dex -a` over the user's autostart folder ($XDG_CONFIG_HOME/autostart) and
the folder of the kit's own entry (loginwindow-start), timed from the start
of dex until the log holds 100 lines. Side by side in the same loop, the
plain login: `dex -a` over 100 plain entries whose Exec runs the same
scripts directly. Every login is a new session (a fresh XDG_RUNTIME_DIR).
After each login, untimed, every process it left is waited for (this
process is their subreaper) and the log must hold exactly 100 lines: an item
started twice or not at all fails the benchmark.

Prints each login's mean and standard deviation, the filesystem type of the
scratch folder and the ratio of the means, and checks the target: the kit's
login takes at most 1.3 times the plain one. Exits 1 when it does not.
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ITEMS = 100
TARGET = 1.3
PR_SET_CHILD_SUBREAPER = 36


def filesystem_type(folder):
    done = subprocess.run(["df", "--output=fstype", folder], capture_output=True, text=True)
    return (done.stdout.split()[-1:] or ["unknown"])[0]


def become_subreaper():
    """Orphans of the logins (dex exits before its children) become this
    process's children, so that each login can be waited out."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("prctl(PR_SET_CHILD_SUBREAPER) failed: %s" % os.strerror(ctypes.get_errno()))


def reap_everything():
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def lines_in(log):
    try:
        with open(log, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def login_times(command, env, log, timeout=20.0):
    """Runs one login; returns the seconds until the log holds ITEMS lines,
    and until every process of the login has exited."""
    with open(log, "wb"):
        pass
    env = dict(env, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="run-", dir=env["LUMORA_BENCH_RUN"]))
    start = time.perf_counter()
    subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    # Each line is the same few bytes: the size tells the count.
    want = ITEMS * 4
    while True:
        if os.stat(log).st_size >= want:
            elapsed = time.perf_counter() - start
            break
        if time.perf_counter() - start > timeout:
            reap_everything()
            sys.exit("%s: only %d of %d items started within %ds" %
                     (command[0], lines_in(log), ITEMS, timeout))
        time.sleep(0.0005)
    reap_everything()
    done = time.perf_counter() - start
    count = lines_in(log)
    if count != ITEMS:
        sys.exit("%s: %d starts for %d items" % (" ".join(command), count, ITEMS))
    shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
    return elapsed, done


def login(command, env, log, timeout=20.0):
    """Runs one login; returns the seconds until the log holds ITEMS lines."""
    return login_times(command, env, log, timeout)[0]


def prepare(scratch, prefix):
    """ITEMS items registered with the kit in a home under `scratch`, and as
    many plain entries; returns the environment, the log, the kit's login
    and the plain login."""
    dex = shutil.which("dex")
    config = os.path.join(scratch, "config")
    runs = os.path.join(scratch, "run")
    items = os.path.join(scratch, "items")
    plain = os.path.join(scratch, "plain")
    for folder in (config, runs, items, plain):
        os.makedirs(folder, mode=0o700)
    log = os.path.join(scratch, "started.log")
    env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=config,
               XDG_CONFIG_DIRS=os.path.join(scratch, "system"), LUMORA_BENCH_RUN=runs)
    for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
        env.pop(variable, None)

    loginitems = os.path.join(prefix, "loginitems")
    kit_entries = os.path.join(prefix, "etc", "xdg", "autostart")
    if not os.path.exists(os.path.join(kit_entries, "loginwindow-start.desktop")):
        sys.exit("no loginwindow-start.desktop in %s" % kit_entries)
    for i in range(ITEMS):
        script = os.path.join(items, "item-%03d" % i)
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%03d\\n' %d >> '%s'\n" % (i, log))
        os.chmod(script, 0o755)
        subprocess.run([loginitems, "add", script], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(plain, "item-%03d.desktop" % i), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=item-%03d\nExec=%s\n" %
                    (i, script))

    kit_login = [dex, "-a", "-s", os.path.join(config, "autostart") + ":" + kit_entries]
    plain_login = [dex, "-a", "-s", plain]
    return env, log, kit_login, plain_login


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()
    dex = shutil.which("dex")
    if dex is None:
        print("login of 100 items: skipped, dex is not installed")
        return 0
    become_subreaper()

    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-login-bench-", dir=args.scratch))
    prefix = os.path.abspath(args.prefix)
    try:
        env, log, kit_login, plain_login = prepare(scratch, prefix)
        # One untimed login of each first: caches warm, and the kit's first
        # login may settle what registering left.
        login(kit_login, env, log)
        login(plain_login, env, log)
        kit, baseline = [], []
        for _ in range(args.runs):
            kit.append(login(kit_login, env, log))
            baseline.append(login(plain_login, env, log))
        fs = filesystem_type(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def figure(times):
        return "%.1f ± %.1f ms" % (1000 * statistics.mean(times), 1000 * statistics.stdev(times))

    ratio = statistics.mean(kit) / statistics.mean(baseline)
    print("login of %d items on %s, %d runs each: kit (dex over the kit's entries and its own) "
          "%s, plain (dex over %d plain entries) %s" %
          (ITEMS, fs, args.runs, figure(kit), ITEMS, figure(baseline)))
    print("kit / plain login: %.2fx (target at most %.1fx)" % (ratio, TARGET))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
