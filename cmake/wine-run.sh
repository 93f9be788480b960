#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# The tests get a Wine prefix of their own, made once in the build tree and
# reused, since making one takes Wine many seconds. Left to itself, Wine maps
# COM1, COM2, ... to this machine's serial devices (/dev/ttyS0, ...) through
# links in the prefix's dosdevices folder, and /dev/ttyS0 can be the
# machine's own console. No test opens a COM port; so that none could:
# - every COM number the registry can map (COM1 to COM255) is mapped, in
#   HKLM\Software\Wine\Ports, to a path in the prefix that does not exist,
#   and its dosdevices link leads there;
# - the prefix is made with Wine's mount manager off, so no link to a real
#   device is made before that mapping is in place;
# - the one device that Wine still maps on its own, to COM256, the number
#   the registry cannot take, loses its link before any test program runs.
# Wine finds the devices by name only, without opening them, but makes the
# links again each time its server starts; so the server is started here,
# kept for a few seconds between programs, and the links are put right once
# it is up and before the program runs.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 WINEPREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix=$1
shift

# Debian's wine64 package installs the loader outside the search path.
wine=$(command -v wine64 || command -v wine || true)
if [[ -z "$wine" && -x /usr/lib/wine/wine64 ]]; then wine=/usr/lib/wine/wine64; fi
wineserver=$(command -v wineserver || true)
if [[ -z "$wineserver" && -n "$wine" && -x "$(dirname "$wine")/wineserver64" ]]; then
    wineserver=$(dirname "$wine")/wineserver64
fi
if [[ -z "$wine" || -z "$wineserver" ]]; then
    echo "wine-run.sh: Wine is missing (Debian: wine64)" >&2
    exit 1
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko download prompts, and no window: the tests are console
# programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Where every COM port leads: a folder that is never made.
no_port="$prefix/no-such-port"
last_mapped=255

map_com_ports() {
    local reg="$prefix/drive_c/com-ports.reg" n
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for ((n = 1; n <= last_mapped; n++)); do
            printf '"COM%d"="%s/com%d"\r\n' "$n" "$no_port" "$n"
        done
    } >"$reg"
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d" "$wine" reg import 'C:\com-ports.reg' \
        </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w || true
    rm -f "$reg"
    ports_mapped
}

ports_mapped() {
    grep -qF "\"COM${last_mapped}\"=\"${no_port}/com${last_mapped}\"" "$prefix/system.reg"
}

# Every COM link leads into $no_port; one that leads anywhere else goes.
hide_real_ports() {
    [[ -d "$prefix/dosdevices" ]] || return 0
    local link
    for link in "$prefix"/dosdevices/[cC][oO][mM]*; do
        [[ -L "$link" ]] || continue
        [[ "$(readlink "$link")" == "$no_port"/* ]] || rm -f "$link"
    done
}

mkdir -p "$prefix"
(
    flock 9
    if [[ ! -f "$prefix/system.reg" ]]; then
        WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d" "$wine" wineboot --init \
            </dev/null >/dev/null 2>&1 || true
        # The registry reaches its files when the server ends.
        "$wineserver" -w || true
        if [[ ! -f "$prefix/system.reg" ]]; then
            echo "wine-run.sh: could not make the Wine prefix $prefix" >&2
            exit 1
        fi
    fi
    # Also for a prefix made before the ports were mapped.
    if ! ports_mapped; then
        hide_real_ports
        if ! map_com_ports; then
            echo "wine-run.sh: could not map the COM ports of $prefix away from the machine's" \
                "serial devices" >&2
            exit 1
        fi
    fi
    # The server and Wine's own services are started apart from the test
    # program: started by it, they would hold its output open (and the test
    # unfinished) until they end. Already running, they are kept.
    "$wineserver" -p10 </dev/null >/dev/null 2>&1 9>&- || true
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    hide_real_ports
) 9>"$prefix.lock"

status=0
"$wine" "$@" || status=$?
hide_real_ports
exit $status
