#!/usr/bin/env python3
"""End-to-end tests of the three programs on their installed layout.

`programs_e2e.py --cmake CMAKE --build BUILD --stage STAGE install` installs the
build into a prefix below STAGE whose name holds spaces and shell characters.
`programs_e2e.py --stage STAGE [TestClass...]` then runs the tests: each case
copies that installation into a scratch folder of its own (again with spaces
and shell characters in its name), adds a daemon or an application, points
HOME and XDG_CONFIG_HOME at scratch folders, prepares the login item list with
plistlib, runs a program with an argument vector and checks its exit status,
its silence and the list it leaves.
"""

import argparse
import datetime
import fcntl
import json
import os
import plistlib
import pwd
import resource
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# A name that any shell between a program and a path would split or expand.
AWKWARD = "with spaces;touch pwned&|<>$(touch pwned2)`touch pwned3`'q'\"*?"
PREFIX_NAME = "prefix " + AWKWARD
STAGE = None  # set from the command line

BOOT_LOADER = "LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader"
BOOT_UNLOADER = "LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader"
LOADER = "LumoraLoader.app/Contents/MacOS/LumoraLoader"
RESOURCES = "LumoraLoader.app/Contents/Resources"

# Exit statuses of the programs (README.md).
EXIT_OK, EXIT_STORE_FAILED, EXIT_ITEM_MISSING, EXIT_PATH_UNUSABLE, EXIT_LAUNCH_FAILED = 0, 1, 2, 3, 4
EXIT_FOLDER_UNREADABLE, EXIT_DAEMON_CANNOT_START = 7, 8
EXIT_WILL_NOT_START, EXIT_STILL_STARTS_FOR_ALL_USERS = 11, 12

# A user id no account uses: root runs the programs as this user where
# permissions must apply.
SCRATCH_UID = next(uid for uid in range(61100, 62000) if not any(
    p.pw_uid == uid for p in pwd.getpwall()))

KEY = "AutoLaunchedApplicationDictionary"


def staged_prefix():
    return os.path.join(STAGE, PREFIX_NAME)


def write_executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def item(path, hide=False, **extra):
    entry = {"Path": path, "Hide": hide}
    entry.update(extra)
    return entry


