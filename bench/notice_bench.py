#!/usr/bin/env python3
"""Whole-login benchmark of the notice of what is new at login (run by
scripts/bench).

`notice_bench.py --prefix P [--runs N] [--scratch FOLDER]`: P is an
installation of the kit. The 100 items of bench/login_bench.py are
registered with `loginitems add`, and one kit login is `dex -a` over their
entries and the kit's own, as there. Nothing is new: the first, untimed
login records what starts, and nothing changes after it. Side by side in
the same loop, untimed between them, `loginitems notices on` before one
login and `loginitems notices off` before the other. Each login is timed
twice: until the log holds 100 lines (what the user waits for), and until
every process of the login has exited (the notice's own process, which
audits the next login after the items are started, included). With notices
off the login still audits and records what starts (`loginitems audit
--new` lists it all the same): what is timed is what the notice itself adds.

Prints the mean and standard deviation of each, the filesystem type of the
scratch folder and the ratios of the means, and checks the target: with the
notice on, each takes at most 5% more than with it off. Exits 1 when one
does not.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import login_bench  # noqa: E402

TARGET = 1.05


def notices(prefix, env, setting):
    subprocess.run([os.path.join(prefix, "loginitems"), "notices", setting], env=env,
                   check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="an installation of the kit")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--scratch", default=None, help="where to work (default: the temporary folder)")
    args = parser.parse_args()
    if shutil.which("dex") is None:
        print("notice at a login of 100 items: skipped, dex is not installed")
        return 0
    login_bench.become_subreaper()

    scratch = os.path.abspath(tempfile.mkdtemp(prefix="lumora-notice-bench-", dir=args.scratch))
    prefix = os.path.abspath(args.prefix)
    try:
        env, log, kit_login, _ = login_bench.prepare(scratch, prefix)
        # The first login records what starts; the second must find nothing
        # new, or the notice would be timed telling of something.
        notices(prefix, env, "on")
        login_bench.login(kit_login, env, log)
        login_bench.login(kit_login, env, log)
        fresh = subprocess.run([os.path.join(prefix, "loginitems"), "audit", "--new", "--json"],
                               env=env, capture_output=True, text=True)
        if fresh.returncode != 0 or fresh.stdout != "[]\n":
            sys.exit("the login found something new: %s%s" % (fresh.stdout, fresh.stderr))
        on, off = [], []
        for _ in range(args.runs):
            notices(prefix, env, "on")
            on.append(login_bench.login_times(kit_login, env, log))
            notices(prefix, env, "off")
            off.append(login_bench.login_times(kit_login, env, log))
        fs = login_bench.filesystem_type(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def figure(times):
        return "%.1f ± %.1f ms" % (1000 * statistics.mean(times), 1000 * statistics.stdev(times))

    status = 0
    for index, what in ((0, "until 100 items started"), (1, "until every process exited")):
        with_notice = [times[index] for times in on]
        without = [times[index] for times in off]
        ratio = statistics.mean(with_notice) / statistics.mean(without)
        print("login of %d items on %s, nothing new, %s, %d runs each: notice on %s, "
              "notices off %s" % (login_bench.ITEMS, fs, what, args.runs, figure(with_notice),
                                  figure(without)))
        print("notice on / off, %s: %.2fx (target at most %.2fx)" % (what, ratio, TARGET))
        if ratio > TARGET:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
