#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks what a
# user's package tool will see: the dependencies that pull in the Qt runtime,
# the program, its window module, desktop entry, icon and manual page in
# their usual places, the service's settings file kept as a conffile, and
# what lintian, Debian's package checker, says of it all.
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
    ./usr/share/man/man1/ics307-tune.1.gz ./usr/lib/systemd/system/ics307-tune@.service \
    ./etc/default/ics307-tune ./usr/share/doc/ics307-tune/copyright \
    ./usr/share/doc/ics307-tune/changelog.Debian.gz; do
    if ! grep -q " ${path}\$" <<<"$contents"; then
        echo "missing from the package: $path"
        fail=1
    fi
done

# An administrator's edits of the service's settings survive an upgrade only
# when dpkg knows the file as a conffile.
if ! dpkg-deb --info "$deb" conffiles 2>/dev/null | grep -qx '/etc/default/ics307-tune'; then
    echo "not a conffile: /etc/default/ics307-tune"
    fail=1
fi

# Every warning lintian still gives is explained in the package's overrides
# (packaging/lintian-overrides); a new one fails here like an error.
if command -v lintian >/dev/null; then
    lintian_status=0
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
    grep -v 'running with root privileges' "$work/lintian.log" || true
    if [[ $lintian_status -ne 0 ]]; then
        echo "lintian finds errors or warnings in the package (above)"
        fail=1
    fi
else
    echo "lintian is not installed (Debian: lintian; bash scripts/setup.sh test installs it)"
    fail=1
fi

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
    # The page names the window module where the package puts it, and the
    # folder, relative to the program's, that leads there.
    module=$(cd "$work/root" && find . -name libics307-window.so | sed 's|^\.||')
    if ! grep -qxF ".I $module" <<<"$source"; then
        echo "manual page: the window module is not named where the package puts it, $module"
        fail=1
    fi
    relative=$(grep -A1 -F 'The program looks for it in' <<<"$source" | sed -n 's/^\.I //p')
    if [[ -z "$relative" || $(realpath -m "/usr/bin/$relative") != "$(dirname "$module")" ]]; then
        echo "manual page: \"$relative\" from /usr/bin does not lead to $(dirname "$module")"
        fail=1
    fi
    for option in --set --plan --sweep --dwell --list-ports --json --port --serve --help --version; do
        if ! grep -q -- "$option" <<<"$source"; then
            echo "manual page: $option is not described"
            fail=1
        fi
    done
fi

exit $fail
