#!/usr/bin/env python3
"""The kit as a library, used by a program outside its build.

`library_use.py --stage STAGE --cmake CMAKE --build BUILD --source SRC install`
installs the build's `dev` component into a prefix below STAGE and then moves
that prefix elsewhere, so that every later build uses a tree that was never at
the place it was installed to.

`library_use.py --stage STAGE --cmake CMAKE --source SRC --cxx CXX [--flags F]
[TestClass...]` then builds examples/start-at-login against it, with
find_package(Lumora), with pkg-config, and from a parent project that adds the
kit's sources with add_subdirectory beside a target of its own called
Platform, and runs each build on a scratch login item list (HOME and
XDG_CONFIG_HOME point into a temporary folder).
"""

import argparse
import json
import os
import plistlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from installed_headers import INSTALLED_HEADERS

ARGS = None
KEY = "AutoLaunchedApplicationDictionary"
LIBRARIES = ["liblumora-foundation.a", "liblumora-loginitemapi.a", "liblumora-platform.a"]
APP = "/opt/Example Tools/Thing.app"


def installed_prefix():
    # The demo's own prefix name: a space in it must not break a build.
    return os.path.join(ARGS.stage, "Lumora Kit")


def libdir():
    """The library folder below the prefix (lib, lib64 or a multiarch one)."""
    with open(os.path.join(ARGS.stage, "libdir")) as f:
        return f.read().strip()


def run(args, cwd=None, env=None):
    """Runs a build step; fails the test with its output when it fails."""
    done = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    output = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (shlex.join(args), output))
    return output


def flags():
    return shlex.split(ARGS.flags or "")


def cmake_flags():
    joined = " ".join(flags())
    return ["-DCMAKE_CXX_COMPILER=" + ARGS.cxx, "-DCMAKE_CXX_FLAGS=" + joined,
            "-DCMAKE_EXE_LINKER_FLAGS=" + joined]


class Scratch:
    """A home and configuration folder of its own."""

    def __init__(self, case):
        self.root = tempfile.mkdtemp(prefix="lumora-library-")
        case.addCleanup(shutil.rmtree, self.root, True)
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        os.makedirs(self.env["HOME"])
        self.prefs = os.path.join(self.env["XDG_CONFIG_HOME"], "Preferences",
                                  "loginwindow.plist")

    def write_items(self, items):
        os.makedirs(os.path.dirname(self.prefs), exist_ok=True)
        with open(self.prefs, "wb") as f:
            plistlib.dump({KEY: items, "OtherKey": 7}, f)

    def read(self):
        with open(self.prefs, "rb") as f:
            return plistlib.load(f)


