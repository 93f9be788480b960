#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and nothing
# when they are all present already. Run as root, it installs them itself;
# otherwise it prints the one command to run and stops.
set -euo pipefail

packages=(
    g++ cmake ninja-build git
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
    libgtest-dev libgmock-dev libbenchmark-dev
    dpkg-dev file desktop-file-utils clang-format
    locales
)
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
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