class Kit:
    """One scratch installation with its own home and preferences."""

    def __init__(self, case, below=""):
        self.root = tempfile.mkdtemp(prefix="lumora-e2e " + AWKWARD)
        case.addCleanup(shutil.rmtree, self.root, True)
        self.prefix = os.path.join(self.root, below, "kit " + AWKWARD) if below else \
            os.path.join(self.root, "kit " + AWKWARD)
        shutil.copytree(staged_prefix(), self.prefix, symlinks=True)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.home)
        self.prefs = os.path.join(self.config, "Preferences", "loginwindow.plist")

    def add_daemon(self, name="LumoraDaemon"):
        path = os.path.join(self.prefix, name)
        write_executable(path, "#!/bin/sh\nexit 0\n")
        return path

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in ("APPIMAGE", "APPDIR")}
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = self.config
        env.update(getattr(self, "extra_env", {}))
        return env

    def autostart_entries(self):
        """The kit's autostart entries: file name -> the path it starts."""
        folder = os.path.join(self.config, "autostart")
        entries = {}
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.endswith(".desktop"):
                with open(os.path.join(folder, name)) as f:
                    for line in f:
                        if line.startswith("X-Lumora-LoginItem="):
                            entries[name] = line.rstrip("\n").split("=", 1)[1]
        return entries

    def hand_to_scratch_user(self):
        """Makes the next runs those of a user whom permissions bind: as root,
        a scratch user who owns the home and configuration folders (the
        installation stays root's); otherwise the current user."""
        if os.geteuid() != 0:
            return
        os.chmod(self.root, 0o755)
        for top in (self.home, self.config):
            os.makedirs(top, exist_ok=True)
            for folder, dirs, files in os.walk(top):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, SCRATCH_UID, SCRATCH_UID)
        self.user = SCRATCH_UID

    def run(self, program, args=(), file_size_limit=None):
        """Runs a program (under a file-size limit in bytes, when given);
        returns its exit status (negative for a signal)."""
        user = {}
        if getattr(self, "user", None) is not None:
            user = dict(user=self.user, group=self.user, extra_groups=[])
        limit = None
        if file_size_limit is not None:
            limit = lambda: resource.setrlimit(  # noqa: E731
                resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        path = os.path.join(self.prefix, program)
        # Files, not pipes: an application that the launcher starts inherits
        # them and must not keep this call waiting.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([path, *args], env=self.environment(), cwd=self.root,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120,
                                  preexec_fn=limit, **user)
            out.seek(0)
            err.seek(0)
            self.output = out.read() + err.read()
        return done.returncode

    # The login item list.
    def write_prefs(self, root, fmt=plistlib.FMT_XML):
        os.makedirs(os.path.dirname(self.prefs), exist_ok=True)
        with open(self.prefs, "wb") as f:
            f.write(plistlib.dumps(root, fmt=fmt))

    def write_items(self, items, fmt=plistlib.FMT_XML, **other_keys):
        self.write_prefs({KEY: items, **other_keys}, fmt)

    def read_prefs(self):
        with open(self.prefs, "rb") as f:
            return plistlib.load(f)

    def read_items(self):
        return self.read_prefs().get(KEY)

    def append_as_another_program(self, entry):
        """Appends an item the way another well-behaved program would: under
        the list's lock, writing a whole new file."""
        os.makedirs(os.path.dirname(self.prefs), exist_ok=True)
        fd = os.open(self.prefs + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            root = self.read_prefs() if os.path.exists(self.prefs) else {}
            root.setdefault(KEY, []).append(entry)
            with open(self.prefs + ".other", "wb") as f:
                plistlib.dump(root, f)
            os.replace(self.prefs + ".other", self.prefs)
        finally:
            os.close(fd)

    def run_beside_another_program(self, program, runs, before_each=None):
        """Runs `program` `runs` times (each after `before_each`, when given)
        while another program keeps appending items; returns the exit
        statuses and the items the other appended."""
        stop = threading.Event()
        appended = []

        def other():
            while not stop.is_set():
                entry = item("/opt/other/%d" % len(appended))
                self.append_as_another_program(entry)
                appended.append(entry)
                time.sleep(0.0005)

        thread = threading.Thread(target=other)
        thread.start()
        try:
            codes = []
            for _ in range(runs):
                if before_each is not None:
                    before_each()
                codes.append(self.run(program))
        finally:
            stop.set()
            thread.join()
        return codes, appended

    def run_while_the_lock_is_held(self, program):
        """Runs `program` while another program holds the list's lock; the
        timeout only keeps a hanging run from hanging the suite."""
        os.makedirs(os.path.dirname(self.prefs), exist_ok=True)
        fd = os.open(self.prefs + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            return self.run(program)
        finally:
            os.close(fd)

    def give_folders_to_another_user(self):
        """Makes the home and configuration folders, and all in them, a
        scratch user's, while the programs go on running as root: what
        `sudo -E` or `su` without `-` leave."""
        for top in (self.home, self.config):
            os.makedirs(top, exist_ok=True)
            for folder, dirs, files in os.walk(top):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, SCRATCH_UID, SCRATCH_UID)

    def files_below(self, top):
        return sorted(os.path.join(folder, name) for folder, dirs, files in os.walk(top)
                      for name in dirs + files)

    def write_all_users_items(self, items):
        """The list kept for all users of this host, in a scratch folder of
        XDG_CONFIG_DIRS."""
        self.system = os.path.join(self.root, "system")
        self.extra_env = dict(getattr(self, "extra_env", {}), XDG_CONFIG_DIRS=self.system)
        try:
            with open("/etc/machine-id") as f:
                host = f.readline().rstrip("\n")
        except OSError:
            host = ""
        byhost = os.path.join(self.system, "Preferences", "ByHost")
        os.makedirs(byhost, mode=0o755, exist_ok=True)
        with open(os.path.join(byhost, "loginwindow.%s.plist" % (host or socket.gethostname())),
                  "wb") as f:
            plistlib.dump({KEY: items}, f)

    def prefs_bytes(self):
        try:
            with open(self.prefs, "rb") as f:
                return f.read()
        except (FileNotFoundError, NotADirectoryError):
            return None


# Items written by other software, with keys and value types the store never
# writes itself.
APP_A = item("/Applications/Alpha.app", Kind="Alpha", Count=-(2 ** 40), Ratio=0.1,
             When=datetime.datetime(2020, 2, 29, 12, 30, 5), Blob=b"\x00\xffbytes",
             Nested={"List": [1, "two", True], "Empty": {}})
APP_B = item("/opt/Beta/bin/beta", hide=True, Note="kept as is")

# Items by their path: whether they count as the daemon's.
LOOKALIKES = [
    (item("/usr/local/old/LumoraDaemon"), True, "the daemon in another folder"),
    (item("/opt/x/LumoraDaemon/"), True, "a trailing / gives no empty component"),
    (item("//opt//x//LumoraDaemon//"), True, "runs of / count as one"),
    (item("LumoraDaemon", hide=True), True, "a bare name, hidden"),
    (item("/opt/x/LumoraDaemon.app"), False, "another name: an extension"),
    (item("/opt/x/lumoradaemon"), False, "another name: case"),
    (item("/opt/x/LumoraDaemonX"), False, "another name: longer"),
    (item("/opt/LumoraDaemon/x"), False, "the name is not the last component"),
    ({"Hide": False, "Label": "no path"}, False, "no Path: never removed"),
    (item("/opt/\u00e9/LumoraDaemon"), False, "the store cannot read a non-ASCII path"),
    (item("/" + "d" * 1100 + "/LumoraDaemon"), False, "a path too long for the store"),
]


class BootLoaderTests(unittest.TestCase):

    def test_absent_list_gets_one_item_and_arguments_are_ignored(self):
        for args in ((), ("-h", "-x", "LumoraDaemon", "--helpful"), ("-", "help")):
            with self.subTest(args=args):
                kit = Kit(self)
                daemon = kit.add_daemon()
                self.assertEqual(kit.run(BOOT_LOADER, args), EXIT_OK)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.read_items(), [item(daemon)])

    def test_other_keys_of_the_domain_are_kept(self):
        kit = Kit(self)
        daemon = kit.add_daemon()
        kit.write_prefs({"OtherSetting": "on", "Numbers": [1, 2]})
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_prefs(),
                         {"OtherSetting": "on", "Numbers": [1, 2], KEY: [item(daemon)]})

    def test_stale_items_replaced_by_one_at_the_end_others_untouched(self):
        kit = Kit(self)
        daemon = kit.add_daemon()
        kit.write_items([APP_A, item("/old/place/LumoraDaemon"), APP_B,
                         item("/other/LumoraDaemon", hide=True)])
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_A, APP_B, item(daemon)])
        # A second run finds its own item and replaces it.
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_A, APP_B, item(daemon)])

    def test_reads_a_binary_list(self):
        kit = Kit(self)
        daemon = kit.add_daemon()
        kit.write_items([APP_B, item("/old/LumoraDaemon")], fmt=plistlib.FMT_BINARY)
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_B, item(daemon)])

    def test_only_items_named_exactly_LumoraDaemon_are_removed(self):
        kit = Kit(self)
        daemon = kit.add_daemon()
        kit.write_items([entry for entry, _, _ in LOOKALIKES])
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        kept = [entry for entry, removed, _ in LOOKALIKES if not removed]
        items = kit.read_items()
        for entry, removed, reason in LOOKALIKES:
            with self.subTest(reason):
                self.assertEqual(entry in items, not removed)
        self.assertEqual(items, kept + [item(daemon)])

    def test_daemon_found_by_its_exact_name_among_lookalikes(self):
        for real_is_folder in (False, True):
            with self.subTest(real_is_folder=real_is_folder):
                kit = Kit(self)
                for name in ("lumoradaemon", "LumoraDaemon ", "LumoraDaemonX", "LumoraDaemo"):
                    kit.add_daemon(name)
                os.makedirs(os.path.join(kit.prefix, "LumoraDaemon.app"))
                real = os.path.join(kit.prefix, "LumoraDaemon")
                if real_is_folder:
                    os.makedirs(real)
                else:
                    kit.add_daemon()
                # An empty folder is registered too, and said to be unable to start.
                self.assertEqual(kit.run(BOOT_LOADER),
                                 EXIT_DAEMON_CANNOT_START if real_is_folder else EXIT_OK)
                self.assertEqual(kit.read_items(), [item(real)])

    def test_changes_of_another_program_meanwhile_are_kept(self):
        kit = Kit(self)
        daemon = kit.add_daemon()
        kit.write_items([APP_B, item("/old/LumoraDaemon")])
        codes, appended = kit.run_beside_another_program(BOOT_LOADER, 15)
        self.assertEqual(codes, [EXIT_OK] * 15)
        items = kit.read_items()
        self.assertEqual([entry for entry in items if entry["Path"].endswith("LumoraDaemon")],
                         [item(daemon)])
        self.assertEqual([entry for entry in items if entry not in appended],
                         [APP_B, item(daemon)])
        self.assertGreater(len(appended), 0)

    def test_failures_give_their_code_and_leave_the_list_as_it_was(self):
        listed = [APP_A, item("/old/LumoraDaemon"), APP_B]

        def no_daemon(kit):
            for name in ("lumoradaemon", "LumoraDaemon.app", "LumoraDaemon "):
                kit.add_daemon(name)
            kit.write_items(listed)

        def daemon_and_list(kit):
            kit.add_daemon()
            kit.write_items(listed)

        def unparsable_file(kit):
            kit.add_daemon()
            os.makedirs(os.path.dirname(kit.prefs), exist_ok=True)
            with open(kit.prefs, "wb") as f:
                f.write(b"<?xml version='1.0'?><plist><array><dict><key>Pa")

        def list_of_wrong_type(kit):
            kit.add_daemon()
            kit.write_prefs({KEY: "not a list"})

        def list_that_cannot_be_written_back(kit):
            # A binary file can hold a control character that an XML file
            # cannot; the store then refuses every change of the list.
            kit.add_daemon()
            kit.write_items([item("/opt/App", Note="bell\x07"), item("/old/LumoraDaemon")],
                            fmt=plistlib.FMT_BINARY)

        def no_preference_folder(kit):
            kit.add_daemon()
            open(kit.config, "w").close()  # a file where the folder would go

        cases = [
            ("no item named LumoraDaemon beside the bundle", None, no_daemon, EXIT_ITEM_MISSING),
            ("the daemon's path is longer than 1,000 bytes",
             os.path.join(*["long folder " + "x" * 200] * 5), daemon_and_list, EXIT_PATH_UNUSABLE),
            ("the daemon's path holds a non-ASCII byte", "Lumor\u00e9 Apps", daemon_and_list,
             EXIT_PATH_UNUSABLE),
            ("the daemon's path holds a control character", "tab\tand\x01", daemon_and_list,
             EXIT_PATH_UNUSABLE),
            ("the preference file cannot be parsed", None, unparsable_file, EXIT_STORE_FAILED),
            ("the stored list is not an array", None, list_of_wrong_type, EXIT_STORE_FAILED),
            ("the store refuses to remove", None, list_that_cannot_be_written_back,
             EXIT_STORE_FAILED),
            ("the list's lock cannot be taken", None, no_preference_folder, EXIT_STORE_FAILED),
        ]
        for reason, below, prepare, code in cases:
            with self.subTest(reason):
                kit = Kit(self, below or "")
                prepare(kit)
                before = kit.prefs_bytes()
                self.assertEqual(kit.run(BOOT_LOADER), code)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.prefs_bytes(), before)


    def test_the_status_says_whether_the_next_login_starts_the_daemon(self):
        def nothing(kit):
            pass

        def configuration_folder_writable_by_others(kit):
            os.makedirs(kit.config, exist_ok=True)
            os.chmod(kit.config, 0o777)

        def preferences_folder_writable_by_its_group(kit):
            kit.write_items([APP_B])
            os.chmod(os.path.dirname(kit.prefs), 0o770)

        cases = [  # (why, prepare, status)
            ("a list the next login reads", nothing, EXIT_OK),
            ("a configuration folder anyone can write: the list is not trusted",
             configuration_folder_writable_by_others, EXIT_WILL_NOT_START),
            ("a Preferences folder its group can write: not trusted",
             preferences_folder_writable_by_its_group, EXIT_WILL_NOT_START),
        ]
        for reason, prepare, code in cases:
            with self.subTest(reason):
                kit = Kit(self)
                daemon = kit.add_daemon()
                prepare(kit)
                self.assertEqual(kit.run(BOOT_LOADER), code)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.read_items()[-1], item(daemon), "registered all the same")

    def test_a_held_lock_ends_the_run_with_status_1(self):
        kit = Kit(self)
        kit.add_daemon()
        kit.write_items([APP_B, item("/old/LumoraDaemon")])
        before = kit.prefs_bytes()
        self.assertEqual(kit.run_while_the_lock_is_held(BOOT_LOADER), EXIT_STORE_FAILED)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.prefs_bytes(), before)

    def test_never_writes_into_the_folders_of_another_user(self):
        if os.geteuid() != 0:
            print("skipped: needs root to run with another user's folders")
            self.skipTest("needs root")
        kit = Kit(self)
        kit.add_daemon()
        kit.give_folders_to_another_user()
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_STORE_FAILED)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.files_below(kit.config), [], "no list, lock file or entry")
        self.assertEqual(kit.files_below(kit.home), [])

    def test_a_folder_that_cannot_be_read_gives_its_own_code_and_changes_nothing(self):
        kit = Kit(self)
        kit.add_daemon()
        listed = [APP_A, item("/old/LumoraDaemon")]
        kit.write_items(listed)
        kit.hand_to_scratch_user()
        before = kit.prefs_bytes()
        os.chmod(kit.prefix, 0o311)  # searchable, not readable: the daemon cannot be looked up
        self.addCleanup(os.chmod, kit.prefix, 0o755)
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_FOLDER_UNREADABLE)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.prefs_bytes(), before)

    def test_a_daemon_that_cannot_start_is_registered_with_its_own_code(self):
        def not_executable(kit):
            path = kit.add_daemon()
            os.chmod(path, 0o644)

        def bundle_without_executable(kit):
            os.makedirs(os.path.join(kit.prefix, "LumoraDaemon", "Contents", "MacOS"))

        cases = [  # (prepare, why)
            (not_executable, "a file without execute permission"),
            (bundle_without_executable, "a bundle folder without its executable"),
        ]
        for prepare, why in cases:
            with self.subTest(why):
                kit = Kit(self)
                prepare(kit)
                kit.write_items([APP_A, item("/old/LumoraDaemon")])
                kit.hand_to_scratch_user()
                self.assertEqual(kit.run(BOOT_LOADER), EXIT_DAEMON_CANNOT_START)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.read_items(),
                                 [APP_A, item(os.path.join(kit.prefix, "LumoraDaemon"))])


    def test_a_moved_install_replaces_the_item_whose_folder_is_gone(self):
        kit = Kit(self)
        old_daemon = kit.add_daemon()
        kit.write_items([APP_A])
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_A, item(old_daemon)])
        # The application moves (or an update puts it) into a new folder; the
        # old one is gone.
        old_prefix = kit.prefix
        kit.prefix = os.path.join(kit.root, "moved " + AWKWARD)
        os.rename(old_prefix, kit.prefix)
        self.assertFalse(os.path.exists(old_prefix))
        new_daemon = os.path.join(kit.prefix, "LumoraDaemon")
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.read_items(), [APP_A, item(new_daemon)])
        self.assertNotIn(old_daemon, kit.autostart_entries().values())
        # The next login starts the daemon from its new place, and only there.
        self.assertEqual(kit.run("loginitems", ["list", "--json"]), EXIT_OK)
        listed = json.loads(kit.output.decode())
        self.assertEqual([(i["path"], i["starts"]) for i in listed],
                         [(APP_A["Path"], False), (new_daemon, True)])

    def test_never_stores_a_path_inside_a_mounted_AppImage(self):
        kit = Kit(self)
        kit.add_daemon()
        kit.write_items([APP_A, item("/opt/installed/LumoraDaemon")])
        before = kit.prefs_bytes()
        entries = kit.autostart_entries()
        image = os.path.join(kit.root, "Lumora-x86_64.AppImage")
        # The kit running from the image's mount: its daemon lies there too.
        kit.extra_env = {"APPIMAGE": image, "APPDIR": kit.prefix}
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_PATH_UNUSABLE)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.prefs_bytes(), before)
        self.assertEqual(kit.autostart_entries(), entries)
        loginitems = os.path.join(kit.prefix, "loginitems")
        if os.path.exists(loginitems):
            self.assertEqual(kit.run("loginitems", ["add", os.path.join(kit.prefix, "LumoraDaemon")]),
                             EXIT_PATH_UNUSABLE)
            self.assertIn(b"inside the mounted AppImage", kit.output)
            self.assertEqual(kit.prefs_bytes(), before)
        # An APPDIR the programs do not run from is some other image's.
        elsewhere = os.path.join(kit.root, "other-mount")
        os.makedirs(elsewhere)
        kit.extra_env = {"APPIMAGE": image, "APPDIR": elsewhere}
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_A, item(os.path.join(kit.prefix, "LumoraDaemon"))])


