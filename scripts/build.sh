#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $LUMAVEIL_BUILD_DIR).
#   scripts/build.sh [extra cmake -D options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMAVEIL_BUILD_DIR:-$root/build}
launcher=()
if command -v ccache >/dev/null; then
  # Paths below the parent folder hash as relative ones, so work trees side by
  # side share their compiled objects.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  # The debug information names the tree as ".", so the build folder's own
  # path is left out of the hash too and a clean clone anywhere gets hits.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
    "-DCMAKE_CXX_FLAGS=-fdebug-prefix-map=$root=.")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${LUMAVEIL_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
