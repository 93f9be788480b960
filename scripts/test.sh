#!/usr/bin/env bash
# Sets up, builds and runs every test twice: once in the optimised build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer; the tests of
# the code that uses no Qt once more under ThreadSanitizer; then a short
# bounded fuzz run, built with Clang, where Clang can be had; then the
# toolkit-free core cross-built for Windows, with its tests under Wine, where
# mingw-w64 and Wine can be had.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test || exit 1
# Only the fuzz stage needs Clang, so the run command does not ask for it.
# Without it the other stages still run, and the fuzz stage says why it is
# left out.
fuzz_packages="clang libclang-rt-14-dev"
ICS307_EXTRA_PACKAGES="$fuzz_packages" bash scripts/setup.sh test ||
    echo "fuzz: ${fuzz_packages} could not be installed" >&2
# Likewise the Windows stage, with the cross compiler and Wine.
windows_packages="g++-mingw-w64-x86-64-posix wine64"
ICS307_EXTRA_PACKAGES="$windows_packages" bash scripts/setup.sh ||
    echo "windows: ${windows_packages} could not be installed" >&2

total_passed=0
total_failed=0
status=0

run_preset() {
    local preset=$1
    local started=$SECONDS
    echo "=== ${preset}: configure and build ==="
    if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
        echo "${preset}: build failed" >&2
        status=1
        return
    fi
    echo "=== ${preset}: tests ==="
    local log
    log=$(mktemp)
    ctest --preset "$preset" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    rm -f "$log"
    if [[ -z "$line" ]]; then
        echo "${preset}: no test summary" >&2
        status=1
        return
    fi
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_passed=$((total_passed + total - failed))
    total_failed=$((total_failed + failed))
    if [[ $rc -ne 0 || $failed -ne 0 || $total -eq 0 ]]; then
        status=1
    fi
    echo "${preset}: $((SECONDS - started)) s"
}

# Links a fuzz target that does nothing, with the options the fuzz build
# uses: clang++ may be there without libFuzzer or the sanitizer runtimes.
fuzz_toolchain_works() {
    command -v clang++ >/dev/null || return 1
    local dir rc
    dir=$(mktemp -d)
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
        >"$dir/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1
    rc=$?
    rm -rf "$dir"
    return $rc
}

# The cross compiler, and Wine's loader, which Debian's wine64 package keeps
# outside the search path.
windows_toolchain_works() {
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || return 1
    command -v wine64 >/dev/null || command -v wine >/dev/null || [[ -x /usr/lib/wine/wine64 ]]
}

run_preset release
run_preset asan
run_preset tsan
if fuzz_toolchain_works; then
    run_preset fuzz
else
    echo "=== fuzz: skipped: clang++ cannot link a libFuzzer target with" \
        "AddressSanitizer and UndefinedBehaviorSanitizer (Debian: ${fuzz_packages}) ===" >&2
fi
if windows_toolchain_works; then
    run_preset windows-cross
else
    echo "=== windows-cross: skipped: the mingw-w64 cross compiler or Wine is missing" \
        "(Debian: ${windows_packages}) ===" >&2
fi

echo
echo "summary: ${total_passed} passed, ${total_failed} failed"
exit $status