class BootUnloaderTests(unittest.TestCase):

    def test_absent_list_stays_absent(self):
        kit = Kit(self)
        self.assertEqual(kit.run(BOOT_UNLOADER, ("ignored",)), EXIT_OK)
        self.assertEqual(kit.output, b"")
        self.assertIsNone(kit.prefs_bytes())

    def test_removes_the_daemons_items_and_keeps_the_rest(self):
        kit = Kit(self)  # no daemon installed: the unloader does not need it
        kit.write_items([APP_A, item("/old/place/LumoraDaemon"), APP_B,
                         item("/other/LumoraDaemon", hide=True)])
        self.assertEqual(kit.run(BOOT_UNLOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_A, APP_B])

    def test_only_items_named_exactly_LumoraDaemon_are_removed(self):
        kit = Kit(self)
        kit.write_items([entry for entry, _, _ in LOOKALIKES])
        self.assertEqual(kit.run(BOOT_UNLOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [entry for entry, removed, _ in LOOKALIKES
                                            if not removed])

    def test_undoes_the_boot_loader(self):
        kit = Kit(self)
        kit.add_daemon()
        kit.write_items([APP_B])
        self.assertEqual(kit.run(BOOT_LOADER), EXIT_OK)
        self.assertEqual(kit.run(BOOT_UNLOADER), EXIT_OK)
        self.assertEqual(kit.read_items(), [APP_B])

    def test_changes_of_another_program_meanwhile_are_kept(self):
        kit = Kit(self)
        kit.write_items([APP_B])
        # Before each run, a daemon item for the unloader to remove.
        codes, appended = kit.run_beside_another_program(
            BOOT_UNLOADER, 15, lambda: kit.append_as_another_program(item("/old/LumoraDaemon")))
        self.assertEqual(codes, [EXIT_OK] * 15)
        self.assertEqual([entry for entry in kit.read_items() if entry not in appended],
                         [APP_B])
        self.assertGreater(len(appended), 0)

    def test_failures_give_their_code_and_leave_the_list_as_it_was(self):
        def list_that_cannot_be_written_back(kit):
            kit.write_items([item("/opt/App", Note="bell\x07"), item("/old/LumoraDaemon")],
                            fmt=plistlib.FMT_BINARY)

        def no_preference_folder(kit):
            open(kit.config, "w").close()

        def unparsable_file(kit):
            os.makedirs(os.path.dirname(kit.prefs), exist_ok=True)
            with open(kit.prefs, "wb") as f:
                f.write(b"<?xml version='1.0'?><plist><array><dict><key>Pa")

        def link_at_the_file(kit):
            os.makedirs(os.path.dirname(kit.prefs), exist_ok=True)
            target = os.path.join(kit.root, "elsewhere.plist")
            with open(target, "wb") as f:
                plistlib.dump({KEY: [item("/old/LumoraDaemon")]}, f)
            os.symlink(target, kit.prefs)

        cases = [
            ("the store refuses to remove", list_that_cannot_be_written_back),
            ("the list's lock cannot be taken", no_preference_folder),
            ("the preference file cannot be parsed", unparsable_file),
            ("a link stands where the preference file should be", link_at_the_file),
        ]
        for reason, prepare in cases:
            with self.subTest(reason):
                kit = Kit(self)
                prepare(kit)
                before = kit.prefs_bytes()
                self.assertEqual(kit.run(BOOT_UNLOADER), EXIT_STORE_FAILED)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.prefs_bytes(), before)

    def test_the_status_says_whether_the_list_of_all_users_still_starts_it(self):
        if os.geteuid() != 0:
            print("skipped: needs root to keep a list for all users")
            self.skipTest("needs root")

        def not_executable(kit):
            path = kit.add_daemon()
            os.chmod(path, 0o644)
            return path

        cases = [  # (why, the daemon of the list of all users, status)
            ("the list of all users starts the daemon", lambda kit: kit.add_daemon(),
             EXIT_STILL_STARTS_FOR_ALL_USERS),
            ("it lists a daemon that cannot start", not_executable, EXIT_OK),
            ("it lists no daemon", lambda kit: None, EXIT_OK),
        ]
        for reason, daemon, code in cases:
            with self.subTest(reason):
                kit = Kit(self)
                path = daemon(kit)
                kit.write_all_users_items([APP_B] + ([item(path)] if path else []))
                kit.write_items([APP_A, item("/old/LumoraDaemon")])
                self.assertEqual(kit.run(BOOT_UNLOADER), code)
                self.assertEqual(kit.output, b"")
                self.assertEqual(kit.read_items(), [APP_A], "removed from the user's list")

    def test_a_held_lock_ends_the_run_with_status_1(self):
        kit = Kit(self)
        kit.write_items([APP_B, item("/old/LumoraDaemon")])
        before = kit.prefs_bytes()
        self.assertEqual(kit.run_while_the_lock_is_held(BOOT_UNLOADER), EXIT_STORE_FAILED)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.prefs_bytes(), before)

    def test_never_writes_into_the_folders_of_another_user(self):
        if os.geteuid() != 0:
            print("skipped: needs root to run with another user's folders")
            self.skipTest("needs root")
        kit = Kit(self)
        kit.write_items([APP_B, item("/old/LumoraDaemon")])
        kit.give_folders_to_another_user()
        before, files = kit.prefs_bytes(), kit.files_below(kit.config)
        self.assertEqual(kit.run(BOOT_UNLOADER), EXIT_STORE_FAILED)
        self.assertEqual(kit.output, b"")
        self.assertEqual(kit.prefs_bytes(), before)
        self.assertEqual(kit.files_below(kit.config), files, "no lock file or entry")

    def test_a_file_size_limit_fails_the_write_of_both_programs_cleanly(self):
        # A list larger than the limit (ulimit -f): the new file cannot be
        # written. A failed write and status 1, never SIGXFSZ; the old file
        # whole and no new file left beside it.
        for program in (BOOT_LOADER, BOOT_UNLOADER):
            with self.subTest(program):
                kit = Kit(self)
                kit.add_daemon()
                kit.write_items([item("/Applications/App%03d.app" % i) for i in range(100)] +
                                [item("/old/LumoraDaemon")])
                before = kit.prefs_bytes()
                self.assertGreater(len(before), 8192)
                self.assertEqual(kit.run(program, file_size_limit=4096), EXIT_STORE_FAILED)
                self.assertEqual(kit.prefs_bytes(), before)
                folder = os.path.dirname(kit.prefs)
                # The record of the entries may say a removal was under way.
                self.assertEqual(
                    sorted(set(os.listdir(folder)) - {"loginwindow.plist.autostart"}),
                    ["loginwindow.plist", "loginwindow.plist.lock"])


