#!/usr/bin/env bash
# Sets up, builds and starts ics307-tune: only what the program needs is
# installed and built, and a compiler's warning does not stop the build (the
# presets that developers and CI use keep warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DICS307_BUILD_TESTS=OFF -DICS307_BUILD_BENCHMARKS=OFF -DICS307_WERROR=OFF >/dev/null
cmake --build build/run --target ics307-tune
exec build/run/app/ics307-tune "$@"
