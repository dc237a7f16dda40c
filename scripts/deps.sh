# Sourced by the scripts: makes sure the Debian packages the build needs are
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the exact apt-get line and fails.

LUMORA_PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libsystemd-dev libxcb1-dev python3"

lumora_missing_packages() {
    local missing="" p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing="$missing $p"
        fi
    done
    printf '%s' "${missing# }"
}

# apt-get with its progress shown line by line (each download, unpack and
# set-up), without the terminal's progress bar.
lumora_apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o Dpkg::Progress-Fancy=false \
        -o APT::Color=false "$@"
}

# Package lists older than a day (or none, on a fresh machine) are updated
# once per script run before anything is installed.
lumora_apt_update_once() {
    [ -n "${LUMORA_APT_UPDATED:-}" ] && return 0
    LUMORA_APT_UPDATED=1
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
        echo "=== packages: updating apt's package lists"
        lumora_apt_get update
    fi
}

# lumora_require_packages [extra packages...]
lumora_require_packages() {
    local missing start
    missing=$(lumora_missing_packages $LUMORA_PACKAGES "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        start=$SECONDS
        echo "=== packages: installing $(wc -w <<<"$missing") required packages and what they need: $missing"
        lumora_apt_update_once
        lumora_apt_get install -y --no-install-recommends $missing
        echo "=== packages: required packages installed in $((SECONDS - start)) s"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        return 1
    fi
}

# Optional packages: installed when possible, never required.
lumora_want_packages() {
    local missing start
    missing=$(lumora_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        start=$SECONDS
        echo "=== packages: installing $(wc -w <<<"$missing") optional packages and what they need: $missing"
        if lumora_apt_update_once && lumora_apt_get install -y --no-install-recommends $missing; then
            echo "=== packages: optional packages installed in $((SECONDS - start)) s"
        else
            # One that cannot be had keeps none of the others out.
            local p
            for p in $missing; do
                lumora_apt_get install -y --no-install-recommends "$p" >/dev/null 2>&1 ||
                    echo "note: could not install optional package $p"
            done
            echo "=== packages: optional packages done in $((SECONDS - start)) s"
        fi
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