# The sample application: waits (at most 20 s) for $HOME/release when that
# file is asked for, then appends its own path to $HOME/ran.
APPLICATION = """#!/bin/sh
if [ -e "$HOME/hold" ]; then
    i=0
    while [ ! -e "$HOME/release" ] && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.02; done
fi
echo "$0" >> "$HOME/ran"
"""


def wait_for(path, seconds=20):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class LoaderTests(unittest.TestCase):

    def ran(self, kit):
        ran = os.path.join(kit.home, "ran")
        if not wait_for(ran):
            return None
        time.sleep(0.05)  # the line is written right after the file appears
        with open(ran) as f:
            return f.read().splitlines()

    def test_starts_an_executable_and_returns_before_it_ends(self):
        kit = Kit(self)
        app = os.path.join(kit.prefix, RESOURCES, "Lumora")
        write_executable(app, APPLICATION)
        open(os.path.join(kit.home, "hold"), "w").close()
        self.assertEqual(kit.run(LOADER, ("ignored",)), EXIT_OK)
        self.assertEqual(kit.output, b"")
        self.assertFalse(os.path.exists(os.path.join(kit.home, "ran")),
                         "the launcher waited for the application")
        open(os.path.join(kit.home, "release"), "w").close()
        self.assertEqual(self.ran(kit), [app])

    def test_starts_a_bundle_folder(self):
        cases = [
            ("executable named after the folder", None, "Lumora"),
            ("executable named by Info.plist", {"CFBundleExecutable": "Lumora Main"},
             "Lumora Main"),
        ]
        for reason, info, executable in cases:
            with self.subTest(reason):
                kit = Kit(self)
                bundle = os.path.join(kit.prefix, RESOURCES, "Lumora")
                exe = os.path.join(bundle, "Contents", "MacOS", executable)
                write_executable(exe, APPLICATION)
                if info is not None:
                    with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as f:
                        plistlib.dump(info, f)
                self.assertEqual(kit.run(LOADER), EXIT_OK)
                self.assertEqual(self.ran(kit), [exe])

    def test_failures_give_their_code(self):
        def no_resources(kit):
            shutil.rmtree(os.path.join(kit.prefix, RESOURCES))

        def only_lookalikes(kit):
            for name in ("lumora", "Lumora.app", "Lumora "):
                write_executable(os.path.join(kit.prefix, RESOURCES, name), APPLICATION)

        def not_executable(kit):
            path = os.path.join(kit.prefix, RESOURCES, "Lumora")
            write_executable(path, APPLICATION)
            os.chmod(path, 0o644)

        def bundle_without_executable(kit):
            os.makedirs(os.path.join(kit.prefix, RESOURCES, "Lumora", "Contents", "MacOS"))

        def not_a_program(kit):
            write_executable(os.path.join(kit.prefix, RESOURCES, "Lumora"), "plain text\n")

        def resources_is_a_file(kit):
            resources = os.path.join(kit.prefix, RESOURCES)
            os.rmdir(resources)
            write_executable(resources, APPLICATION)

        def unreadable_resources(kit):
            resources = os.path.join(kit.prefix, RESOURCES)
            write_executable(os.path.join(resources, "Lumora"), APPLICATION)
            kit.hand_to_scratch_user()
            os.chmod(resources, 0o311)

        cases = [
            ("no Resources folder", no_resources, EXIT_ITEM_MISSING),
            ("no item named exactly Lumora", only_lookalikes, EXIT_ITEM_MISSING),
            ("an application without execute permission", not_executable, EXIT_LAUNCH_FAILED),
            ("a bundle folder without its executable", bundle_without_executable,
             EXIT_LAUNCH_FAILED),
            ("a file in no executable format", not_a_program, EXIT_LAUNCH_FAILED),
            ("a file where the Resources folder should be", resources_is_a_file,
             EXIT_FOLDER_UNREADABLE),
            ("a Resources folder that cannot be read", unreadable_resources,
             EXIT_FOLDER_UNREADABLE),
        ]
        for reason, prepare, code in cases:
            with self.subTest(reason):
                kit = Kit(self)
                prepare(kit)
                self.assertEqual(kit.run(LOADER), code)
                self.assertEqual(kit.output, b"")
                time.sleep(0.1)
                self.assertFalse(os.path.exists(os.path.join(kit.home, "ran")))


