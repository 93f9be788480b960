#!/usr/bin/env bash
# Checks the systemd unit with systemd-analyze verify, on an instance for TCP
# port 5025, with the program's path put in for the bare name the unit uses
# (which systemd looks up in /usr/local/bin and /usr/bin); then the same
# instance with the README's drop-in that opens it to a lab network. Skipped,
# with the reason, where systemd-analyze is missing or cannot run.
set -uo pipefail

unit=$1
program=$2
readme=$3
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (Debian: systemd)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instance="$work/ics307-tune@5025.service"
with_program() { sed "s|^ExecStart=ics307-tune |ExecStart=${program} |" "$@"; }

with_program "$unit" >"$instance"
if ! grep -q "^ExecStart=${program} " "$instance"; then
    echo "the unit has no ExecStart=ics307-tune line"
    exit 1
fi
exec_start='ExecStart=ics307-tune --port ${ICS307_PORT} --reference=${ICS307_REFERENCE_KHZ} --serve 127.0.0.1:%i'
for line in 'DynamicUser=yes' 'SupplementaryGroups=dialout' 'IPAddressAllow=localhost' \
    'EnvironmentFile=-/etc/default/ics307-tune' "$exec_start"; do
    if ! grep -qxF "$line" "$unit"; then
        echo "the unit lacks: $line"
        exit 1
    fi
done

# The README's drop-in, as "systemctl edit" would keep it: the unit's own
# command with the listen address changed, and the lab's subnet allowed.
dropin=$(awk '/service\.d\/override\.conf/ { seen = 1 }
              seen && /^```ini$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside { print }' "$readme")
if [[ -z "$dropin" ]]; then
    echo "the README shows no drop-in (an \`\`\`ini block after its override.conf path)"
    exit 1
fi
if ! grep -qxF "${exec_start/127.0.0.1:%i/0.0.0.0:%i}" <<<"$dropin" ||
    ! grep -qx 'ExecStart=' <<<"$dropin" || ! grep -q '^IPAddressAllow=' <<<"$dropin"; then
    echo "the README's drop-in does not empty ExecStart, give the unit's command listening on"
    echo "0.0.0.0, and allow a subnet:"
    echo "$dropin"
    exit 1
fi

verify() {
    local out status
    out=$(cd "$work" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$instance" 2>&1)
    status=$?
    echo "$out"
    if [[ $status -ne 0 ]] &&
        grep -qiE "Failed to (initialize|create|connect)|Operation not permitted|not been booted" <<<"$out"; then
        echo "skipped: systemd-analyze cannot run here"
        exit 0
    fi
    # A directive systemd does not understand is only warned about; here it
    # is a failure, in the unit or in its drop-in.
    if grep -q "ics307-tune@5025.service" <<<"$out"; then
        return 1
    fi
    return $status
}

verify || exit 1
mkdir "$instance.d"
with_program <<<"$dropin" >"$instance.d/override.conf"
echo "with the README's drop-in:"
verify || exit 1

# The README's drop-in that serves the LXI pages on port 80: the same
# command with --http, and the one capability that binding port 80 needs.
http_dropin=$(awk '/^```ini$/ { inside = 1; block = ""; next }
                   inside && /^```$/ { inside = 0; if (block ~ /AmbientCapabilities/) { printf "%s", block; exit } next }
                   inside { block = block $0 "\n" }' "$readme")
if ! grep -qxF "${exec_start/127.0.0.1:%i/0.0.0.0:%i --http 0.0.0.0:80}" <<<"$http_dropin" ||
    ! grep -qx 'AmbientCapabilities=CAP_NET_BIND_SERVICE' <<<"$http_dropin" ||
    [[ $(grep -c '^[A-Za-z]*Capabilit' <<<"$http_dropin") -ne 1 ]]; then
    echo "the README's drop-in for port 80 does not give the unit's command with --http 0.0.0.0:80"
    echo "and AmbientCapabilities=CAP_NET_BIND_SERVICE alone:"
    echo "$http_dropin"
    exit 1
fi
with_program <<<"$http_dropin" >"$instance.d/override.conf"
echo "with the README's drop-in for port 80:"
verify || exit 1
