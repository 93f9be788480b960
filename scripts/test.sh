#!/usr/bin/env bash
# Sets up, builds and runs every test twice: once in the optimised build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

total_passed=0
total_failed=0
status=0

run_preset() {
    local preset=$1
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
}

run_preset release
run_preset asan

echo
echo "summary: ${total_passed} passed, ${total_failed} failed"
exit $status
