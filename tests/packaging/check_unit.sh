#!/usr/bin/env bash
# Checks the systemd unit with systemd-analyze verify, on an instance for TCP
# port 5025, with the program's path put in for the bare name the unit uses
# (which systemd looks up in /usr/local/bin and /usr/bin). Skipped, with the
# reason, where systemd-analyze is missing or cannot run.
set -uo pipefail

unit=$1
program=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (Debian: systemd)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=ics307-tune |ExecStart=${program} |" "$unit" >"$work/ics307-tune@5025.service"
if ! grep -q "^ExecStart=${program} " "$work/ics307-tune@5025.service"; then
    echo "the unit has no ExecStart=ics307-tune line"
    exit 1
fi
for line in 'DynamicUser=yes' 'SupplementaryGroups=dialout' \
    'ExecStart=ics307-tune --port ${ICS307_PORT} --serve 127.0.0.1:%i'; do
    if ! grep -qxF "$line" "$unit"; then
        echo "the unit lacks: $line"
        exit 1
    fi
done
out=$(cd "$work" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
    "$work/ics307-tune@5025.service" 2>&1)
status=$?
echo "$out"
if [[ $status -ne 0 ]] && grep -qiE "Failed to (initialize|create|connect)|Operation not permitted|not been booted" <<<"$out"; then
    echo "skipped: systemd-analyze cannot run here"
    exit 0
fi
# A directive systemd does not understand is only warned about; here it is
# a failure.
if grep -q "ics307-tune@5025.service" <<<"$out"; then
    exit 1
fi
exit $status
