#!/usr/bin/env python3
"""Whole-process benchmark of a registration that publishes its autostart entry
(run by scripts/bench).

`autostart_bench.py --prefix P --baseline PROGRAM [--runs N]`: P is an
installation of the kit. The current user's list holds nine other items
(real executables, each with its published entry). One cycle is
LumoraBootLoader (the daemon is added: the list and the daemon's entry are
written, the record of the entries updated) then LumoraBootUnloader (the
list is written, the entry removed). Side by side in the same loop, the same
cycle by PROGRAM (bench/plain_login_item_writer.cpp): a plain write of the
list and of one desktop entry, then of the list and the entry's removal,
each an exec and an fsync'd write and rename (the floor: the least any
design must do). Prints the mean and standard deviation of each, the
filesystem type of the scratch folder (the floor means something only on a
disk filesystem such as ext4, not on tmpfs) and the ratio of the means, and
checks that the kit's cycle takes at most 1.5 times the floor. Exits 1 when
it does not.
"""

import argparse
import os
import plistlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KEY = "AutoLaunchedApplicationDictionary"
LOADER = "LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader"
UNLOADER = "LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader"


def timed(command, env):
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed with status %d" % (command[0], done.returncode))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--baseline", required=True, help="plain_login_item_writer")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()

    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-autostart-bench-", dir=args.scratch))
    fs = (subprocess.run(["df", "--output=fstype", scratch], capture_output=True,
                         text=True).stdout.split()[-1:] or ["unknown"])[0]
    try:
        prefix = os.path.join(scratch, "kit")
        shutil.copytree(args.prefix, prefix, symlinks=True)
        daemon = os.path.join(prefix, "LumoraDaemon")
        others = [os.path.join(scratch, "items", "Item %d" % i) for i in range(9)]
        os.makedirs(os.path.join(scratch, "items"))
        for program in [daemon] + others:
            with open(program, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(program, 0o755)
        config = os.path.join(scratch, "config")
        prefs = os.path.join(config, "Preferences", "loginwindow.plist")
        os.makedirs(os.path.dirname(prefs), mode=0o700)
        env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=config,
                   XDG_CONFIG_DIRS=os.path.join(scratch, "system"))
        with open(prefs, "wb") as f:
            plistlib.dump({KEY: [{"Path": p, "Hide": False} for p in others]}, f)
        # The first cycle publishes the nine other items; it is not timed.
        timed([os.path.join(prefix, LOADER)], env)
        timed([os.path.join(prefix, UNLOADER)], env)
        autostart = os.path.join(config, "autostart")
        if len(os.listdir(autostart)) != 9:
            sys.exit("expected the nine other items' entries, found %s" % os.listdir(autostart))

        # The baseline's files: the same sizes as the kit's.
        plain = os.path.join(scratch, "plain")
        os.makedirs(os.path.join(plain, "autostart"))
        with open(prefs, "rb") as f:
            nine = f.read()
        timed([os.path.join(prefix, LOADER)], env)
        with open(prefs, "rb") as f:
            ten = f.read()
        entry = [n for n in os.listdir(autostart) if "LumoraDaemon" in n][0]
        with open(os.path.join(autostart, entry), "rb") as f:
            entry_bytes = f.read()
        timed([os.path.join(prefix, UNLOADER)], env)
        sources = {}
        for name, data in (("ten", ten), ("nine", nine), ("entry", entry_bytes)):
            sources[name] = os.path.join(scratch, name)
            with open(sources[name], "wb") as f:
                f.write(data)
        plain_list = os.path.join(plain, "loginwindow.plist")
        plain_entry = os.path.join(plain, "autostart", entry)
        register = [args.baseline, "register", plain_list, sources["ten"], plain_entry,
                    sources["entry"]]
        unregister = [args.baseline, "unregister", plain_list, sources["nine"], plain_entry]

        kit, baseline = [], []
        for _ in range(args.runs):
            kit.append(timed([os.path.join(prefix, LOADER)], env) +
                       timed([os.path.join(prefix, UNLOADER)], env))
            baseline.append(timed(register, env) + timed(unregister, env))
        with open(prefs, "rb") as f:
            if [e["Path"] for e in plistlib.load(f)[KEY]] != others:
                sys.exit("the kit left an unexpected list")
        if len(os.listdir(autostart)) != 9:
            sys.exit("the kit left unexpected entries: %s" % os.listdir(autostart))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def figure(times):
        return "%.2f ± %.2f ms (median %.2f)" % (1000 * statistics.mean(times),
                                                  1000 * statistics.stdev(times),
                                                  1000 * statistics.median(times))

    ratio = statistics.mean(kit) / statistics.mean(baseline)
    print("register + unregister, 10 items, on %s, %d runs each: kit %s, floor (exec and "
          "fsync'd writes of the list and one entry) %s" %
          (fs, args.runs, figure(kit), figure(baseline)))
    print("kit / floor: %.2fx (target at most 1.5x)" % ratio)
    return 0 if ratio <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