class ExampleRun:
    """What a user of the checkbox does, on a list that holds another
    program's item with a key of its own."""

    OTHER = {"Path": "/usr/bin/other", "Hide": True, "AddedBy": "another program"}

    def check_example(self, program):
        scratch = Scratch(self)

        def example(*args):
            done = subprocess.run([program, *args], env=scratch.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60)
            return done.returncode, done.stdout.decode(), done.stderr.decode()

        app = os.path.join(scratch.root, "Thing")
        with open(app, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(app, 0o755)
        off = (0, "not-registered: no login item has this path\n", "")
        self.assertEqual(example(app), off, "no list yet")
        scratch.write_items([self.OTHER])
        self.assertEqual(example(app), off)
        status, out, _ = example(app, "on")
        self.assertEqual((status, out.split(":")[0]), (0, "starts (desktop-entry)"), out)
        self.assertEqual(example(app, "on")[:2], (0, out), "a second on adds nothing")
        self.assertEqual(example(app)[:2], (0, out))
        self.assertEqual(scratch.read(), {KEY: [self.OTHER, {"Path": app, "Hide": False}],
                                          "OtherKey": 7})
        scratch.write_items([{"Path": app, "Hide": False}, self.OTHER, {"Path": app, "Hide": True}])
        self.assertEqual(example(app, "off"), off)
        self.assertEqual(scratch.read(), {KEY: [self.OTHER], "OtherKey": 7})
        self.assertEqual(example(app), off)
        scratch.write_items([{"Path": APP, "Hide": False}])
        status, out, _ = example(APP)
        self.assertEqual((status, out.split(":")[0]), (0, "will-not-start (not-found)"),
                         "never 'starts' for an item that is not there")

        for args, reason in [((), "no application"), (("Thing.app",), "not an absolute path"),
                             ((APP, "maybe"), "neither on nor off")]:
            with self.subTest(reason):
                status, out, err = example(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertIn("usage:", err)

        with open(scratch.prefs, "wb") as f:
            f.write(b"<?xml version='1.0'?><plist><dict><key>")
        for args in [(APP,), (APP, "on"), (APP, "off")]:
            with self.subTest("damaged list", args=args):
                status, out, err = example(*args)
                self.assertEqual((status, out), (1, ""))
                self.assertIn(APP, err)
        with open(scratch.prefs, "rb") as f:
            self.assertEqual(f.read(), b"<?xml version='1.0'?><plist><dict><key>",
                             "a damaged list is left as it was")


class InstalledTreeTests(unittest.TestCase):

    def test_files(self):
        prefix = installed_prefix()
        found = sorted(os.path.relpath(os.path.join(d, f), prefix)
                       for d, _, files in os.walk(prefix) for f in files)
        headers = [f for f in found if f.startswith("include/lumora/")]
        self.assertEqual(headers, ["include/lumora/" + h for h in INSTALLED_HEADERS],
                         "exactly the headers of the library's API")
        cmake_dir = libdir() + "/cmake/Lumora/"
        configs = [f for f in found if f.startswith(cmake_dir + "LumoraTargets-")]
        self.assertEqual(len(configs), 1, found)
        self.assertEqual(found, sorted(
            headers + [libdir() + "/" + lib for lib in LIBRARIES] +
            [cmake_dir + f for f in ("LumoraConfig.cmake", "LumoraConfigVersion.cmake",
                                     "LumoraTargets.cmake")] + configs +
            [libdir() + "/pkgconfig/lumora.pc"]))

    def test_nothing_names_the_folder_it_was_installed_to(self):
        first = os.path.join(ARGS.stage, "installed-here").encode()
        for folder, _, files in os.walk(installed_prefix()):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(first, f.read(), name)

    def test_every_header_compiles_on_its_own(self):
        # A public header that includes one of the layer's internal headers, or
        # leans on an include it does not make, fails here.
        include = os.path.join(installed_prefix(), "include")
        work = tempfile.mkdtemp(prefix="lumora-headers-")
        self.addCleanup(shutil.rmtree, work, True)
        for header in sorted(os.listdir(os.path.join(include, "lumora"))):
            with self.subTest(header):
                source = os.path.join(work, "use.cpp")
                with open(source, "w") as f:
                    f.write("#include <lumora/%s>\n#include <lumora/%s>\n" % (header, header))
                run([ARGS.cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                     "-I", include, source])


class FindPackageTests(ExampleRun, unittest.TestCase):

    def test_example(self):
        build = tempfile.mkdtemp(prefix="lumora-find-package-")
        self.addCleanup(shutil.rmtree, build, True)
        run([ARGS.cmake, "-S", os.path.join(ARGS.source, "examples", "start-at-login"),
             "-B", build, "-DCMAKE_PREFIX_PATH=" + installed_prefix(), *cmake_flags()])
        run([ARGS.cmake, "--build", build])
        self.check_example(os.path.join(build, "start-at-login"))

    def test_version_compatibility(self):
        # SameMajorVersion: any 1.x up to the kit's own version, never 2.
        for wanted, found in [("1.0", True), (ARGS.version, True), ("2.0", False),
                              ("0.9", False), ("1.99", False)]:
            with self.subTest(wanted):
                project = tempfile.mkdtemp(prefix="lumora-version-")
                self.addCleanup(shutil.rmtree, project, True)
                with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.16)\nproject(V CXX)\n"
                            "find_package(Lumora %s QUIET)\n"
                            "message(STATUS \"Lumora found: ${Lumora_FOUND} "
                            "${Lumora_VERSION}\")\n" % wanted)
                output = run([ARGS.cmake, "-S", project, "-B", os.path.join(project, "b"),
                              "-DCMAKE_PREFIX_PATH=" + installed_prefix()])
                self.assertIn("Lumora found: %s" % ("1 " + ARGS.version if found else "0"),
                              output)


class PkgConfigTests(ExampleRun, unittest.TestCase):

    def pkg_config(self, *args):
        return run(["pkg-config", *args, "lumora"], env=self.environment()).strip()

    def environment(self):
        return dict(os.environ, PKG_CONFIG_PATH=os.path.join(installed_prefix(), libdir(),
                                                             "pkgconfig"),
                    CXX=ARGS.cxx, CXXFLAGS=" ".join(["-std=c++17", *flags()]))

    def test_example(self):
        # The README's ways, as a user types them, with and without --static.
        self.assertEqual(self.pkg_config("--modversion"), ARGS.version)
        libraries = self.pkg_config("--libs").split()
        self.assertIn("-lpugixml", libraries,
                      "the static libraries bring their own in without --static")
        self.assertNotIn("-lsystemd", libraries, "libsystemd is loaded when a bus is needed")
        source = os.path.join(ARGS.source, "examples", "start-at-login", "start-at-login.cpp")
        makefile = ("CXXFLAGS += $(shell pkg-config --cflags lumora)\n"
                    "LDLIBS += $(shell pkg-config --libs lumora)\n"
                    "start-at-login: start-at-login.cpp\n"
                    "\t$(CXX) $(CXXFLAGS) -o $@ $< $(LDLIBS)\n")
        ways = [  # (shell command run in the build folder, why)
            ('eval "$CXX $CXXFLAGS -o start-at-login start-at-login.cpp '
             '$(pkg-config --cflags --libs lumora)"', "a shell, any prefix"),
            ('eval "$CXX $CXXFLAGS -o start-at-login start-at-login.cpp '
             '$(pkg-config --static --cflags --libs lumora)"', "a shell, --static"),
            ("make", "a Makefile"),
        ]
        for command, why in ways:
            with self.subTest(why):
                build = tempfile.mkdtemp(prefix="lumora-pkg-config-")
                self.addCleanup(shutil.rmtree, build, True)
                shutil.copy(source, build)
                with open(os.path.join(build, "Makefile"), "w") as f:
                    f.write(makefile)
                run(["sh", "-c", command], cwd=build, env=self.environment())
                self.check_example(os.path.join(build, "start-at-login"))


