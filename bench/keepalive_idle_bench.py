#!/usr/bin/env python3
"""Benchmark of the kit's processes while keep-alive items run and nothing
happens (run by scripts/bench).

`keepalive_idle_bench.py --prefix P [--seconds S] [--scratch FOLDER]`: P is
an installation of the kit. 20 items with keep-alive (scripts that sleep) are
registered with the kit's own `loginitems add --keep-alive` and started as a
runner starts their entries (`loginwindow-start --item ID`), in one login.
Once every item runs, the kit's processes of that login (everything the
starts left behind that is not an item) are watched for S seconds (default
60): how often each woke (its voluntary and involuntary context switches,
/proc/PID/status) and how much private memory they hold in all
(Private_Clean + Private_Dirty of /proc/PID/smaps_rollup). Targets: no wake
at all, and at most 2 MiB of private memory in all. Exits 1 when one is
missed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ITEMS = 20
MEMORY_TARGET = 2 * 1024 * 1024


def children_of(pid):
    found = []
    for task in glob.glob("/proc/%d/task/*/children" % pid):
        try:
            with open(task) as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    seen, todo = [], [pid]
    while todo:
        p = todo.pop()
        for child in children_of(p):
            seen.append(child)
            todo.append(child)
    return seen


def switches(pid):
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def private_bytes(pid):
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1]) * 1024
    return total


def executable(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    starter = os.path.join(prefix, "libexec", "loginwindow-start")
    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-keepalive-bench-", dir=args.scratch))
    # The starts are this process's children, and so are their orphans.
    import ctypes
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    processes = []
    try:
        items = os.path.join(scratch, "items")
        run = os.path.join(scratch, "run")
        os.makedirs(items, mode=0o700)
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                   XDG_CONFIG_DIRS=os.path.join(scratch, "system"),
                   XDG_STATE_HOME=os.path.join(scratch, "state"), XDG_RUNTIME_DIR=run,
                   XDG_SESSION_ID="bench")
        for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
                         "DISPLAY", "INVOCATION_ID"):
            env.pop(variable, None)
        paths = []
        for i in range(ITEMS):
            path = os.path.join(items, "item-%02d" % i)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexec sleep 100000\n")
            os.chmod(path, 0o755)
            subprocess.run([os.path.join(prefix, "loginitems"), "add", "--keep-alive", path],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            paths.append(path)
        ids = []
        for name in sorted(glob.glob(os.path.join(env["XDG_CONFIG_HOME"], "autostart", "*.desktop"))):
            with open(name) as f:
                ids.append(re.search(r"--item (\S+)", f.read()).group(1))
        if len(ids) != ITEMS:
            sys.exit("expected %d entries, found %d" % (ITEMS, len(ids)))
        for entry in ids:
            processes.append(subprocess.Popen([starter, "--item", entry], env=env,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        # Every item runs once its sleep is there.
        deadline = time.time() + 30
        while True:
            tree = descendants(os.getpid())
            sleeping = [p for p in tree if executable(p).endswith("/sleep")]
            if len(sleeping) == ITEMS:
                break
            if time.time() > deadline:
                sys.exit("only %d of %d items run" % (len(sleeping), ITEMS))
            time.sleep(0.1)
        time.sleep(6)  # the first seconds' watchers have ended
        # Starts that handed their item over have ended: reaped, they are
        # not the kit's processes any more.
        for process in processes:
            process.poll()
        kit = [p for p in descendants(os.getpid())
               if not executable(p).endswith(("/sleep", "/sh", "/dash", "/bash"))]
        before = {p: switches(p) for p in kit}
        time.sleep(args.seconds)
        wakes = {p: switches(p) - before[p] for p in kit}
        memory = sum(private_bytes(p) for p in kit)
    finally:
        for p in descendants(os.getpid()):
            try:
                os.kill(p, 9)
            except OSError:
                pass
        for p in processes:
            p.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    woke = sum(wakes.values())
    print("%d keep-alive items idle for %d s: %d processes of the kit, %d wakes in all, "
          "%.2f MiB of private memory in all" %
          (ITEMS, args.seconds, len(kit), woke, memory / 1048576.0))
    print("targets: 0 wakes (%s), at most 2 MiB (%s)" %
          ("met" if woke == 0 else "missed", "met" if memory <= MEMORY_TARGET else "missed"))
    return 0 if woke == 0 and memory <= MEMORY_TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
