#!/usr/bin/env python3
"""Whole-process benchmark of one item's start through its autostart entry
(run by scripts/bench).

`item_start_bench.py --prefix P [--runs N] [--scratch FOLDER]`: P is an
installation of the kit. Two users' lists are made side by side, one of 10
items and one of 1,000 (tiny scripts; the lists written whole, then the
entries published by the kit's own `loginitems add` of the first item). One
start is `loginwindow-start --item ID` of the first item, as a runner runs
its entry, in a new login (a fresh XDG_RUNTIME_DIR), timed from its spawn
until the item has run and ended (the start becomes the item, so this is
its exit). Runs of the two lists alternate in one loop. Prints each mean and
standard deviation and their ratio, and checks the target: a start with
1,000 items listed takes at most 1.5 times one with 10. Exits 1 when it does
not.
"""

import argparse
import glob
import os
import plistlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KEY = "AutoLaunchedApplicationDictionary"
TARGET = 1.5
SIZES = (10, 1000)


def make_user(scratch, prefix, count):
    home = os.path.join(scratch, "home-%d" % count)
    items = os.path.join(home, "items")
    config = os.path.join(home, "config")
    os.makedirs(items, mode=0o700)
    os.makedirs(os.path.join(config, "Preferences"), mode=0o700)
    paths = []
    for i in range(count):
        path = os.path.join(items, "item-%04d" % i)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
        paths.append(path)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
               XDG_CONFIG_DIRS=os.path.join(home, "system"),
               XDG_STATE_HOME=os.path.join(home, "state"))
    for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_ID",
                     "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
        env.pop(variable, None)
    with open(os.path.join(config, "Preferences", "loginwindow.plist"), "wb") as f:
        plistlib.dump({KEY: [{"Path": p, "Hide": False} for p in paths[1:]]}, f)
    subprocess.run([os.path.join(prefix, "loginitems"), "add", paths[0]], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    entry = None
    for name in glob.glob(os.path.join(config, "autostart", "*.desktop")):
        with open(name) as f:
            text = f.read()
        if "item-0000" in os.path.basename(name):
            entry = re.search(r"--item (\S+)", text).group(1)
    if entry is None:
        sys.exit("no published entry for the first of %d items" % count)
    env["LUMORA_BENCH_RUN"] = os.path.join(home, "run")
    os.makedirs(env["LUMORA_BENCH_RUN"], mode=0o700)
    return env, entry


def start(starter, env, entry):
    env = dict(env, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="run-", dir=env["LUMORA_BENCH_RUN"]))
    begin = time.perf_counter()
    done = subprocess.run([starter, "--item", entry], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - begin
    if done.returncode != 0 or b"starting " not in done.stderr:
        sys.exit("the start did not start its item: %s" % done.stderr.decode(errors="replace"))
    shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    starter = os.path.join(prefix, "libexec", "loginwindow-start")
    if not os.access(starter, os.X_OK):
        sys.exit("no loginwindow-start in %s/libexec" % prefix)
    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-item-start-bench-", dir=args.scratch))
    try:
        users = {count: make_user(scratch, prefix, count) for count in SIZES}
        times = {count: [] for count in SIZES}
        for count in SIZES:  # caches warm, untimed
            start(starter, *users[count])
        for _ in range(args.runs):
            for count in SIZES:
                times[count].append(start(starter, *users[count]))
        fs = (subprocess.run(["df", "--output=fstype", scratch], capture_output=True,
                             text=True).stdout.split()[-1:] or ["unknown"])[0]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def figure(values):
        return "%.2f ± %.2f ms" % (1000 * statistics.mean(values), 1000 * statistics.stdev(values))

    small, large = SIZES
    ratio = statistics.mean(times[large]) / statistics.mean(times[small])
    print("one start through its entry on %s, %d runs each: %d items listed %s, %d items listed %s"
          % (fs, args.runs, small, figure(times[small]), large, figure(times[large])))
    print("%d / %d items listed: %.2fx (target at most %.1fx)" % (large, small, ratio, TARGET))
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
