#!/usr/bin/env bash
# Installs the Debian packages that a use of the tree needs, and nothing when
# they are all present already:
#   bash scripts/setup.sh run    building and running the program
#   bash scripts/setup.sh test   that, and everything the tests need
#   bash scripts/setup.sh map    building, and drawing docs/accuracy.png
#   bash scripts/setup.sh performance  the tests' list, and what
#                                scripts/performance.sh adds to it
# (no argument means `test`). Run as root, it installs them itself;
# otherwise it prints the one command to run and stops.
set -euo pipefail

# Building and running the window: a compiler, the build tools, Qt's widgets
# and serial port, and the platform plugins that put a window on a desktop;
# for the server, VXI-11's RPC library, the DNS-SD announcement through the
# Avahi daemon and Qt's HTTP server for the LXI identification page (whose
# CMake package asks for Qt WebSockets too).
run_packages=(
    g++ cmake ninja-build
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
    pkg-config libtirpc-dev rpcsvc-proto
    libavahi-client-dev qt6-httpserver-dev qt6-websockets-dev
)
# The test suite, the benchmarks, the package check (with lintian), the format
# check, the locale test, the tests of the built program on a virtual X server
# (window manager, input, accessibility bus), and the server's, with netcat,
# ss, and the portmapper that the VXI-11 test runs in a namespace of its own;
# for the discovery test, an Avahi daemon with its own D-Bus in each of its
# namespaces, a browser of the other side, and Chromium for the welcome
# page's screenshot.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    dpkg-dev lintian file desktop-file-utils clang-format
    locales
    xvfb xauth x11-utils openbox xdotool
    python3 python3-serial python3-pyatspi at-spi2-core dbus dbus-x11
    python3-pyvisa python3-pyvisa-py systemd netcat-openbsd iproute2 rpcbind
    avahi-daemon avahi-utils python3-zeroconf chromium
)
# The map of the band's accuracy (scripts/accuracy_map.sh): a plotting tool
# without a display of its own, which still writes PNG through Cairo.
map_packages=(
    gnuplot-nox python3
)
# The performance record (scripts/performance.sh): the benchmarks are built
# with the tests, and measured once more beside a busy machine.
performance_packages=(
    stress-ng
)

purpose=${1:-test}
case "$purpose" in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    map) packages=("${run_packages[@]}" "${map_packages[@]}") ;;
    performance) packages=("${run_packages[@]}" "${test_packages[@]}" "${performance_packages[@]}") ;;
    *)
        echo "usage: bash scripts/setup.sh [run|test|map|performance]" >&2
        exit 2
        ;;
esac
# Extra packages a caller may ask for, e.g. "clang libclang-rt-14-dev".
if [[ -n "${ICS307_EXTRA_PACKAGES:-}" ]]; then
    read -r -a extra <<<"${ICS307_EXTRA_PACKAGES}"
    packages+=("${extra[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "installed" ]]; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
