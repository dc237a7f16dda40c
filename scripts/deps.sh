# Sourced by the scripts: makes sure the Debian packages the build needs are
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the exact apt-get line and fails.

LUMORA_PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev python3"

lumora_missing_packages() {
    local missing="" p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing="$missing $p"
        fi
    done
    printf '%s' "${missing# }"
}

# lumora_require_packages [extra packages...]
lumora_require_packages() {
    local missing
    missing=$(lumora_missing_packages $LUMORA_PACKAGES "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing missing packages: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        return 1
    fi
}

# Optional packages: installed when possible, never required.
lumora_want_packages() {
    local missing
    missing=$(lumora_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        # A fresh machine may have no package lists yet: update once, then retry.
        apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1; } ||
            echo "note: could not install optional packages: $missing"
    else
        echo "note: optional packages not installed: $missing"
    fi
}

lumora_jobs() { nproc 2>/dev/null || echo 2; }

# Whether clang can link a libFuzzer harness here.
lumora_have_libfuzzer() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local probe linked
    probe=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
        >"$probe/probe.cpp"
    if clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
        linked=0
    else
        linked=1
    fi
    rm -rf "$probe"
    return $linked
}

# The Debian package of the compiler runtime (libFuzzer among it) that
# matches the installed clang's major version, e.g. libclang-rt-14-dev.
lumora_clang_runtime_package() {
    local major
    major=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
    [ -n "$major" ] && printf 'libclang-rt-%s-dev' "$major"
}
