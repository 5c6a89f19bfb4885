#!/usr/bin/env bash
# qmllint over the client's QML, against the QML module of a build folder
# (its types come from there). Fails on any warning.
#   scripts/qmllint.sh [build folder, default build/]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
qmllint=$(command -v qmllint6 || echo /usr/lib/qt6/bin/qmllint)
mapfile -t files < <(find "$root/src" -name '*.qml' | sort)
"$qmllint" -I "$build/qml" "${files[@]}"
