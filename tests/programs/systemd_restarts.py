"""Keep-alive items under a real `systemd --user`: the unit systemd's
autostart generator makes of an item's entry restarts it when it crashes,
through the drop-in the kit writes beside the entry, and the kit's start
path lets that restart through its record of the login. An item that
finishes is not started again, nor is one whose keep-alive was taken away.

Needs root and namespaces of its own (as the logins of autostart_logins.py);
skipped with the reason printed otherwise, or when the user manager here
runs its units outside a user manager's cgroup (then no start can tell the
unit it runs in).
"""

import argparse
import glob
import os
import select
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autostart_runners as runners  # noqa: E402

# The longest wait for systemd's restart: RestartSec=10, on a busy machine.
RESTART_BOUND = 45.0


class LoginManager(runners.SystemdUserManager):
    """The user manager where a login has it: in a cgroup user@UID.service
    (here a scratch one, removed after the login), so that a unit's
    processes can tell which unit they run in."""

    def __init__(self):
        super().__init__()
        # systemd's own hierarchy: the named one beside the controllers, or
        # the unified one.
        top = "/sys/fs/cgroup/systemd"
        if not os.path.isdir(top):
            top = "/sys/fs/cgroup"
        self.cgroup = "%s/lumora-restarts-%d.slice" % (top, os.getpid())

    def session_lines(self, scratch):
        manager = shlex.quote("%s/user@%d.service" % (self.cgroup, os.geteuid()))
        return ["{ mkdir -p %s && echo $BASHPID > %s/cgroup.procs; } 2>/dev/null || true"
                % (manager, manager)] + super().session_lines(scratch)

    def remove_cgroup(self):
        for folder, _, _ in sorted(os.walk(self.cgroup), key=lambda w: -len(w[0])):
            try:
                os.rmdir(folder)
            except OSError:
                pass


def loginitems(scratch, *args):
    status, out, err = scratch.run([os.path.join(scratch.kit, "loginitems"), *args])
    if status != 0:
        raise AssertionError("loginitems %s: status %d: %s%s" % (" ".join(args), status, out, err))
    return out


def item(scratch, name, first_run):
    """An item that tells each start on the fifo `name`.fifo (and the log),
    then on its first start runs `first_run`, later sleeps."""
    fifo = os.path.join(scratch.root, name + ".fifo")
    os.mkfifo(fifo, 0o600)
    # Open for reading and writing: the item's writes never block, and each
    # arrives as an event.
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    flag = os.path.join(scratch.root, name + ".ran")
    cgroup = os.path.join(scratch.root, name + ".cgroup")
    path = os.path.join(scratch.items, name)
    runners.write_file(path,
                       "#!/bin/sh\n"
                       "printf '%%s %%s\\n' %s \"$$\" >> %s\n"
                       "cat /proc/self/cgroup > %s\n"
                       "printf 'x' > %s\n"
                       "if [ ! -e %s ]; then : > %s; %s; fi\n"
                       "exec sleep 300\n"
                       % (name, shlex.quote(scratch.log), shlex.quote(cgroup), shlex.quote(fifo),
                          shlex.quote(flag), shlex.quote(flag), first_run), 0o755)
    return path, fd, cgroup


def starts_within(fd, count, bound):
    """Waits (on the fifo) until `count` starts were told, at most `bound` s;
    returns how many were."""
    seen = 0
    while seen < count:
        ready, _, _ = select.select([fd], [], [], bound)
        if not ready:
            break
        try:
            seen += len(os.read(fd, 64))
        except BlockingIOError:
            pass
    return seen


def one_login(scratch, name, first_run, keep_alive, expected):
    """One login of an item; returns a problem in words, or None."""
    path, fd, cgroup = item(scratch, name, first_run)
    try:
        loginitems(scratch, "add", path)
        # Kept alive, then (without keep_alive) no longer: the drop-in was
        # written and removed again.
        loginitems(scratch, "set", "--keep-alive", path)
        if not keep_alive:
            loginitems(scratch, "set", "--no-keep-alive", path)
            left = glob.glob(os.path.join(scratch.config, "systemd", "user", "*", "lumora-*"))
            if left:
                return "keep-alive taken away, its drop-in stays: %s" % left
        told = []

        def settled():
            told.append(starts_within(fd, expected + 1, RESTART_BOUND if expected > 1 else 15.0))

        manager = LoginManager()
        try:
            trouble = manager.login(scratch, settled=settled)
        finally:
            manager.remove_cgroup()
        # Outside a user manager's cgroup the start path cannot tell that
        # systemd owns the item, and supervises it itself.
        if expected > 1 and os.path.exists(cgroup):
            with open(cgroup) as f:
                if "/user@" not in f.read():
                    return "skip"
        if trouble is not None:
            return "the login did not settle: " + trouble
        if told[0] != expected:
            return "%s: %d starts, expected %d" % (name, told[0], expected)
        return None
    finally:
        os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    args = parser.parse_args()
    runner = runners.SystemdUserManager()
    why = runner.unavailable()
    if why is not None:
        print("skipped: systemd's user manager: " + why)
        return 0
    problems = []
    rows = (
        # name, first run, keep-alive, starts told, why
        ("Crash", "kill -SEGV $$", True, 2, "a crash is restarted by systemd"),
        ("Done", "exit 0", True, 1, "status 0: finished, not started again"),
        ("Plain", "kill -SEGV $$", False, 1, "keep-alive taken away: its drop-in gone, no restart"),
    )
    for name, first_run, keep_alive, expected, reason in rows:
        scratch = runners.Scratch(os.path.join(os.path.abspath(args.stage), "kit"))
        try:
            problem = one_login(scratch, name, first_run, keep_alive, expected)
        finally:
            scratch.cleanup()
        if problem == "skip":
            print("skipped %s: systemd --user runs its units outside a user manager's cgroup "
                  "here, so no start can tell its unit" % name)
            continue
        print("%s: %s" % (reason, "ok" if problem is None else problem))
        if problem is not None:
            problems.append(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
