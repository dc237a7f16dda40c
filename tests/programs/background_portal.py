#!/usr/bin/env python3
"""Registration from inside a Flatpak sandbox, through the real desktop portal.

`background_portal.py --boot-loader P --boot-unloader P --loginitems P` starts,
in a scratch folder: a virtual X server (Xvfb), a private session bus
(dbus-daemon, with the permission store startable on it), the real backends
xdg-desktop-portal-gnome (Background) and xdg-desktop-portal-gtk (Access, its
dialog answered with xdotool) and Debian's xdg-desktop-portal. Each case runs
the programs in a `bwrap` sandbox whose root holds a `/.flatpak-info` naming
the application (the portal reads it through /proc/PID/root), with the kit
installed under /app, and checks the exit status, the portal's answer (the
Response signal, seen by dbus-monitor), the entry the backend wrote in the
host's autostart folder, and that dex starts `flatpak run --command=...` from
it. A program that cannot be run here skips the whole test with a line.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PORTAL = "/usr/libexec/xdg-desktop-portal"
GNOME = "/usr/libexec/xdg-desktop-portal-gnome"
GTK = "/usr/libexec/xdg-desktop-portal-gtk"
PORTALS = "/usr/share/xdg-desktop-portal/portals"
DAEMON = "/app/lumora/LumoraDaemon"
BOOT_LOADER = "/app/lumora/LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader"
BOOT_UNLOADER = "/app/lumora/LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader"
LOGINITEMS = "/app/lumora/loginitems"

# Exit statuses of the programs (README.md).
EXIT_OK, EXIT_PORTAL_REFUSED, EXIT_PORTAL_UNREACHABLE = 0, 9, 10

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  {servicedirs}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def missing_programs():
    needed = ["bwrap", "dbus-daemon", "dbus-monitor", "gdbus", "Xvfb", "xdotool", "dex"]
    missing = [p for p in needed if shutil.which(p) is None]
    missing += [p for p in (PORTAL, GNOME, GTK) if not os.access(p, os.X_OK)]
    return missing


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Session:
    """Xvfb, a private session bus, the portal and its backends."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.home = os.path.join(root, "home")
        self.autostart = os.path.join(self.home, ".config", "autostart")
        self.runtime = os.path.join(root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "DISPLAY", "WAYLAND", "LUMORA"))}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_RUNTIME_DIR=self.runtime, XDG_CURRENT_DESKTOP="GNOME",
                        GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", GTK_A11Y="none")

    def start(self, name, argv, env=None, **kwargs):
        log = open(os.path.join(self.root, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def start_display(self):
        read, write = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                            "1024x768x24"], pass_fds=(write,))
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_bus(self, name, with_services=True):
        """A session bus; with_services lets it start the permission store
        (and, were it not running, the portal) from the system's service files."""
        socket = os.path.join(self.root, name)
        config = os.path.join(self.root, name + ".conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket, servicedirs="<standard_session_servicedirs/>"
                                      if with_services else ""))
        self.start(name, ["dbus-daemon", "--nofork", "--config-file=" + config])
        wait_for(lambda: os.path.exists(socket), 10, "the session bus " + name)
        return socket

    def call(self, address, *argv):
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
        return subprocess.run(["gdbus", "call", "--session"] + list(argv), env=env,
                              capture_output=True, text=True, timeout=30)

    def owned(self, address, name):
        result = self.call(address, "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                           "-m", "org.freedesktop.DBus.NameHasOwner", name)
        return "true" in result.stdout

    def start_portal(self, address, portals, label):
        """Backends first (the portal looks for them at its start), then the
        portal, which reads the backends' descriptions from `portals`."""
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address, XDG_DESKTOP_PORTAL_DIR=portals)
        for backend, program in (("gtk", GTK), ("gnome", GNOME)):
            if os.path.exists(os.path.join(portals, backend + ".portal")):
                self.start(label + "-" + backend, [program], env=env)
                wait_for(lambda: self.owned(address, "org.freedesktop.impl.portal.desktop." + backend),
                         30, "xdg-desktop-portal-" + backend)
        self.start(label, [PORTAL, "--verbose"], env=env)
        wait_for(lambda: self.owned(address, "org.freedesktop.portal.Desktop"), 30,
                 "xdg-desktop-portal")

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def read_responses(path):
    """The Response signals in a dbus-monitor log: (request path, code,
    {key: value}) in order."""
    responses = []
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        match = re.search(r"path=([^;]+); interface=org\.freedesktop\.portal\.Request; "
                          r"member=Response", lines[i])
        i += 1
        if not match:
            continue
        code, results, key = None, {}, None
        while i < len(lines) and not lines[i].startswith(("signal ", "method ", "error ")):
            line = lines[i].strip()
            if line.startswith("uint32 ") and code is None:
                code = int(line.split()[1])
            elif line.startswith("string ") and key is None:
                key = line.split('"')[1]
            elif line.startswith("variant") and key is not None:
                results[key] = line.split()[-1]
                key = None
            i += 1
        responses.append((match.group(1), code, results))
    return responses


