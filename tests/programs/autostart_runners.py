"""Real autostart runners, one login at a time, on scratch environments.

A `Scratch` is one user's world for a series of logins: HOME,
XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_STATE_HOME and a fresh XDG_RUNTIME_DIR
(0700) for each login, a copy of an installed kit whose own autostart entry
sits in the all-users autostart folder (as a package puts it into
/etc/xdg/autostart), and a log. Items are small scripts that append one line
per start to that log: their name, their pid and the LOGIN_ITEM_* and
LUMORA_* variables they were given.

Each runner class performs one login with `login(scratch)`: it starts the
runner the way a session does, waits until the login has settled (the
harness's own plain autostart entry has started, the kit's loginwindow-start
has run and none is left, and the log has been quiet for a moment), then
ends every process of the login and returns.

As root (where unshare works) every login runs in its own mount, pid and
network namespace, with a copy of /etc/xdg without its autostart entries and
login item lists: lxsession puts /etc/xdg first in XDG_CONFIG_DIRS, so the
machine's entries and items must not start, and what the login writes there
is reported instead of changing the machine. Each login also has a
/tmp/.ICE-unix of its own (session managers name their sockets, abstract
ones too, by pid, which repeats between pid namespaces), and the user
manager a /run/systemd. Ending the namespace's first process ends every
process of the login. Without namespaces the login's process group is ended,
and every process still carrying the login's mark in its environment.

`runner.unavailable()` says why a runner cannot run here (None when it can).
"""

import errno
import glob
import os
import plistlib
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Every process of a login inherits this variable; its value names the login.
MARK = "AUTOSTART_HARNESS_LOGIN"
SETTLE = "harness-settled"  # the name the harness's own entry logs


KEY = "AutoLaunchedApplicationDictionary"


def host_id():
    """The host's identifier in the all-users list's file name."""
    try:
        with open("/etc/machine-id") as f:
            line = f.readline().rstrip("\n")
            if line:
                return line
    except OSError:
        pass
    return socket.gethostname()


def is_root():
    return os.geteuid() == 0


_namespaces = None


