#!/usr/bin/env bash
# Sets up, builds and starts ics307-tune.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target ics307-tune
exec build/release/window/ics307-tune "$@"
