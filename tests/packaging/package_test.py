#!/usr/bin/env python3
"""The Debian packages, as scripts/package builds them on this machine.

`package_test.py --source SRC --out DIR --version X.Y.Z` runs SRC/scripts/package
(dpkg-buildpackage) into DIR, then reads the two .deb files with dpkg-deb and checks their control
fields, configuration files, checksums and every member of their file trees:
where it lies, its owner and its permissions; the manual pages with man's own
warnings; and, when lintian is installed, that Debian's checker accepts them.
Both are installed together into a scratch dpkg root, and a program is built
against the development package left there alone.
"""

import argparse
import glob
import gzip
import hashlib
import io
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import unittest

from installed_headers import INSTALLED_HEADERS

ARGS = None
DEB = None
DEV_DEB = None

KIT = "usr/lib/lumora"
ENTRY = "etc/xdg/autostart/loginwindow-start.desktop"
STARTER = "usr/libexec/loginwindow-start"
PROGRAMS = [
    KIT + "/LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader",
    KIT + "/LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader",
    KIT + "/LumoraLoader.app/Contents/MacOS/LumoraLoader",
    "usr/bin/loginitems",
    STARTER,
]
MANUALS = ["usr/share/man/man1/%s.1.gz" % os.path.basename(p) for p in PROGRAMS]
DOCS = ["usr/share/doc/lumora-kit/copyright", "usr/share/doc/lumora-kit/changelog.gz",
        "usr/share/lintian/overrides/lumora-kit"]
FILES = PROGRAMS + MANUALS + DOCS + [ENTRY]


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, stdout=subprocess.PIPE).stdout


def members(deb=None):
    data = dpkg_deb("--fsys-tarfile", deb or DEB)
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {m.name[2:] if m.name.startswith("./") else m.name: (m, tar.extractfile(m).read()
                                                                   if m.isfile() else None)
                for m in tar.getmembers() if m.name not in (".", "./")}


