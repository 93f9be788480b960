#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks what a
# user's package tool will see: the dependencies that pull in the Qt runtime,
# and the program, its window module, desktop entry, icon and manual page in
# their usual places.
set -euo pipefail

build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
deb=$(ls "$work"/ics307-tune_*.deb)

fail=0
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Qt Gui comes in through Qt Widgets. Qt Serial Port only lists the ports, so
# it is needed exactly when the program links it.
needed_packages="libqt6widgets6 libqt6core6 qt6-qpa-plugins"
if readelf -d "$build_dir/app/ics307-tune" | grep -q 'libQt6SerialPort'; then
    needed_packages="$needed_packages libqt6serialport6"
fi
for needed in $needed_packages; do
    if ! grep -q "\b${needed}\b" <<<"$depends"; then
        echo "missing dependency: $needed"
        fail=1
    fi
done

contents=$(dpkg-deb -c "$deb")
if ! grep -q ' \./usr/lib/.*ics307-tune/libics307-window\.so$' <<<"$contents"; then
    echo "missing from the package: the window module libics307-window.so"
    fail=1
fi
for path in ./usr/bin/ics307-tune ./usr/share/applications/ics307-tune.desktop \
    ./usr/share/icons/hicolor/scalable/apps/ics307-tune.svg \
    ./usr/share/man/man1/ics307-tune.1.gz; do
    if ! grep -q " ${path}\$" <<<"$contents"; then
        echo "missing from the package: $path"
        fail=1
    fi
done

dpkg-deb -x "$deb" "$work/root"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/ics307-tune.desktop" || fail=1
fi

# The installed program must find its window module where the package put it.
# Qt's offscreen platform needs no display; the port is a path that does not
# exist, so no device is touched. A window that loaded is still running.
QT_QPA_PLATFORM=offscreen HOME="$work" "$work/root/usr/bin/ics307-tune" \
    --port "$work/no-such-port" >"$work/window.log" 2>&1 &
window=$!
sleep 1.5
if kill -0 "$window" 2>/dev/null; then
    kill "$window"
    wait "$window" 2>/dev/null || true
else
    echo "the installed program did not open its window:"
    cat "$work/window.log"
    fail=1
fi

# The manual page must read without complaint and name every option.
page="$work/root/usr/share/man/man1/ics307-tune.1.gz"
if [ -f "$page" ]; then
    warnings=
    if command -v groff >/dev/null; then
        warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 || true)
    fi
    if [ -n "$warnings" ]; then
        echo "manual page: $warnings"
        fail=1
    fi
    # Made from its template: the footer names the installed program's
    # version, and no placeholder is left.
    version=$("$work/root/usr/bin/ics307-tune" --version)
    if ! zcat "$page" | grep -q "^\.TH .*\"${version}\""; then
        echo "manual page: the title line does not name \"$version\""
        fail=1
    fi
    if zcat "$page" | grep -q '@[A-Za-z_]*@'; then
        echo "manual page: a placeholder is left: $(zcat "$page" | grep '@[A-Za-z_]*@')"
        fail=1
    fi
    source=$(zcat "$page" | sed 's/\\-/-/g')
    for option in --set --plan --sweep --dwell --list-ports --json --port --help --version; do
        if ! grep -q -- "$option" <<<"$source"; then
            echo "manual page: $option is not described"
            fail=1
        fi
    done
fi

exit $fail
