#!/usr/bin/env python3
"""The Debian source package in a clean Debian 12, as a maintainer builds it.

`debian_source.py --source SRC --work DIR --cache DIR --version X.Y.Z`:

1. makes a minimal Debian 12 with debootstrap (variant minbase, plus
   build-essential) from the mirror this machine's apt uses, once: the
   system is kept as a tarball in the cache folder, and so are the packages
   apt fetches into it;
2. unpacks it afresh under DIR and, in a mount namespace of its own (nothing
   is mounted on this machine, nothing of it touches this machine's /etc),
   installs the source's Build-Depends with `apt-get build-dep` and runs
   `dpkg-buildpackage -us -uc` twice: in two folders of different names, in
   different time zones, locales and umasks, one after the other;
3. checks that both builds gave the same bytes in every .deb (diffoscope
   shows how they differ when they do not), that lumora-kit-dbgsym holds
   debugging symbols, and that lintian --pedantic reports nothing on the
   source package and every binary package;
4. runs the autopkgtests (debian/tests) with autopkgtest's `null` runner
   inside that system, so what they install and remove stays there.

It needs root (for debootstrap, chroot and the namespace); without root, or
when a tool cannot be had or the mirror cannot be reached, it prints why and
exits 77, which CTest reports as skipped.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time

SKIPPED = 77
SUITE = "bookworm"
DEFAULT_MIRROR = "http://deb.debian.org/debian"


def log(message):
    print("=== debian source: %s" % message, flush=True)


def skip(reason):
    print("SKIPPED: %s" % reason, flush=True)
    sys.exit(SKIPPED)


def apt_mirror():
    """The Debian mirror of this machine's apt sources for the suite, or the
    default one."""
    candidates = []
    for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
        with open(path) as f:
            for stanza in f.read().split("\n\n"):
                fields = dict(re.findall(r"(?m)^(\w[\w-]*):\s*(.*)$", stanza))
                suites = fields.get("Suites", "").split()
                if "deb" in fields.get("Types", "").split() and SUITE in suites:
                    candidates += fields.get("URIs", "").split()
    for path in ["/etc/apt/sources.list"] + glob.glob("/etc/apt/sources.list.d/*.list"):
        try:
            with open(path) as f:
                for line in f:
                    words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
                    if len(words) >= 3 and words[0] == "deb" and words[2] == SUITE:
                        candidates.append(words[1])
        except OSError:
            pass
    for uri in candidates:
        if uri.startswith(("http://", "https://")) and "security" not in uri:
            return uri.rstrip("/")
    return DEFAULT_MIRROR


def run(args, **options):
    """Runs a step with its output shown; returns its exit status."""
    return subprocess.run(args, **options).returncode


def base_system(cache, mirror):
    """The cached tarball of the minimal system, made when missing."""
    tarball = os.path.join(cache, "debootstrap-%s-minbase.tar" % SUITE)
    if os.path.exists(tarball):
        return tarball
    root = os.path.join(cache, "bootstrap")
    shutil.rmtree(root, ignore_errors=True)
    log("debootstrap %s from %s (once; kept in %s)" % (SUITE, mirror, tarball))
    started = time.monotonic()
    done = subprocess.run(["debootstrap", "--variant=minbase", "--include=build-essential",
                           SUITE, root, mirror], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        tail = done.stdout.decode(errors="replace").splitlines()[-5:]
        shutil.rmtree(root, ignore_errors=True)
        skip("debootstrap could not make a Debian %s system from %s: %s" % (
            SUITE, mirror, " / ".join(tail)))
    subprocess.run(["tar", "--numeric-owner", "-C", root, "-cf", tarball + ".new", "."],
                   check=True)
    os.replace(tarball + ".new", tarball)
    shutil.rmtree(root, ignore_errors=True)
    log("debootstrap done in %d s" % (time.monotonic() - started))
    return tarball


def copy_source(source, destination):
    """The source tree as scripts/package copies it: in a git checkout the
    files git tracks or would track, as they are in the working tree;
    otherwise the tree without build output, version control or demo."""
    os.makedirs(destination)
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL) if shutil.which("git") else None
    if listed is not None and listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
        for name in names:
            if os.path.lexists(os.path.join(source, name)):  # (a file deleted, not yet staged)
                os.makedirs(os.path.dirname(os.path.join(destination, name)), exist_ok=True)
                shutil.copy2(os.path.join(source, name), os.path.join(destination, name),
                             follow_symlinks=False)
        return
    packed = subprocess.Popen(["tar", "-C", source, "--exclude=./build", "--exclude=./.git",
                               "--exclude=./.demo", "--exclude=__pycache__", "-cf", "-", "."],
                              stdout=subprocess.PIPE)
    subprocess.run(["tar", "-C", destination, "-xf", "-"], stdin=packed.stdout, check=True)
    packed.stdout.close()
    if packed.wait() != 0:
        raise RuntimeError("cannot copy the source tree")


# Runs inside the new system (as /build/inside.sh): everything that installs,
# builds or tests there. $1 is the source folder's name.
INSIDE = r"""#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
name=$1
apt="apt-get -o Dpkg::Progress-Fancy=false -o APT::Color=false -q"
echo "=== debian source: apt-get update and build-dep in the new system"
$apt update
$apt install -y --no-install-recommends ca-certificates >/dev/null
$apt build-dep -y "/build/first/$name"

