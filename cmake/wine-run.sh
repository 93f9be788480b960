#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
#
# The tests get a Wine prefix of their own, made once in the build tree and
# reused, since making one takes Wine many seconds. Wine maps COM1, COM2, ...
# to this machine's serial devices through links in the prefix's dosdevices
# folder, and /dev/ttyS0 can be the machine's own console. No test opens a
# COM port, and the links are removed before any test program runs, so that
# none could. Wine looks for the devices by name only, without opening them,
# but makes the links again each time its server starts; so the server is
# started here, kept for a few seconds between programs, and the links are
# removed once it is up and before the program runs.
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

remove_com_links() {
    if [[ -d "$prefix/dosdevices" ]]; then
        find "$prefix/dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +
    fi
}

mkdir -p "$prefix"
(
    flock 9
    if [[ ! -f "$prefix/system.reg" ]]; then
        "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
        # The registry reaches its files when the server ends.
        "$wineserver" -w || true
        if [[ ! -f "$prefix/system.reg" ]]; then
            echo "wine-run.sh: could not make the Wine prefix $prefix" >&2
            exit 1
        fi
    fi
    # The server and Wine's own services are started apart from the test
    # program: started by it, they would hold its output open (and the test
    # unfinished) until they end. Already running, they are kept.
    "$wineserver" -p10 </dev/null >/dev/null 2>&1 9>&- || true
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    remove_com_links
) 9>"$prefix.lock"

status=0
"$wine" "$@" || status=$?
remove_com_links
exit $status
