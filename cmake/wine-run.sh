#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# The tests get a Wine prefix of their own, made once in the build tree and
# reused, since making one takes Wine many seconds. Wine maps COM1, COM2, ...
# to this machine's serial devices through links in the prefix's dosdevices
# folder, and /dev/ttyS0 can be the machine's own console; no test opens a
# COM port, and the links are removed before anything runs so that none
# could. (Wine looks for the devices by name only, without opening them, and
# makes the links again whenever its server starts, so they are removed
# before every program and again after it.)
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
if [[ -z "$wine" ]]; then
    echo "wine-run.sh: no wine64 or wine found (Debian: wine64)" >&2
    exit 1
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko download prompts, and no window: the tests are console
# programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

remove_com_links() {
    if [[ -d "$prefix/dosdevices" ]]; then
        find "$prefix/dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +
    fi
}

mkdir -p "$prefix"
(
    flock 9
    if [[ ! -f "$prefix/system.reg" ]]; then
        "$wine" wineboot --init >/dev/null 2>&1 || true
        if [[ ! -f "$prefix/system.reg" ]]; then
            echo "wine-run.sh: could not make the Wine prefix $prefix" >&2
            exit 1
        fi
    fi
    remove_com_links
) 9>"$prefix.lock"

status=0
"$wine" "$@" || status=$?
remove_com_links
exit $status
