#!/usr/bin/env bash
# Resident memory of the client on the home screen, the page viewer never
# opened, against the client built from an earlier commit (by default where
# this branch left main), both measured in the same run against the same
# reference service. Prints each median and their ratio.
#
#   bench/page_viewer_memory.sh [BASE_COMMIT] [RUNS]
#   CURRENT_BUILD=build BASE_BUILD=... bench/page_viewer_memory.sh   # reuse existing builds
#
# Builds into build-bench/ (this tree) and build-bench-base/ (the base,
# unpacked from git into build-bench-base-src/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base_ref=${1:-$(git -C "$root" merge-base HEAD main)}
runs=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export CCACHE_BASEDIR=$(dirname "$root")
build() { # source folder, build folder, targets...
  local src=$1 out=$2
  shift 2
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMAVEIL_BUILD_TESTS=OFF \
    -DLUMAVEIL_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$out" -j"$(nproc)" --target "$@" >/dev/null
}
# Both clients are built the same way.
build_type=Release
if [[ -n "${CURRENT_BUILD:-}" ]]; then
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$CURRENT_BUILD/CMakeCache.txt")
fi
echo "base: $(git -C "$root" log -1 --format='%h %s' "$base_ref")"
base_build=${BASE_BUILD:-$root/build-bench-base} # an existing build of the base may stand in
if [[ -z "${BASE_BUILD:-}" ]]; then
  # A fixed place, so that the build folder keeps meeting the same sources.
  rm -rf "$root/build-bench-base-src" && mkdir -p "$root/build-bench-base-src"
  git -C "$root" archive "$base_ref" | tar -x -C "$root/build-bench-base-src"
  build "$root/build-bench-base-src" "$base_build" lumaveil-vpn
fi
current=${CURRENT_BUILD:-$root/build-bench} # an existing build of this tree may stand in
[[ -n "${CURRENT_BUILD:-}" ]] || build "$root" "$current" lumaveil-vpn lumaveil-service

# The reference service on a free loopback port, and one account on it.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$current/service/lumaveil-service" --listen "127.0.0.1:$port" --data "$work/service" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q listening "$work/service.log" 2>/dev/null && break; sleep 0.1; done
ca="$work/service/tls/ca.pem"
token=$(grep -o 'sourceTokenWindows = "[^"]*"' "$current/generated/build_settings.h" | cut -d'"' -f2)
answer=$(curl -s --cacert "$ca" -H "sourceToken: $token" -H "Accept: application/json" \
  "https://127.0.0.1:$port/api/v1/auth/register")
read -r number device < <(python3 -c 'import json,sys; d=json.loads(sys.argv[1])["data"]; print(d["account"]["account_number"], d["authorization"]["token"])' "$answer")

export LUMAVEIL_API_HOST="127.0.0.1:$port" LUMAVEIL_UPDATE_HOST="127.0.0.1:$port"
export LUMAVEIL_WEB_BASE_URL="https://127.0.0.1:$port" LUMAVEIL_CA_FILE="$ca"
export LUMAVEIL_PROBE_URLS="https://127.0.0.1:$port/" QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
unset DBUS_SESSION_BUS_ADDRESS # the secrets file, not a desktop keyring

# Resident kilobytes of one client, signed in, once it has sat on the home
# screen for a while.
measure() {
  local client=$1 config="$work/config-$RANDOM"
  mkdir -p "$config"
  printf '{"account_number":"%s","device_token":"%s"}' "$number" "$device" >"$config/credentials.json"
  chmod 600 "$config/credentials.json"
  LUMAVEIL_CONFIG_DIR=$config "$client" >"$config/out.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  sleep 12
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  grep -q "Error fetching user info" "$config/out.log" && echo "warning: the account check failed" >&2
  grep -q libQt6WebEngineCore "/proc/$pid/maps" && echo "warning: $client has the web engine loaded" >&2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$rss"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

base=() now=()
for _ in $(seq 1 "$runs"); do # alternated, so that drift of the machine hits both
  base+=("$(measure "$base_build/src/lumaveil-vpn")")
  now+=("$(measure "$current/src/lumaveil-vpn")")
done
b=$(printf '%s\n' "${base[@]}" | median)
c=$(printf '%s\n' "${now[@]}" | median)
echo "base    RSS kB: ${base[*]} (median $b)"
echo "current RSS kB: ${now[*]} (median $c)"
python3 -c "print('ratio home_rss current/base: %.3f' % ($c / $b))"