PARENT = """cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES CXX)
# Targets of the parent's own, with names a project is likely to use.
add_library(Platform STATIC platform.cpp)
add_library(Foundation STATIC platform.cpp)
install(TARGETS Platform)
add_subdirectory("{kit}" lumora)
add_subdirectory("{example}" start-at-login)
target_link_libraries(start-at-login PRIVATE Platform)
"""


class SubprojectTests(ExampleRun, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="lumora-parent-")
        source = os.path.join(cls.root, "parent")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PARENT.format(kit=ARGS.source, example=os.path.join(
                ARGS.source, "examples", "start-at-login")))
        with open(os.path.join(source, "platform.cpp"), "w") as f:
            f.write("int parentPlatformVersion() { return 3; }\n")
        cls.build = os.path.join(cls.root, "build")
        cls.configured = run([ARGS.cmake, "-S", source, "-B", cls.build,
                              "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *cmake_flags()])
        run([ARGS.cmake, "--build", cls.build, "-j", "2"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def test_example(self):
        self.check_example(os.path.join(self.build, "start-at-login", "start-at-login"))

    def test_kit_targets_are_prefixed(self):
        listed = run([ARGS.cmake, "--build", self.build, "--target", "help"])
        targets = {line[4:].split(" ")[0] for line in listed.splitlines()
                   if line.startswith("... ")}
        ours = {t for t in targets if "." not in t and "/" not in t} - {
            "all", "clean", "depend", "edit_cache", "rebuild_cache", "install",
            "list_install_components", "Platform", "Foundation", "start-at-login"}
        self.assertTrue(ours, targets)
        for target in ours:
            self.assertTrue(target.startswith("lumora_"), target)

    def test_nothing_of_the_kit_reaches_the_parent(self):
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertRegex(cache, r"(?m)^CMAKE_BUILD_TYPE:STRING=$", "the build type is the parent's")
        self.assertFalse(os.path.exists(os.path.join(self.build, "CPackConfig.cmake")))
        tests = run(["ctest", "--test-dir", self.build, "-N"])
        self.assertRegex(tests, r"Total Tests: 0")
        with open(os.path.join(self.build, "compile_commands.json")) as f:
            commands = json.load(f)
        kit = [c for c in commands if c["file"].startswith(ARGS.source + os.sep)]
        self.assertTrue(kit)
        for command in kit:
            self.assertNotIn("-Werror", command["command"].split(), command["file"])
        prefix = os.path.join(self.root, "installed")
        run([ARGS.cmake, "--install", self.build, "--prefix", prefix])
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                           for d, _, files in os.walk(prefix) for f in files)
        self.assertEqual([os.path.basename(f) for f in installed],
                         ["start-at-login", "libPlatform.a"], installed)


def install(cmake, build):
    shutil.rmtree(ARGS.stage, ignore_errors=True)
    os.makedirs(ARGS.stage)
    first = os.path.join(ARGS.stage, "installed-here")
    done = subprocess.run([cmake, "--install", build, "--prefix", first, "--component", "dev"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(done.stdout.decode(errors="replace"))
    if done.returncode != 0:
        return done.returncode
    pcs = [os.path.relpath(d, first) for d, _, files in os.walk(first) if "lumora.pc" in files]
    if len(pcs) != 1:
        print("expected one lumora.pc, found %r" % pcs)
        return 1
    with open(os.path.join(ARGS.stage, "libdir"), "w") as f:
        f.write(os.path.dirname(pcs[0]))
    os.rename(first, installed_prefix())
    return 0


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    parser.add_argument("--cxx")
    parser.add_argument("--flags", default="")
    parser.add_argument("--version")
    ARGS, rest = parser.parse_known_args()
    ARGS.stage = os.path.abspath(ARGS.stage)
    if rest == ["install"]:
        return install(ARGS.cmake, ARGS.build)
    return 0 if unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result \
        .wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
