#!/usr/bin/env bash
# Draws docs/accuracy.png: how far the real CLK1 is from every 10 kHz step of
# the band, 60 to 300 MHz, with the 20000 kHz reference, from the program's
# own plan of the band (--plan 60000:300000:10 --json). Installs the plotting
# tool it needs (gnuplot) through scripts/setup.sh, builds the program and
# draws; an optional argument names another output file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/accuracy.png}

bash scripts/setup.sh map
cmake --preset release >/dev/null
cmake --build --preset release --target ics307-tune >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings of its own, so that a reference kept on this machine does not
# change the map: it is the map of the 20000 kHz reference.
XDG_CONFIG_HOME="$work/config" build/release/app/ics307-tune \
    --plan 60000:300000:10 --reference 20000 --json >"$work/plan.jsonl"
/usr/bin/python3 scripts/accuracy_map.py "$work/plan.jsonl" "$work"
gnuplot -e "data='$work'; output='$out'" scripts/accuracy_map.gp
echo "wrote $out"