def assert_lintian_accepts(test, deb):
    """Debian's checker, at its most demanding, reports no tag on `deb`."""
    if shutil.which("lintian") is None:
        test.skipTest("lintian is not installed (scripts/test installs it when run as root)")
    checked = subprocess.run(
        ["lintian", "--pedantic", "--info", "--display-experimental",
         "--display-level", ">=pedantic", "--fail-on", "error,warning,info,pedantic", deb],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    test.assertEqual(checked.stdout.decode(), "", "lintian reports tags")
    test.assertEqual(checked.returncode, 0, checked.stderr.decode())


class PackageTests(unittest.TestCase):

    def test_control_fields(self):
        field = lambda name: dpkg_deb("-f", DEB, name).decode().strip()
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                              stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertEqual(field("Package"), "lumora-kit")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Architecture"), arch)
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertEqual(field("Section"), "utils")
        self.assertEqual(field("Priority"), "optional")
        description = field("Description").splitlines()
        self.assertTrue(description[0] and len(description[0]) <= 80, description)
        self.assertGreater(len(description), 1, "a long description follows the summary")
        for line in description[1:]:
            self.assertTrue(line.startswith(" ") and not line.startswith("  "), line)
        depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
        for needed in ("libpugixml1v5", "libsystemd0", "libc6", "libstdc++6"):
            self.assertIn(needed, depends)
        self.assertEqual(field("Recommends"), "zenity | kdialog | x11-utils")

    def test_files_owners_and_permissions(self):
        tree = members()
        files = sorted(name for name, (m, _) in tree.items() if not m.isdir())
        self.assertEqual(files, sorted(FILES))
        self.assertIn(KIT + "/LumoraLoader.app/Contents/Resources/", [
            name if name.endswith("/") else name + "/" for name, (m, _) in tree.items()
            if m.isdir()])
        for name, (m, _) in tree.items():
            with self.subTest(name):
                self.assertTrue(re.match(r"^(usr|etc)(/|$)", name), name)
                self.assertFalse(re.match(r"^usr/local(/|$)", name), name)
                self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "root", "root"))
                mode = stat.S_IMODE(m.mode)
                if m.isdir() or name in PROGRAMS:
                    self.assertEqual(mode, 0o755, oct(mode))
                else:
                    self.assertTrue(m.isfile(), "no links or special files")
                    self.assertEqual(mode, 0o644, oct(mode))

    def test_checksums_and_configuration_files(self):
        tree = members()
        control = os.path.join(ARGS.out, "control-test")
        subprocess.run(["rm", "-rf", control], check=True)
        dpkg_deb("-e", DEB, control)
        with open(os.path.join(control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/" + ENTRY])
        sums = {}
        with open(os.path.join(control, "md5sums")) as f:
            for line in f:
                digest, name = line.rstrip("\n").split("  ", 1)
                sums[name] = digest
        # (dpkg keeps its own checksums of configuration files.)
        self.assertEqual(sorted(sums), sorted(set(FILES) - {ENTRY}))
        for name, digest in sums.items():
            self.assertEqual(hashlib.md5(tree[name][1]).hexdigest(), digest, name)

    def test_autostart_entry_starts_the_installed_starter(self):
        text = members()[ENTRY][1].decode()
        lines = text.splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        keys = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        self.assertEqual(keys["Exec"], '"/%s"' % STARTER)
        self.assertEqual(keys["TryExec"], "/" + STARTER)
        self.assertEqual((keys["Type"], keys["NoDisplay"]), ("Application", "true"))

    def test_manual_pages_render_without_warnings(self):
        if shutil.which("man") is None:
            self.skipTest("man is not installed")
        tree = members()
        for name in MANUALS:
            with self.subTest(name):
                page = os.path.join(ARGS.out, os.path.basename(name)[:-3])
                with open(page, "wb") as f:
                    f.write(gzip.decompress(tree[name][1]))
                env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
                shown = subprocess.run(["man", "--warnings", "-l", page], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(shown.returncode, 0)
                self.assertEqual(shown.stderr.decode(), "")
                text = shown.stdout.decode()
                for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "--help",
                                "--version"):
                    self.assertIn(section, text)
                if not name.endswith("/LumoraLoader.1.gz"):  # the programs that use a list
                    for word in ("FILES", "Preferences/loginwindow.plist", "ENVIRONMENT",
                                 "XDG_CONFIG_HOME"):
                        self.assertIn(word, text)

    def test_debian_docs(self):
        tree = members()
        copyright = tree["usr/share/doc/lumora-kit/copyright"][1].decode()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nLicense: Expat\n", copyright)
        changelog = gzip.decompress(tree["usr/share/doc/lumora-kit/changelog.gz"][1])
        self.assertTrue(changelog.decode().startswith("lumora-kit (%s) " % ARGS.version))
        # Every override says why, on the comment line above it.
        lines = tree["usr/share/lintian/overrides/lumora-kit"][1].decode().splitlines()
        for number, line in enumerate(lines):
            if not line.startswith("#"):
                self.assertTrue(line.startswith("lumora-kit: "), line)
                self.assertTrue(lines[number - 1].startswith(("# ", "lumora-kit: ")), line)
                self.assertTrue(lines[0].startswith("# "))

    def test_binaries_are_stripped_and_hardened(self):
        tree = members()
        for name in PROGRAMS:
            with self.subTest(name):
                path = os.path.join(ARGS.out, "binary-" + os.path.basename(name))
                with open(path, "wb") as f:
                    f.write(tree[name][1])
                sections = subprocess.run(["readelf", "-S", "-W", path], check=True,
                                          stdout=subprocess.PIPE).stdout.decode()
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)
                self.assertNotIn(" .comment ", sections)
                dynamic = subprocess.run(["readelf", "-d", "-W", path], check=True,
                                         stdout=subprocess.PIPE).stdout.decode()
                self.assertRegex(dynamic, r"FLAGS.*\bBIND_NOW\b|FLAGS_1.*\bNOW\b")
                headers = subprocess.run(["readelf", "-l", "-W", path], check=True,
                                         stdout=subprocess.PIPE).stdout.decode()
                self.assertIn("GNU_RELRO", headers)
                self.assertIn("DYN (Position-Independent Executable", headers)
                symbols = subprocess.run(["readelf", "--dyn-syms", "-W", path], check=True,
                                         stdout=subprocess.PIPE).stdout.decode()
                self.assertIn("__stack_chk_fail", symbols)
                self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)")

    def test_lintian_accepts_it(self):
        assert_lintian_accepts(self, DEB)

    def test_compressed_with_xz(self):
        for deb in (DEB, DEV_DEB):
            with self.subTest(os.path.basename(deb)):
                listed = subprocess.run(["ar", "t", deb], check=True,
                                        stdout=subprocess.PIPE).stdout.decode().split()
                self.assertEqual(listed, ["debian-binary", "control.tar.xz", "data.tar.xz"])


