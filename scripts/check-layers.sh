#!/usr/bin/env bash
# Checks that every include inside the client's sources points down the layer
# order of docs/architecture.md (or stays within its own layer), never up.
# Prints each include that points up and fails when there is one.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)

# Rank of a folder below src/: higher layers have higher ranks. The features
# (services) are ordered among themselves too: one may use another only
# downward, or through an interface of a lower layer.
rank() {
  case $1 in
    utils | constants) echo 0 ;;           # foundation: console, settings of the build, context
    platform) echo 10 ;;                   # what the operating system provides
    models) echo 20 ;;                     # the service's answers as types
    globals) echo 30 ;;                    # shared state of the signed-in session
    api) echo 40 ;;                        # the service's API client and connectivity check
    account | servers | split | startup | updater) echo 41 ;; # features on the API and the platform
    connection) echo 42 ;;                 # the connection: uses servers and split tunnelling
    diagnostics) echo 43 ;;                # the diagnostics archive: reads every feature's state
    desktop | desktop/* | controllers | widgets) echo 50 ;; # screens, grouped by screen
    ui | shell | cli) echo 60 ;;           # the front ends: Qt Quick and Widgets, the command-line tool
    .) echo 70 ;;                          # main.cpp, the composition root
    *) echo "unknown" ;;
  esac
}

status=0
while IFS= read -r -d '' file; do
  from=$(dirname "${file#"$src"/}")
  from_rank=$(rank "$from")
  if [[ $from_rank == unknown ]]; then
    echo "$file: folder $from has no place in the layer order" >&2
    status=1
    continue
  fi
  while IFS= read -r target; do
    to=$(dirname "$target")
    [[ -e $src/$target ]] || continue # a generated or outside header
    to_rank=$(rank "$to")
    if [[ $to_rank == unknown || $to_rank -gt $from_rank ]]; then
      echo "${file#"$src"/}: includes $target, a higher layer ($from → $to)"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $status