class ArgumentTests(unittest.TestCase):
    """--help and --version answer and change nothing, wherever they stand."""

    # (program, arguments, what stdout starts with); reason in the comment.
    CASES = [
        (BOOT_LOADER, ["--help"], b"usage: LumoraBootLoader\n"),  # would register
        (BOOT_LOADER, ["--bogus", "--version"], b"LumoraBootLoader (Lumora kit) "),  # not first
        (BOOT_UNLOADER, ["--help"], b"usage: LumoraBootUnloader\n"),  # would remove
        (BOOT_UNLOADER, ["--", "--version"], b"LumoraBootUnloader (Lumora kit) "),  # past --
        (LOADER, ["--help"], b"usage: LumoraLoader\n"),  # would start Lumora
        (LOADER, ["x", "--version", "--help"], b"LumoraLoader (Lumora kit) "),  # first wins
    ]

    def test_help_and_version_change_nothing(self):
        for program, args, start in self.CASES:
            with self.subTest(program=program, args=args):
                kit = Kit(self)
                daemon = kit.add_daemon()
                write_executable(os.path.join(kit.prefix, RESOURCES, "Lumora"),
                                 "#!/bin/sh\ntouch \"$HOME/started\"\n")
                stale = [item("/old/LumoraDaemon"), item("/opt/Other.app")]
                kit.write_items(stale)
                before = os.stat(kit.prefs)
                path = os.path.join(kit.prefix, program)
                done = subprocess.run([path, *args], env=kit.environment(),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith(start), done.stdout)
                self.assertEqual(done.stderr, b"")
                if b"usage" in start:
                    self.assertIn(b"Exit status:", done.stdout)
                self.assertEqual(kit.read_items(), stale)
                self.assertEqual(os.stat(kit.prefs).st_ino, before.st_ino, "not rewritten")
                time.sleep(0.1)
                self.assertFalse(os.path.exists(os.path.join(kit.home, "started")))
                self.assertNotIn(item(daemon), kit.read_items())

    def test_help_to_a_full_disk_fails(self):
        with open("/dev/full", "w") as full:
            done = subprocess.run([os.path.join(staged_prefix(), BOOT_LOADER), "--help"],
                                  stdout=full, stderr=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 1)