class DevPackageTests(unittest.TestCase):

    def setUp(self):
        self.multiarch = subprocess.run(["c++", "-print-multiarch"], check=True,
                                        stdout=subprocess.PIPE).stdout.decode().strip()
        self.libdir = "usr/lib/" + self.multiarch

    def test_control_fields(self):
        field = lambda name: dpkg_deb("-f", DEV_DEB, name).decode().strip()
        self.assertEqual(field("Package"), "lumora-kit-dev")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Section"), "libdevel")
        depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
        self.assertIn("libpugixml-dev", depends)
        self.assertIn("libsystemd-dev", depends)
        self.assertNotIn("lumora-kit", depends, "the static libraries need no runtime package")
        description = field("Description").splitlines()
        self.assertIn("Development files", description[0])
        self.assertGreater(len(description), 1, "a long description follows the summary")

    def test_files_in_the_places_compilers_look(self):
        tree = members(DEV_DEB)
        files = sorted(name for name, (m, _) in tree.items() if not m.isdir())
        cmake = self.libdir + "/cmake/Lumora/"
        expected = sorted(
            ["usr/include/lumora/" + h for h in INSTALLED_HEADERS] +
            [self.libdir + "/liblumora-%s.a" % lib
             for lib in ("foundation", "loginitemapi", "platform")] +
            [cmake + f for f in ("LumoraConfig.cmake", "LumoraConfigVersion.cmake",
                                 "LumoraTargets.cmake", "LumoraTargets-none.cmake")] +
            [self.libdir + "/pkgconfig/lumora.pc"])
        debian = ("usr/share/doc/lumora-kit-dev/",)
        self.assertIn("usr/share/doc/lumora-kit-dev/examples/start-at-login/start-at-login.cpp",
                      files)
        self.assertEqual([f for f in files if not f.startswith(debian)], expected)
        for name, (m, _) in tree.items():
            with self.subTest(name):
                self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "root", "root"))
                self.assertEqual(stat.S_IMODE(m.mode), 0o755 if m.isdir() else 0o644)
                self.assertTrue(m.isdir() or m.isfile(), "no links or special files")
        runtime = {name for name, (m, _) in members().items() if not m.isdir()}
        self.assertEqual(runtime & set(files), set(), "the packages install side by side")

    def test_lintian_accepts_it(self):
        assert_lintian_accepts(self, DEV_DEB)

    def test_installs_beside_the_runtime_package_and_builds_a_program(self):
        # dpkg itself, on a scratch root: it refuses a file that another
        # package already holds. The dependencies (the C library, pugixml)
        # are not in the scratch database, so they are not checked here.
        root = os.path.join(ARGS.out, "dpkg-root")
        shutil.rmtree(root, ignore_errors=True)
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(root, "var", "lib", "dpkg", folder))
        open(os.path.join(root, "var", "lib", "dpkg", "status"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root",
                "--force-depends", "--force-script-chrootless"]
        for step in (["-i", DEB, DEV_DEB], ["-r", "lumora-kit"]):
            done = subprocess.run(dpkg + step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(done.returncode, 0, done.stdout.decode())
        states = subprocess.run(
            ["dpkg-query", "--admindir=" + os.path.join(root, "var", "lib", "dpkg"), "-W",
             "-f", "${Package} ${db:Status-Abbrev}\n"], check=True,
            stdout=subprocess.PIPE).stdout.decode().split("\n")
        self.assertIn("lumora-kit-dev ii ", states, "left installed without lumora-kit")

        # What remains is lumora-kit-dev alone. Its lumora.pc names /usr, where
        # pkg-config adds no -I or -L, and pugixml without --static (libsystemd
        # is loaded when a bus is needed); its CMake
        # files find the headers and libraries beside them, under any root.
        pc_file = os.path.join(root, self.libdir, "pkgconfig", "lumora.pc")
        with open(pc_file) as f:
            self.assertTrue(f.read().startswith("prefix=/usr\n"), "lumora.pc names /usr")
        example = os.path.join(ARGS.source, "examples", "start-at-login")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc_file))
        pc = subprocess.run(["pkg-config", "--cflags", "--libs", "lumora"], env=env,
                            check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertEqual(pc.split(), ["-llumora-loginitemapi", "-llumora-foundation",
                                      "-llumora-platform", "-lpugixml"])
        # (The scratch root stands for /usr by hand; the autopkgtest builds
        # against the real /usr.)
        subprocess.run(["c++", "-std=c++17", "-o", os.path.join(root, "by-pkg-config"),
                        os.path.join(example, "start-at-login.cpp"),
                        "-I" + os.path.join(root, "usr", "include"),
                        "-L" + os.path.join(root, self.libdir), *shlex.split(pc)],
                       check=True)
        build = os.path.join(root, "by-find-package")
        for step in (["-S", example, "-B", build, "-DCMAKE_PREFIX_PATH=" + root + "/usr"],
                     ["--build", build]):
            subprocess.run(["cmake", *step], check=True, stdout=subprocess.DEVNULL)
        for program in (os.path.join(root, "by-pkg-config"), os.path.join(build, "start-at-login")):
            done = subprocess.run([program], stderr=subprocess.PIPE)
            self.assertEqual(done.returncode, 2, "the usage error of a program that runs")


def main():
    global ARGS, DEB, DEV_DEB
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    built = subprocess.run([os.path.join(ARGS.source, "scripts", "package"), ARGS.out],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = built.stdout.decode(errors="replace")
    if built.returncode != 0:
        sys.stdout.write(output)
        return 1
    debs = glob.glob(os.path.join(ARGS.out, "lumora-kit_*.deb"))
    dev_debs = glob.glob(os.path.join(ARGS.out, "lumora-kit-dev_*.deb"))
    if len(debs) != 1 or len(dev_debs) != 1:
        print("expected lumora-kit and lumora-kit-dev in %s, found %r" % (
            ARGS.out, glob.glob(os.path.join(ARGS.out, "*.deb"))))
        return 1
    DEB, DEV_DEB = debs[0], dev_debs[0]
    return 0 if unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result \
        .wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
