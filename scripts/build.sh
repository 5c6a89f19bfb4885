#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $LUMAVEIL_BUILD_DIR).
#   scripts/build.sh [extra cmake -D options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMAVEIL_BUILD_DIR:-$root/build}
source "$root/scripts/ccache-launcher.sh"
# Line tables only (-g1): stack traces, sanitizer reports and profiles keep
# their file and line, and the build spends a sixth less time and writes a
# fifth of the object size (full information: LUMAVEIL_BUILD_TYPE=Debug).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${LUMAVEIL_BUILD_TYPE:-RelWithDebInfo}" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