class LayoutTests(unittest.TestCase):

    def test_installed_bundles(self):
        prefix = staged_prefix()
        for program in (BOOT_LOADER, BOOT_UNLOADER, LOADER):
            with self.subTest(program):
                mode = os.stat(os.path.join(prefix, program)).st_mode
                self.assertTrue(stat.S_ISREG(mode) and mode & stat.S_IXUSR)
        resources = os.path.join(prefix, RESOURCES)
        self.assertTrue(os.path.isdir(resources))
        self.assertEqual(os.listdir(resources), [])

    def test_no_shell_ran_on_the_awkward_names(self):
        # Every test above ran in folders named with shell syntax.
        for folder in (STAGE, os.getcwd()):
            for name in ("pwned", "pwned2", "pwned3"):
                self.assertFalse(os.path.exists(os.path.join(folder, name)), name)


def install(cmake, build):
    prefix = staged_prefix()
    shutil.rmtree(STAGE, ignore_errors=True)
    os.makedirs(STAGE)
    done = subprocess.run([cmake, "--install", build, "--prefix", prefix,
                           "--component", "runtime"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(done.stdout.decode(errors="replace"))
    return done.returncode


def main():
    global STAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    args, rest = parser.parse_known_args()
    STAGE = os.path.abspath(args.stage)
    if rest == ["install"]:
        return install(args.cmake, args.build)
    return 0 if unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result \
        .wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