def shown(response):
    _, code, results = response
    return "Response %d {%s}" % (code, ", ".join("%s: %s" % item for item in results.items()))


class BackgroundPortalTests(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="lumora-portal-")
        os.chmod(cls.root, 0o755)
        session = cls.session = Session(cls.root)
        session.start_display()
        cls.socket = session.start_bus("bus")
        cls.address = "unix:path=" + cls.socket
        cls.portals = os.path.join(cls.root, "portals")
        os.makedirs(cls.portals)
        for backend in ("gnome", "gtk"):
            shutil.copy(os.path.join(PORTALS, backend + ".portal"), cls.portals)
        session.start_portal(cls.address, cls.portals, "portal")
        cls.monitor_log = os.path.join(cls.root, "monitor.log")
        monitor = open(cls.monitor_log, "wb")
        session.processes.append(subprocess.Popen(
            ["dbus-monitor", "--address", cls.address,
             "type='signal',interface='org.freedesktop.portal.Request',member='Response'"],
            stdout=monitor, stderr=subprocess.DEVNULL))
        monitor.close()
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.close()
        shutil.rmtree(cls.root, True)

    # --- one sandboxed application ---

    def make_app(self, app_id):
        """The kit installed in /app/lumora of a sandbox of `app_id`, with a
        sandbox home of its own, as ~/.var/app/<id> is."""
        base = os.path.join(self.root, "apps", app_id)
        files = os.path.join(base, "app", "lumora")
        for program, source in (("LumoraBootLoader", ARGS.boot_loader),
                                ("LumoraBootUnloader", ARGS.boot_unloader)):
            folder = os.path.join(files, program + ".app", "Contents", "MacOS")
            os.makedirs(folder)
            shutil.copy(source, os.path.join(folder, program))
        shutil.copy(ARGS.loginitems, os.path.join(files, "loginitems"))
        with open(os.path.join(files, "LumoraDaemon"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(files, "LumoraDaemon"), 0o755)
        os.makedirs(os.path.join(base, "home"))
        with open(os.path.join(base, "flatpak-info"), "w") as f:
            f.write("[Application]\nname=%s\nruntime=runtime/org.lumora.Platform/x86_64/1\n" % app_id)
        return base

    def sandboxed(self, base, argv, address=None, wait=True):
        env = {"PATH": "/usr/bin:/bin", "HOME": "/home/app", "LANG": "C.UTF-8",
               "DBUS_SESSION_BUS_ADDRESS": address or self.address, "container": "flatpak",
               "FLATPAK_ID": os.path.basename(base), "XDG_RUNTIME_DIR": "/run/user",
               "XDG_STATE_HOME": "/home/app/.local/state"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        command = ["bwrap", "--die-with-parent", "--unshare-pid",
                   "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc"]
        for link in ("bin", "lib", "lib64", "sbin"):
            if os.path.islink("/" + link):
                command += ["--symlink", os.readlink("/" + link), "/" + link]
            elif os.path.isdir("/" + link):
                command += ["--ro-bind", "/" + link, "/" + link]
        command += ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--dir", "/run/user",
                    "--ro-bind", os.path.join(base, "flatpak-info"), "/.flatpak-info",
                    "--ro-bind", os.path.join(base, "app"), "/app",
                    "--bind", os.path.join(base, "home"), "/home/app",
                    "--bind", self.socket, self.socket, "--clearenv"]
        # A coverage build (scripts/coverage) keeps the counts of the programs
        # run in here: its folder, where they are written, is bound writable.
        counts = os.environ.get("LUMORA_COVERAGE_BUILD")
        if counts:
            command += ["--bind", counts, counts]
        for name, value in env.items():
            command += ["--setenv", name, value]
        command += ["--"] + argv
        if not wait:
            return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
        return subprocess.run(command, capture_output=True, text=True, timeout=120)

    def run_program(self, base, program, **kwargs):
        result = self.sandboxed(base, [program], **kwargs)
        self.assertEqual((result.stdout, result.stderr), ("", ""),
                         "the programs print nothing")
        return result.returncode

    def set_permission(self, app_id, value):
        result = self.session.call(
            self.address, "-d", "org.freedesktop.impl.portal.PermissionStore", "-o",
            "/org/freedesktop/impl/portal/PermissionStore", "-m",
            "org.freedesktop.impl.portal.PermissionStore.SetPermission", "background", "true",
            "background", app_id, "['%s']" % value)
        self.assertEqual(result.returncode, 0, result.stderr)

    def last_response(self, app_base, before):
        """The portal's answer to the sandbox's last request, printed."""
        responses = wait_for(lambda: read_responses(self.monitor_log)[before:], 10,
                             "the portal's Response")
        response = responses[-1]
        print("%s: %s" % (os.path.basename(app_base), shown(response)))
        return response[1], response[2]

    def responses_so_far(self):
        return len(read_responses(self.monitor_log))

    def entry(self, app_id):
        path = os.path.join(self.session.autostart, app_id + ".desktop")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            text = f.read()
        print("%s entry on the host:\n%s" % (app_id, text.rstrip()))
        return text

    def kept(self, base):
        path = os.path.join(base, "home", ".local", "state", "lumora", "background-portal")
        with open(path) as f:
            return dict(line.split("=", 1) for line in f.read().splitlines()
                        if "=" in line and not line.startswith("#"))

    def assert_nothing_in_sandbox_config(self, base):
        self.assertFalse(os.path.exists(os.path.join(base, "home", ".config")),
                         "nothing is written into the sandbox's config folder")

    def dex_starts(self, app_id):
        """What dex runs from the host's autostart folder: a stand-in for
        flatpak on PATH records its arguments."""
        fake = os.path.join(self.root, "fakebin")
        record = os.path.join(self.root, "flatpak-" + app_id)
        os.makedirs(fake, exist_ok=True)
        with open(os.path.join(fake, "flatpak"), "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s"\n' % record)
        os.chmod(os.path.join(fake, "flatpak"), 0o755)
        folder = os.path.join(self.root, "dex-" + app_id)
        os.makedirs(folder)
        shutil.copy(os.path.join(self.session.autostart, app_id + ".desktop"), folder)
        env = dict(self.session.env, PATH=fake + os.pathsep + os.environ.get("PATH", ""))
        result = subprocess.run(["dex", "--autostart", "--search-paths", folder, "--wait"], env=env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_for(lambda: os.path.exists(record), 10, "dex to start flatpak")
        with open(record) as f:
            return f.read().splitlines()

    # --- cases ---

    def test_granted_registration_writes_the_hosts_entry_that_dex_starts(self):
        app = "org.lumora.Granted"
        base = self.make_app(app)
        before = self.responses_so_far()
        self.assertEqual(self.run_program(base, BOOT_LOADER), EXIT_OK)
        self.assertEqual(self.last_response(base, before),
                         (0, {"background": "true", "autostart": "true"}))
        text = self.entry(app)
        self.assertIsNotNone(text)
        self.assertIn("Exec=flatpak run --command=%s %s\n" % (DAEMON, app), text)
        self.assertIn("X-Flatpak=%s\n" % app, text)
        self.assertEqual(self.dex_starts(app), ["run", "--command=" + DAEMON, app])
        self.assertEqual(self.kept(base), {"path": DAEMON, "hidden": "0", "autostart": "1",
                                           "granted": "1"})
        self.assert_nothing_in_sandbox_config(base)

        # What the library and loginitems say inside the sandbox.
        listed = self.sandboxed(base, [LOGINITEMS, "list"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("\tLumoraDaemon\t%s\tstarts at login\t" % DAEMON, listed.stdout)
        # The same keys as outside a sandbox; the entry is the portal's.
        listed = self.sandboxed(base, [LOGINITEMS, "list", "--json"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(json.loads(listed.stdout), [{
            "index": 0, "path": DAEMON, "name": "LumoraDaemon", "hide": False, "starts": True,
            "reason": None, "entry": "portal", "entry_file": None,
            "entry_reason": "entry written on the host by the desktop portal",
            "state": "starts", "detail": "portal", "last_login": None, "delay": 0,
            "after_tray": False, "keep_alive": False, "running": None, "gave_up": False}])
        why = self.sandboxed(base, [LOGINITEMS, "why", "LumoraDaemon"])
        self.assertEqual(why.returncode, 0, why.stderr)
        self.assertIn("next login: starts (portal): ", why.stdout)
        self.assertIn("last login: not known inside the sandbox", why.stdout)
        for argv, reason in (
                (["add", "/app/lumora/Other"], "one login item per application"),
                (["disable", "LumoraDaemon"], "switch it in the desktop's settings"),
                (["enable", "LumoraDaemon"], "switch it in the desktop's settings"),
                (["unpublish"], "switch it in the desktop's settings"),
                (["set", "LumoraDaemon", "--keep-alive"],
                 "the kit's options of an item do not reach"),
                (["--entries"], "switch it in the desktop's settings"),
                (["--all-users", "list"], "no login item list for all users"),
                (["--all-users", "add", DAEMON], "no login item list for all users")):
            with self.subTest(argv=argv):
                result = self.sandboxed(base, [LOGINITEMS] + argv)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
        self.assertEqual(self.responses_so_far(), before + 1, "refused without asking the portal")

        # Registering again replaces the request: still one entry.
        self.assertEqual(self.run_program(base, BOOT_LOADER), EXIT_OK)
        self.assertEqual(sorted(n for n in os.listdir(self.session.autostart) if app in n),
                         [app + ".desktop"])

    def test_unregistration_removes_the_entry(self):
        app = "org.lumora.Unregistered"
        base = self.make_app(app)
        self.assertEqual(self.run_program(base, BOOT_LOADER), EXIT_OK)
        self.assertIsNotNone(self.entry(app))
        before = self.responses_so_far()
        self.assertEqual(self.run_program(base, BOOT_UNLOADER), EXIT_OK)
        self.assertEqual(self.last_response(base, before),
                         (0, {"background": "true", "autostart": "false"}))
        self.assertIsNone(self.entry(app))
        self.assertEqual(self.kept(base)["autostart"], "0")
        count = self.sandboxed(base, [LOGINITEMS, "--count"])
        self.assertEqual((count.returncode, count.stdout), (0, "0\n"))
        self.assert_nothing_in_sandbox_config(base)

    def test_hidden_item_carries_its_flag_in_the_environment(self):
        app = "org.lumora.Hidden"
        base = self.make_app(app)
        added = self.sandboxed(base, [LOGINITEMS, "add", "--hidden", DAEMON])
        self.assertEqual(added.returncode, 0, added.stderr)
        self.assertEqual(self.dex_starts(app), ["run", "--command=/usr/bin/env", app,
                                                "LOGIN_ITEM_HIDDEN=1", DAEMON])
        listed = self.sandboxed(base, [LOGINITEMS])
        self.assertIn("Hide Info:        true", listed.stdout)

    def test_refused_in_the_dialog(self):
        app = "org.lumora.Asked"
        base = self.make_app(app)
        self.set_permission(app, "ask")
        before = self.responses_so_far()
        loader = self.sandboxed(base, [BOOT_LOADER], wait=False)
        display = dict(self.session.env)

        def dialog():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                                   env=display, capture_output=True, text=True)
            return found.stdout.split()

        window = wait_for(dialog, 30, "the Access dialog")[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=display, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], env=display, timeout=10)
        out, err = loader.communicate(timeout=60)
        self.assertEqual((loader.returncode, out, err), (EXIT_PORTAL_REFUSED, "", ""))
        code, _ = self.last_response(base, before)
        self.assertNotEqual(code, 0)
        self.assertIsNone(self.entry(app))
        self.assertEqual(self.kept(base)["granted"], "0")
        listed = self.sandboxed(base, [LOGINITEMS, "list"])
        self.assertEqual((listed.returncode, listed.stdout), (0, "No login items.\n"))
        self.assertIn("requires approval", listed.stderr)
        why = self.sandboxed(base, [LOGINITEMS, "why", DAEMON])
        self.assertEqual(why.returncode, 0, why.stderr)
        self.assertIn("next login: requires-approval", why.stdout)

    def test_refused_by_policy_deletes_the_entry(self):
        app = "org.lumora.Denied"
        base = self.make_app(app)
        self.assertEqual(self.run_program(base, BOOT_LOADER), EXIT_OK)
        self.assertIsNotNone(self.entry(app))
        self.set_permission(app, "no")
        before = self.responses_so_far()
        self.assertEqual(self.run_program(base, BOOT_LOADER), EXIT_PORTAL_REFUSED)
        self.assertEqual(self.last_response(base, before),
                         (1, {"background": "false", "autostart": "false"}))
        self.assertIsNone(self.entry(app), "the portal's rule: a refusal deletes the entry")
        result = self.sandboxed(base, [LOGINITEMS, "add", DAEMON])
        self.assertEqual(result.returncode, 1)
        self.assertIn("requires approval", result.stderr)

    def test_no_portal_to_ask(self):
        app = "org.lumora.Alone"
        base = self.make_app(app)
        # A bus with no portal and nothing it could start.
        empty = self.session.start_bus("empty-bus", with_services=False)
        # A portal with a Background backend but no Access backend has no
        # Background interface.
        partial = self.session.start_bus("partial-bus")
        portals = os.path.join(self.root, "portals-background-only")
        os.makedirs(portals)
        shutil.copy(os.path.join(PORTALS, "gnome.portal"), portals)
        self.session.start_portal("unix:path=" + partial, portals, "partial-portal")
        for label, address, socket in (
                ("no session bus", "unix:path=/nonexistent/bus", None),
                ("no portal on the bus", "unix:path=" + empty, empty),
                ("no Background interface", "unix:path=" + partial, partial)):
            for program in (BOOT_LOADER, BOOT_UNLOADER):
                with self.subTest(case=label, program=program):
                    saved = self.socket
                    self.socket = socket or saved
                    try:
                        status = self.run_program(base, program, address=address)
                    finally:
                        self.socket = saved
                    self.assertEqual(status, EXIT_PORTAL_UNREACHABLE)
        self.assertIsNone(self.entry(app))
        self.assert_nothing_in_sandbox_config(base)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--boot-loader", required=True)
    parser.add_argument("--boot-unloader", required=True)
    parser.add_argument("--loginitems", required=True)
    ARGS, rest = parser.parse_known_args()
    missing = missing_programs()
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 0
    probe = subprocess.run(["bwrap", "--ro-bind", "/", "/", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("skipped: bwrap cannot make a sandbox here: " + probe.stderr.strip())
        return 0
    program = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