build() { # folder, then environment settings
    folder=$1; shift
    start=$(date +%s)
    echo "=== debian source: dpkg-buildpackage -us -uc in $folder ($*)"
    (cd "$folder/$name" && env "$@" sh -c 'umask $UMASK && dpkg-buildpackage -us -uc') \
        >"$folder/build.log" 2>&1 || { tail -n 40 "$folder/build.log"; exit 1; }
    echo "=== debian source: built in $folder in $(( $(date +%s) - start )) s"
}
jobs=$(nproc)
build /build/first UMASK=022 TZ=UTC LANG=C.UTF-8 DEB_BUILD_OPTIONS=parallel=$jobs
sleep 2
build /build/second-place-elsewhere UMASK=002 TZ=XST-14 LANG=C LC_ALL=C \
    DEB_BUILD_OPTIONS=parallel=$jobs

echo "=== debian source: autopkgtest (null runner, inside the new system)"
$apt install -y --no-install-recommends autopkgtest >/dev/null
start=$(date +%s)
set -- /build/first/*.changes
status=0
autopkgtest --output-dir /build/autopkgtest --no-auto-control "$1" -- null || status=$?
echo "=== debian source: autopkgtest exited $status in $(( $(date +%s) - start )) s"
echo $status >/build/autopkgtest-status
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    if os.geteuid() != 0:
        skip("needs root for debootstrap, chroot and a mount namespace")
    for tool in ("debootstrap", "unshare", "chroot", "lintian", "dpkg-deb"):
        if shutil.which(tool) is None:
            skip("%s is not installed (scripts/test installs it when run as root)" % tool)

    # unshare makes every mount private from / on; where / is no mount point,
    # as inside a chroot, it cannot, and nothing may be mounted.
    if run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL) != 0:
        skip("cannot make a private mount namespace here (is / a mount point, or is this a "
             "chroot?)")

    started = time.monotonic()
    os.makedirs(args.cache, exist_ok=True)
    tarball = base_system(args.cache, apt_mirror())

    work = os.path.abspath(args.work)
    root = os.path.join(work, "root")
    if os.path.exists(work):
        subprocess.run(["rm", "-rf", "--one-file-system", work], check=True)
    os.makedirs(root)
    log("unpacking a fresh system into %s" % root)
    subprocess.run(["tar", "--numeric-owner", "-C", root, "-xf", tarball], check=True)
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc", "resolv.conf"))
    name = "lumora-kit-%s" % args.version
    for folder in ("first", "second-place-elsewhere"):
        copy_source(args.source, os.path.join(root, "build", folder, name))
    with open(os.path.join(root, "build", "inside.sh"), "w") as f:
        f.write(INSIDE)
    archives = os.path.join(args.cache, "apt-archives")
    os.makedirs(os.path.join(archives, "partial"), exist_ok=True)

    # The mounts live in a mount namespace whose mounts are all private, and
    # end with it.
    mounts = ('mount -t proc proc "$0/proc" && '
              'mount --bind "$1" "$0/var/cache/apt/archives" && '
              'exec chroot "$0" /bin/sh /build/inside.sh "$2"')
    status = run(["unshare", "--mount", "--pid", "--fork", "--mount-proc", "sh", "-c", mounts,
                  root, archives, name])
    if status != 0:
        log("FAILED in the new system (exit %d)" % status)
        return 1

    failures = []
    with open(os.path.join(root, "build", "autopkgtest-status")) as f:
        tested = int(f.read().strip())
    if tested != 0:
        failures.append("autopkgtest exited %d (its output is above; files in %s)" % (
            tested, os.path.join(root, "build", "autopkgtest")))
    first = os.path.join(root, "build", "first")
    second = os.path.join(root, "build", "second-place-elsewhere")
    debs = sorted(os.path.basename(p) for p in glob.glob(os.path.join(first, "*.deb")))
    log("built: %s" % " ".join(debs))
    expected = ["lumora-kit-dbgsym_%s_" % args.version, "lumora-kit-dev_%s_" % args.version,
                "lumora-kit_%s_" % args.version]
    if [d.rsplit("_", 1)[0] + "_" for d in debs] != expected:
        failures.append("expected the packages %s, got %s" % (expected, debs))

    # Reproducible: the same bytes from both builds.
    for deb in debs:
        a, b = os.path.join(first, deb), os.path.join(second, deb)
        if not os.path.exists(b) or open(a, "rb").read() != open(b, "rb").read():
            failures.append("%s differs between the two builds" % deb)
            if shutil.which("diffoscope") and os.path.exists(b):
                subprocess.run(["diffoscope", "--text", "-", a, b])
    if not [f for f in failures if "differs" in f]:
        log("reproducible: the %d packages of both builds are identical" % len(debs))

    # Debugging symbols that are really there.
    dbgsym = [d for d in debs if d.startswith("lumora-kit-dbgsym_")]
    if dbgsym:
        listing = subprocess.run(["dpkg-deb", "-c", os.path.join(first, dbgsym[0])],
                                 check=True, stdout=subprocess.PIPE).stdout.decode()
        sizes = [int(line.split()[2]) for line in listing.splitlines()
                 if line.split()[5].endswith(".debug")]
        if not sizes or min(sizes) == 0:
            failures.append("lumora-kit-dbgsym holds no debugging symbols:\n" + listing)

    # Debian's checker on the source package and every binary package.
    changes = glob.glob(os.path.join(first, "*.changes"))
    checked = subprocess.run(["lintian", "--pedantic", "--info", "--display-experimental",
                              "--display-level", ">=pedantic",
                              "--fail-on", "error,warning,info,pedantic", *changes],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    tags = checked.stdout.decode()
    log("lintian --pedantic on %s: %s" % (os.path.basename(changes[0]) if changes else "?",
                                          tags.strip() or "no tags"))
    if tags.strip() or checked.returncode != 0:
        failures.append("lintian: %s%s" % (tags, checked.stderr.decode()))

    # The autopkgtests' own summary.
    summary = os.path.join(root, "build", "autopkgtest", "summary")
    if os.path.exists(summary):
        with open(summary) as f:
            log("autopkgtest summary:\n" + f.read().rstrip())

    log("done in %d s" % (time.monotonic() - started))
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    # What passed needs no looking into: its system goes.
    subprocess.run(["rm", "-rf", "--one-file-system", root], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
