#!/usr/bin/env python3
"""The Debian package, as scripts/package builds it.

`package_test.py --source SRC --out DIR --version X.Y.Z` runs SRC/scripts/package
into DIR, then reads the two .deb files with dpkg-deb and checks their control
fields, configuration files, checksums and every member of their file trees:
where it lies, its owner and its permissions. The development package is also
unpacked and a program built against it.
"""

import argparse
import glob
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

ARGS = None
DEB = None
DEV_DEB = None

PREFIX = "opt/lumora"
ENTRY = "etc/xdg/autostart/loginwindow-start.desktop"
PROGRAMS = [
    PREFIX + "/LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader",
    PREFIX + "/LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader",
    PREFIX + "/LumoraLoader.app/Contents/MacOS/LumoraLoader",
    PREFIX + "/loginitems",
    PREFIX + "/libexec/loginwindow-start",
]


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, stdout=subprocess.PIPE).stdout


def members(deb=None):
    data = dpkg_deb("--fsys-tarfile", deb or DEB)
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {m.name[2:] if m.name.startswith("./") else m.name: (m, tar.extractfile(m).read()
                                                                   if m.isfile() else None)
                for m in tar.getmembers()}


class PackageTests(unittest.TestCase):

    def test_control_fields(self):
        field = lambda name: dpkg_deb("-f", DEB, name).decode().strip()
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                              stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertEqual(field("Package"), "lumora-kit")
        self.assertEqual(field("Version"), ARGS.version + "-1")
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
        for needed in ("libpugixml1v5", "libc6", "libstdc++6"):
            self.assertIn(needed, depends)

    def test_files_owners_and_permissions(self):
        tree = members()
        files = sorted(name for name, (m, _) in tree.items() if not m.isdir())
        self.assertEqual(files, sorted(PROGRAMS + [ENTRY]))
        self.assertIn(PREFIX + "/LumoraLoader.app/Contents/Resources/", [
            name if name.endswith("/") else name + "/" for name, (m, _) in tree.items()
            if m.isdir()])
        for name, (m, _) in tree.items():
            with self.subTest(name):
                self.assertFalse(re.match(r"^(home|root|tmp|usr/local|var)(/|$)", name), name)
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
        self.assertEqual(sorted(sums), sorted(PROGRAMS + [ENTRY]))
        for name, digest in sums.items():
            self.assertEqual(hashlib.md5(tree[name][1]).hexdigest(), digest, name)

    def test_autostart_entry_starts_the_installed_starter(self):
        text = members()[ENTRY][1].decode()
        lines = text.splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        keys = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        self.assertEqual(keys["Exec"], '"/%s/libexec/loginwindow-start"' % PREFIX)
        self.assertEqual(keys["TryExec"], "/%s/libexec/loginwindow-start" % PREFIX)
        self.assertEqual((keys["Type"], keys["NoDisplay"]), ("Application", "true"))


def public_headers():
    """The kit's public headers, by name, from the source tree."""
    folders = [os.path.join(ARGS.source, "Sources", d)
               for d in os.listdir(os.path.join(ARGS.source, "Sources"))] + [
        os.path.join(ARGS.source, "Platform", "include"),
        os.path.join(ARGS.source, "LoginItemAPI")]
    return sorted(f for d in folders if os.path.isdir(d) for f in os.listdir(d)
                  if f.endswith(".h"))


class DevPackageTests(unittest.TestCase):

    def setUp(self):
        self.multiarch = subprocess.run(["c++", "-print-multiarch"], check=True,
                                        stdout=subprocess.PIPE).stdout.decode().strip()
        self.libdir = "usr/lib/" + self.multiarch

    def test_control_fields(self):
        field = lambda name: dpkg_deb("-f", DEV_DEB, name).decode().strip()
        self.assertEqual(field("Package"), "lumora-kit-dev")
        self.assertEqual(field("Version"), ARGS.version + "-1")
        self.assertEqual(field("Section"), "libdevel")
        depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
        self.assertIn("libpugixml-dev", depends)
        self.assertNotIn("lumora-kit", depends, "the static libraries need no runtime package")
        description = field("Description").splitlines()
        self.assertIn("Development files", description[0])
        self.assertGreater(len(description), 1, "a long description follows the summary")

    def test_files_in_the_places_compilers_look(self):
        tree = members(DEV_DEB)
        files = sorted(name for name, (m, _) in tree.items() if not m.isdir())
        cmake = self.libdir + "/cmake/Lumora/"
        expected = sorted(
            ["usr/include/lumora/" + h for h in public_headers()] +
            [self.libdir + "/liblumora-%s.a" % lib
             for lib in ("foundation", "loginitemapi", "platform")] +
            [cmake + f for f in ("LumoraConfig.cmake", "LumoraConfigVersion.cmake",
                                 "LumoraTargets.cmake", "LumoraTargets-release.cmake")] +
            [self.libdir + "/pkgconfig/lumora.pc"])
        debian = ("usr/share/doc/lumora-kit-dev/", "usr/share/lintian/overrides/lumora-kit-dev")
        self.assertEqual([f for f in files if not f.startswith(debian)], expected)
        for name, (m, _) in tree.items():
            with self.subTest(name):
                self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "root", "root"))
                self.assertEqual(stat.S_IMODE(m.mode), 0o755 if m.isdir() else 0o644)
                self.assertTrue(m.isdir() or m.isfile(), "no links or special files")
        runtime = {name for name, (m, _) in members().items() if not m.isdir()}
        self.assertEqual(runtime & set(files), set(), "the packages install side by side")

    def test_lintian_accepts_it(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed (scripts/test installs it when run as root)")
        if "usr/share/doc/lumora-kit-dev/copyright" not in members(DEV_DEB):
            self.skipTest("packaged without the Debian files (copyright, changelog)")
        checked = subprocess.run(
            ["lintian", "--pedantic", "--info", "--display-experimental",
             "--display-level", ">=pedantic", "--fail-on", "error,warning,info,pedantic",
             DEV_DEB], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(checked.stdout.decode(), "", "lintian reports tags")
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_a_program_builds_against_the_unpacked_package(self):
        # Unpacked anywhere, the package's CMake files and lumora.pc find the
        # headers and libraries beside them.
        pc = members(DEV_DEB)[self.libdir + "/pkgconfig/lumora.pc"][1].decode()
        if not pc.startswith("prefix=${pcfiledir}/"):
            self.skipTest("lumora.pc names absolute folders: the kit was packaged with a "
                          "prefix other than /usr")
        root = os.path.join(ARGS.out, "dev-unpacked")
        shutil.rmtree(root, ignore_errors=True)
        dpkg_deb("-x", DEV_DEB, root)
        example = os.path.join(ARGS.source, "examples", "start-at-login")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(root, self.libdir, "pkgconfig"))
        pc = subprocess.run(["pkg-config", "--static", "--cflags", "--libs", "lumora"], env=env,
                            check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("-I%s/usr/lib/%s/pkgconfig/../../../include" % (root, self.multiarch),
                      pc.split())
        subprocess.run(["c++", "-std=c++17", "-o", os.path.join(root, "by-pkg-config"),
                        os.path.join(example, "start-at-login.cpp"), *shlex.split(pc)],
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