def namespaces():
    """Whether logins run in namespaces of their own: as root, where
    unshare may make a mount, pid and network namespace."""
    global _namespaces
    if _namespaces is None:
        _namespaces = is_root() and shutil.which("unshare") is not None and subprocess.run(
            ["unshare", "--mount", "--pid", "--net", "--fork", "--mount-proc", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    return _namespaces


def write_file(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def desktop_exec_quote(path):
    """A path as one argument of a desktop entry's Exec, quoted as the
    desktop entry rules require (the string escapes come on top)."""
    quoted = path
    for ch in ("\\", '"', "`", "$"):
        quoted = quoted.replace(ch, "\\" + ch)
    quoted = quoted.replace("%", "%%")
    return ('"%s"' % quoted).replace("\\", "\\\\")


class Scratch:
    """One user's scratch environment for a series of logins."""

    def __init__(self, kit_prefix, parent=None, name="lumora-logins "):
        self.root = tempfile.mkdtemp(prefix=name, dir=parent)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.system = os.path.join(self.root, "system")
        self.state = os.path.join(self.root, "state")
        self.items = os.path.join(self.root, "items")
        self.log = os.path.join(self.root, "starts.log")
        for folder in (self.home, self.config, self.system, self.state, self.items):
            os.makedirs(folder)
        self.kit = os.path.join(self.root, "kit")
        shutil.copytree(kit_prefix, self.kit, symlinks=True)
        self.starter = os.path.join(self.kit, "libexec", "loginwindow-start")
        open(self.log, "w").close()
        self.logins = 0
        self.runtime = None
        self.around = None  # shell lines a login runs beside the runner, on its bus
        self.helpers = []  # processes ended by the cleanup
        self.offsets = []  # the log's size before each login
        # The kit's own entry, where a package installs it for all users.
        self.install_kit_entry()
        # The harness's own plain entry: tells that the runner has started
        # the autostart entries.
        self.settle_item = self.item(SETTLE)
        write_file(os.path.join(self.system, "autostart", "zz-harness-settled.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Harness settled\n"
                   "Exec=%s\nNoDisplay=true\n" % desktop_exec_quote(self.settle_item))

    def install_kit_entry(self):
        source = os.path.join(self.kit, "etc", "xdg", "autostart", "loginwindow-start.desktop")
        with open(source) as f:
            text = f.read()
        # The entry names the installed program; the copy's is used.
        installed = re.search(r'^TryExec=(.*)$', text, re.M).group(1)
        text = text.replace(installed, self.starter)
        write_file(os.path.join(self.system, "autostart", "loginwindow-start.desktop"), text)

    def end_helpers(self):
        for helper in self.helpers:
            helper.kill()
            helper.wait()
        self.helpers = []

    def cleanup(self):
        self.end_helpers()
        shutil.rmtree(self.root, ignore_errors=True)

    def hold_list_lock(self):
        """Another process of the user takes the user's list's lock, as a
        change through the store does, and keeps it until the cleanup."""
        lock = self.list_file() + ".lock"
        os.makedirs(os.path.dirname(lock), mode=0o700, exist_ok=True)
        helper = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(3600)\n", lock],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, start_new_session=True)
        self.helpers.append(helper)
        if helper.stdout.readline() != b"held\n":
            raise RuntimeError("the list's lock could not be taken")

    def item(self, name, path=None):
        """An executable item that logs each start under `name` (a plain
        word); at `path` (absolute) or items/<name>."""
        path = path or os.path.join(self.items, name)
        write_file(path,
                   "#!/bin/sh\n"
                   "vars=$(env | grep -E '^(LOGIN_ITEM_|LUMORA_)' | LC_ALL=C sort | tr '\\n' ' ')\n"
                   "printf '%%s %%s %%s\\n' %s \"$$\" \"$vars\" >> %s\n"
                   % (shlex.quote(name), shlex.quote(self.log)), 0o755)
        return path

    def list_file(self, all_users=False):
        if all_users:
            return os.path.join(self.system, "Preferences", "ByHost",
                                "loginwindow.%s.plist" % host_id())
        return os.path.join(self.config, "Preferences", "loginwindow.plist")

    def append_to_list(self, path, all_users=False, hide=False):
        """Appends an item as a program that publishes no autostart entry
        does: plistlib, a whole new file, no lock (nothing else runs)."""
        file = self.list_file(all_users)
        root = {}
        if os.path.exists(file):
            with open(file, "rb") as f:
                root = plistlib.load(f)
        root.setdefault(KEY, []).append({"Path": path, "Hide": hide})
        os.makedirs(os.path.dirname(file), mode=0o755 if all_users else 0o700, exist_ok=True)
        with open(file + ".new", "wb") as f:
            plistlib.dump(root, f)
        os.replace(file + ".new", file)

    def environment(self, **extra):
        keep = ("PATH", "LANG", "LC_ALL", "TERM", "USER", "LOGNAME", "SHELL", "TZ",
                "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
        env = {k: v for k, v in os.environ.items() if k in keep}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CONFIG_DIRS=self.system,
                   XDG_STATE_HOME=self.state, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"))
        if self.runtime:
            env["XDG_RUNTIME_DIR"] = self.runtime
        env.update(extra)
        return env

    def run(self, argv, **extra_env):
        """Runs a program of the kit (or any) outside a login; returns
        (status, stdout, stderr)."""
        for attempt in range(100):
            try:
                done = subprocess.run(argv, env=self.environment(**extra_env), cwd=self.home,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=60)
                break
            except OSError as e:
                # A program just copied may still be open for writing in a
                # child that another thread forked and that has not yet
                # run its program.
                if e.errno != errno.ETXTBSY or attempt == 99:
                    raise
                time.sleep(0.02)
        return done.returncode, done.stdout.decode(errors="replace"), \
            done.stderr.decode(errors="replace")

    def new_login(self):
        self.logins += 1
        self.runtime = os.path.join(self.root, "runtime-%d" % self.logins)
        os.mkdir(self.runtime, 0o700)
        self.offsets.append(os.path.getsize(self.log))
        self.mark = "%s-%d-%d" % (os.path.basename(self.root).replace(" ", ""), os.getpid(),
                                  self.logins)
        return self.mark

    def starts(self, login=None):
        """{name: [(pid, {variable: value})...]} of one login (1-based; the
        last when None)."""
        index = (login or len(self.offsets)) - 1
        with open(self.log, "rb") as f:
            f.seek(self.offsets[index])
            data = f.read()
            if index + 1 < len(self.offsets):
                data = data[:self.offsets[index + 1] - self.offsets[index]]
        found = {}
        for line in data.decode(errors="replace").splitlines():
            name, _, rest = line.partition(" ")
            pid, _, variables = rest.partition(" ")
            env = dict(v.split("=", 1) for v in variables.split() if "=" in v)
            found.setdefault(name, []).append((pid, env))
        return found


def processes_marked(mark):
    """Pids of the processes whose environment holds the login's mark."""
    needle = ("%s=%s" % (MARK, mark)).encode() + b"\0"
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if needle in f.read() + b"\0":
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def machine_configuration_written(runtime):
    """What a login (as root) wrote into its copy of /etc/xdg: files and
    folders that differ from the machine's, autostart entries included."""
    copy = os.path.join(runtime, "etc-xdg")
    if not os.path.isdir(copy):
        return []
    written = []
    for folder, dirs, files in os.walk(copy):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, copy)
            original = os.path.join("/etc/xdg", relative)
            if relative.startswith(("autostart" + os.sep, "Preferences")):
                written.append(relative)
            elif not os.path.lexists(original):
                written.append(relative)
            elif os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as a, open(original, "rb") as b:
                    if a.read() != b.read():
                        written.append(relative)
    return sorted(written)


def own_processes():
    uid = os.getuid()
    pids = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.stat("/proc/" + entry).st_uid == uid:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def unreadable_environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb"):
            return False
    except PermissionError:
        return True
    except OSError:  # gone, or going
        return False


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except OSError:
        return True


def process_group(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[2])
    except (OSError, ValueError, IndexError):
        return None


def starter_ran(runtime):
    """Whether the kit's loginwindow-start has run in this login: it keeps
    its record of the session in the runtime folder."""
    return any(name.startswith("loginwindow-start") for name in os.listdir(runtime))


def command_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def dbus_escape(text):
    """A value of a D-Bus address: bytes other than [-0-9A-Za-z_/.\\*] as %XX."""
    return "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in "-_/.\\*")
                   else "%%%02x" % b for b in text.encode())


_display_starts = None


def display_starts():
    global _display_starts
    if _display_starts is None:
        try:
            Display().close()
            _display_starts = True
        except (OSError, RuntimeError):
            _display_starts = False
    return _display_starts


class Display:
    """A virtual X server on a free display, for the runners that need one."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


class Holder:
    """Namespaces that outlive a login (as root): a mount, pid and network
    namespace whose first process only reaps orphans, so that a process of
    one login can still run at the next, as it does when the user logs out
    and in again on a machine that keeps a user's processes."""

    REAPER = ("import os, signal\n"
              "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD})\n"
              "while True:\n"
              "    signal.sigwaitinfo({signal.SIGCHLD})\n"
              "    try:\n"
              "        while os.waitpid(-1, os.WNOHANG)[0] > 0:\n"
              "            pass\n"
              "    except ChildProcessError:\n"
              "        pass\n")

    def __init__(self):
        self.process = subprocess.Popen(
            ["unshare", "--mount", "--pid", "--net", "--fork", "--mount-proc",
             sys.executable, "-c", self.REAPER],
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = None
        for _ in range(200):
            try:
                with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                self.pid = int(children[0])
                break
            time.sleep(0.02)
        if self.pid is None:
            self.close()
            raise RuntimeError("the namespaces' first process did not start")

    def enter(self):
        return ["nsenter", "-t", str(self.pid), "-m", "-n", "-p", "--"]

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


class Runner:
    """One autostart runner. Subclasses give `name`, the programs they need,
    and the session's command."""

    name = None
    programs = ()       # executables that must be found on PATH (or absolute)
    needs_display = False
    needs_namespaces = False
    longest = 20.0      # seconds a login may take before it is given up
    stall = 8.0         # seconds loginwindow-start may run on after the entries started
    quiet = 1.0         # seconds without a new start that end a settled login
    typical = 2.0       # seconds a login usually takes here (the slowest go first)
    fake_systemd_boot = False  # as root: an empty /run/systemd/system in the login
    own_bus = False     # the runner makes the login's session bus itself

    install_hint = "scripts/test installs it as root"

    def __init__(self):
        self.display = None
        self.notes = []

    def unavailable(self):
        if self.needs_namespaces and not namespaces():
            return "needs root and namespaces of its own (unshare)"
        for program in self.programs:
            if not (os.access(program, os.X_OK) if os.path.isabs(program)
                    else shutil.which(program)):
                return "%s is not installed (%s)" % (program, self.install_hint)
        if self.needs_display:
            if not shutil.which("Xvfb"):
                return "Xvfb is not installed (%s)" % Runner.install_hint
            if not display_starts():
                return "Xvfb does not start here"
        return None

    def close(self):
        if self.display is not None:
            self.display.close()
            self.display = None

    # The session: a bash script run as the login's first process.
    def session_lines(self, scratch):
        """The script lines that start the runner (in the foreground: the
        script then waits until the login is ended)."""
        raise NotImplementedError

    def extra_environment(self, scratch):
        return {}

    def login(self, scratch, starter_from_script=False, settled=None, holder=None, spare=None,
              waiting=None):
        """One login of `scratch`: returns when it has settled (None) or
        failed to (what kept it), once every process of it has ended. With `starter_from_script`, the session's
        start-up script also runs the kit's loginwindow-start, as a bare
        X session or a window manager's autostart does. `settled`, when
        given, is called once the login has settled, before it is ended.
        With a `holder` (as root) the login runs in its namespaces, and
        `spare`, when given, returns the pids left running at the login's
        end (the holder ends them). `waiting(scratch, mark, process)`, when
        given, replaces the wait for the login to settle."""
        mark = scratch.new_login()
        if self.needs_display and self.display is None:
            self.display = Display()
        lines = ["set -e"]
        if namespaces():
            # The machine's configuration folder, as a copy without its
            # autostart entries and login item lists: what the login writes
            # there stays there.
            lines += ["mount --make-rprivate /",
                      'etc="$XDG_RUNTIME_DIR/etc-xdg"',
                      'cp -a /etc/xdg "$etc"',
                      'rm -rf "$etc/autostart" "$etc/Preferences"; mkdir "$etc/autostart"',
                      'mount --bind "$etc" /etc/xdg',
                      # Session managers name their ICE sockets by pid, which
                      # repeats between pid namespaces.
                      "[ -d /tmp/.ICE-unix ] || mkdir -m 1777 /tmp/.ICE-unix",
                      "mount -t tmpfs -o mode=1777 none /tmp/.ICE-unix"]
            if self.fake_systemd_boot:
                lines += ["mount -t tmpfs -o mode=755 none /run/systemd",
                          "mkdir /run/systemd/system"]
        lines.append("cd \"$HOME\"")
        if scratch.around and not self.own_bus:
            # A session bus of the login's own for what runs around it.
            lines += ['dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork '
                      '--nopidfile',
                      "( %s ) &" % scratch.around]
        if starter_from_script:
            lines.append('"$KIT_STARTER" >>"$XDG_RUNTIME_DIR/script-starter.log" 2>&1 &')
        lines += self.session_lines(scratch)
        # The first process stays: in a pid namespace its end ends the rest.
        lines.append("exec sleep 300")
        script = os.path.join(scratch.runtime, "session.sh")
        write_file(script, "#!/bin/bash\n" + "\n".join(lines) + "\n", 0o755)
        env = scratch.environment(**{MARK: mark, "KIT_STARTER": scratch.starter})
        if self.display is not None:
            env["DISPLAY"] = self.display.name
        env.update(self.extra_environment(scratch))
        if scratch.around and not self.own_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dbus_escape(
                os.path.join(scratch.runtime, "bus"))
        argv = ["/bin/bash", script]
        if holder is not None:
            argv = holder.enter() + argv
        elif namespaces():
            argv = ["unshare", "--mount", "--pid", "--net", "--fork", "--mount-proc"] + argv
        before = set(own_processes())
        out = open(os.path.join(scratch.runtime, "session.out"), "wb")
        process = subprocess.Popen(argv, env=env, cwd=scratch.home, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        kept = set()
        try:
            trouble = (waiting or self.settle)(scratch, mark, process)
            if trouble is None and settled is not None:
                settled()  # while the session still runs
            if spare is not None:
                kept = set(spare())
        finally:
            self.end(process, mark, kept)
        if not namespaces():
            # Processes that hide their environment (a key agent, say) are
            # not found by the mark: tell of those that outlive the login.
            left = set(own_processes()) - before
            for _ in range(3):
                time.sleep(0.3)
                left = {p for p in left if unreadable_environment(p) and not zombie(p)}
            if left:
                self.notes.append("login %d left processes it could not tell apart: %s" %
                                  (scratch.logins, ", ".join("%d (%s)" % (p, command_of(p))
                                                             for p in sorted(left))))
        written = machine_configuration_written(scratch.runtime)
        if written:
            self.notes.append("login %d wrote into /etc/xdg (kept from the machine): %s" %
                              (scratch.logins, ", ".join(written)))
        return trouble

    def settle(self, scratch, mark, process):
        """Waits until the login has settled; returns None, or what kept it
        from settling."""
        begun = time.monotonic()
        deadline = begun + self.longest
        size, changed = os.path.getsize(scratch.log), time.monotonic()
        entries_started = None
        while True:
            time.sleep(0.1)
            now = time.monotonic()
            new_size = os.path.getsize(scratch.log)
            if new_size != size:
                size, changed = new_size, now
            if entries_started is None and SETTLE in scratch.starts():
                entries_started = now
            ran = starter_ran(scratch.runtime)
            starters = [p for p in processes_marked(mark)
                        if command_of(p) == "loginwindow-start"[:15]]  # comm's length
            if starters:
                # What a starter just started may not have logged yet: the
                # quiet moment counts from when the last one was seen.
                changed = max(changed, now)
            if entries_started is not None and ran and not starters and \
                    now - changed >= self.quiet:
                return None
            if entries_started is not None and starters and now - entries_started >= self.stall:
                return "loginwindow-start still running %.0f s after the entries started" % (
                    now - entries_started)
            if now >= deadline:
                return "no settling within %.0f s (%s)" % (
                    self.longest, "the runner started no entry" if entries_started is None else
                    "the kit's loginwindow-start never ran" if not ran else "starts went on")
            if process.poll() is not None:
                # The script ends only when one of its set-up steps failed.
                return "the session's script ended with status %s" % process.returncode

    def end(self, process, mark, kept=frozenset()):
        for attempt in range(50):
            if kept:
                # An item that runs on after the login may be in the
                # session's process group (a runner's child that became it).
                for pid in own_processes():
                    if pid not in kept and process_group(pid) == process.pid:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
            else:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            left = [p for p in processes_marked(mark) if p not in kept]
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if process.poll() is not None and not left:
                break
            time.sleep(0.05)
        process.wait()


class Dex(Runner):
    name = "dex"
    programs = ("dex",)

    def session_lines(self, scratch):
        return ["dex -a -e GNOME || true"]


class OpenboxAutostart(Runner):
    name = "openbox"

    def __init__(self):
        super().__init__()
        found = glob.glob("/usr/lib/*/openbox-xdg-autostart")
        self.script = found[0] if found else "/usr/lib/x86_64-linux-gnu/openbox-xdg-autostart"
        self.programs = (self.script,)

    def session_lines(self, scratch):
        return ["%s GNOME || true" % shlex.quote(self.script)]


class NoRunner(Runner):
    """No autostart runner: the session's start-up script runs the kit's
    loginwindow-start (as i3, a bare xinit session or a window manager's
    autostart file does). The harness's entry is run by the script first:
    that the script ran says nothing of the kit."""
    name = "none"

    def session_lines(self, scratch):
        return [shlex.quote(scratch.settle_item),
                '"$KIT_STARTER" >>"$XDG_RUNTIME_DIR/starter.log" 2>&1 || true']


class SystemdGenerator(Runner):
    """systemd's autostart generator alone: it turns the entries into units,
    and each unit that xdg-desktop-autostart.target wants runs as the user
    manager would start it: its ExecCondition first (the generator's own
    condition program), then its ExecStart, split by the unit file rules for
    the quoting the generator writes. The real manager is the next runner."""
    name = "generator"
    generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
    programs = (generator,)

    def session_lines(self, scratch):
        here = os.path.dirname(os.path.abspath(__file__))
        return ['out="$XDG_RUNTIME_DIR/generated"', 'mkdir "$out"',
                '%s "$out" "$out" "$out"' % shlex.quote(self.generator),
                '%s %s "$out" || true' % (shlex.quote(sys.executable),
                                          shlex.quote(os.path.join(here, "autostart_runners.py")))]


def unit_words(value):
    """Splits a unit file's command line as systemd does for the quoting the
    autostart generator writes: double and single quotes, C escapes inside
    them, %% made single, and $$ too unless the executable's prefix holds ':'
    (no variables). The prefix characters ('-', ':', '@', '+', '!') are
    dropped."""
    words, word, quote, i, started = [], "", None, 0, False
    escapes = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", " ": " ",
               "$": "$", "`": "`"}
    while i < len(value):
        ch = value[i]
        if quote is None and ch in " \t":
            if started:
                words.append(word)
            word, started = "", False
        elif ch == "\\" and i + 1 < len(value):
            i += 1
            word += escapes.get(value[i], "\\" + value[i])
            started = True
        elif ch in "\"'" and (quote is None or quote == ch):
            quote = None if quote == ch else ch
            started = True
        else:
            word += ch
            started = True
        i += 1
    if started:
        words.append(word)
    prefix = ""
    if words:
        stripped = words[0].lstrip("-:@+!")
        prefix, words[0] = words[0][:len(words[0]) - len(stripped)], stripped
    # Specifiers are resolved everywhere; variables only without ":".
    words = [w.replace("%%", "%") for w in words]
    if ":" not in prefix:
        words = [w.replace("$$", "$") for w in words]
    return words


def run_generated_units(out):
    """Starts the units the generator made wanted, as the manager would."""
    wants = os.path.join(out, "xdg-desktop-autostart.target.wants")
    if not os.path.isdir(wants):
        return
    for name in sorted(os.listdir(wants)):
        keys = {}
        with open(os.path.join(out, name)) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep:
                    keys.setdefault(key, []).append(value)
        if any(subprocess.run(unit_words(c)).returncode != 0
               for c in keys.get("ExecCondition", [])):
            continue
        for command in keys.get("ExecStart", []):
            words = unit_words(command)
            try:
                subprocess.Popen(words, start_new_session=True, stdin=subprocess.DEVNULL)
            except OSError as e:
                print("%s: %s" % (name, e))


class SystemdUserManager(Runner):
    """A real `systemd --user` in the login's namespaces: its generators turn
    the autostart entries into units, and starting a session target that
    wants xdg-desktop-autostart.target is the login. The units' output goes
    to a file."""
    name = "systemd"
    programs = ("systemd", "systemctl", "unshare")
    needs_namespaces = True
    fake_systemd_boot = True
    longest = 30.0

    def session_lines(self, scratch):
        units = os.path.join(scratch.config, "systemd", "user")
        write_file(os.path.join(units, "test-session.target"),
                   "[Unit]\nDescription=Test session\nBindsTo=graphical-session.target\n"
                   "Wants=xdg-desktop-autostart.target\n")
        return ['export SYSTEMD_LOG_TARGET=console',
                'systemd --user >"$XDG_RUNTIME_DIR/manager.log" 2>&1 &',
                'for i in $(seq 100); do',
                '  state=$(systemctl --user is-system-running 2>/dev/null || true)',
                '  case "$state" in running|degraded) break;; esac; sleep 0.1',
                'done',
                'if [ -n "$DISPLAY" ]; then systemctl --user import-environment DISPLAY; fi',
                'if [ -n "$DBUS_SESSION_BUS_ADDRESS" ]; then',
                '  systemctl --user import-environment DBUS_SESSION_BUS_ADDRESS',
                'fi',
                'systemctl --user start test-session.target || true']


class XSession(Runner):
    """A desktop session on the virtual X server, under its own session bus;
    what the scratch world runs around the login runs on that bus too."""
    needs_display = True
    own_bus = True
    command = ()

    def session_lines(self, scratch):
        command = " ".join(shlex.quote(w) for w in self.command)
        if scratch.around:
            command = "bash -c %s bash %s" % (
                shlex.quote("( %s ) & exec \"$@\"" % scratch.around), command)
        return ["dbus-run-session -- %s || true" % command]


class LXSession(XSession):
    """lxsession puts /etc/xdg first in XDG_CONFIG_DIRS: only in a mount
    namespace with a copy of it does the login leave the machine alone."""
    name = "lxsession"
    needs_namespaces = True
    programs = ("lxsession", "dbus-run-session")
    command = ("lxsession", "-s", "LXDE", "-e", "LXDE")


class XfceSession(XSession):
    name = "xfce"
    programs = ("xfce4-session", "dbus-run-session")
    command = ("xfce4-session",)
    longest = 30.0
    typical = 10.0  # it starts the entries once its failsafe clients have timed out

    def session_lines(self, scratch):
        # No ssh-agent or gpg-agent: they hide their environment, so outside
        # a pid namespace nothing would find them to end them.
        write_file(os.path.join(scratch.config, "xfce4", "xfconf", "xfce-perchannel-xml",
                                "xfce4-session.xml"),
                   '<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<channel name="xfce4-session" version="1.0">\n'
                   ' <property name="startup" type="empty">\n'
                   '  <property name="ssh-agent" type="empty">\n'
                   '   <property name="enabled" type="bool" value="false"/>\n'
                   '  </property>\n'
                   '  <property name="gpg-agent" type="empty">\n'
                   '   <property name="enabled" type="bool" value="false"/>\n'
                   '  </property>\n'
                   ' </property>\n'
                   '</channel>\n')
        return super().session_lines(scratch)


class GnomeSession(XSession):
    name = "gnome"
    programs = ("gnome-session", "dbus-run-session", "dbus-daemon")
    command = ("gnome-session", "--builtin", "--session=test", "--disable-acceleration-check")
    longest = 30.0

    def session_lines(self, scratch):
        write_file(os.path.join(scratch.config, "gnome-session", "sessions", "test.session"),
                   "[GNOME Session]\nName=Test\nRequiredComponents=\n")
        return ['dbus-daemon --session --address="$DBUS_SYSTEM_BUS_ADDRESS" --fork --nopidfile'] + \
            super().session_lines(scratch)

    def extra_environment(self, scratch):
        socket = os.path.join(scratch.runtime, "sysbus.sock")
        return {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + dbus_escape(socket),
                "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "x11"}


class LXQtSession(XSession):
    """lxqt-session starts the entries once its window manager runs; without
    one configured it asks the user which to use."""
    name = "lxqt"
    programs = ("lxqt-session", "dbus-run-session", "openbox")
    command = ("lxqt-session",)
    longest = 30.0
    typical = 10.0

    def session_lines(self, scratch):
        write_file(os.path.join(scratch.config, "lxqt", "session.conf"),
                   "[General]\nwindow_manager=openbox\nleave_confirmation=false\n")
        return super().session_lines(scratch)


class MateSession(XSession):
    name = "mate"
    programs = ("mate-session", "dbus-run-session")
    command = ("mate-session",)
    longest = 45.0  # it waits for the panel and file manager it cannot find
    typical = 10.0


class PlasmaSession(XSession):
    name = "plasma"
    programs = ("plasma_session", "dbus-run-session")
    command = ("plasma_session",)
    typical = 5.0
    install_hint = "scripts/test installs plasma-workspace as root with LUMORA_TEST_PLASMA=1"
    longest = 40.0

    def extra_environment(self, scratch):
        return {"XDG_CURRENT_DESKTOP": "KDE"}


# Every runner, in the order of the table's columns.
RUNNERS = (Dex, SystemdGenerator, SystemdUserManager, OpenboxAutostart, LXSession, XfceSession,
           GnomeSession, LXQtSession, MateSession, PlasmaSession, NoRunner)


if __name__ == "__main__":
    # The generator runner's second half, run inside its login.
    run_generated_units(sys.argv[1])
