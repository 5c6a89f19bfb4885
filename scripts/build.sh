#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $LUMAVEIL_BUILD_DIR).
#   scripts/build.sh [extra cmake -D options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMAVEIL_BUILD_DIR:-$root/build}
source "$root/scripts/ccache-launcher.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${LUMAVEIL_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
