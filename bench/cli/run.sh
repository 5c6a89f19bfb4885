#!/usr/bin/env bash
# `lumaveil status` start to exit, over a bare QCoreApplication that exits at
# once (the floor of any Qt tool), with `wg show` beside them for the record;
# then the libraries `lumaveil status` maps, none of which may be Qt Gui,
# Qt Quick, Widgets or WebEngine. Usage: bench/cli/run.sh BUILD_DIR [RUNS]
#
# A stand-in tunnel service answers on a socket in a temporary folder (one
# JSON line per request, as the real one), so that `status` makes its real
# round trips; the preference folder is a temporary one too. Prints the
# median wall time of RUNS runs of each and the ratio; asserts nothing about
# time.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [RUNS]}
runs=${2:-41}
tool=$build/src/lumaveil
bare=$build/bench/lumaveil-bench-bare-core
[[ -x $tool && -x $bare ]] || { echo "build lumaveil and lumaveil-bench-bare-core first" >&2; exit 2; }

work=$(mktemp -d)
stand_in_pid=
cleanup() {
  [[ -n $stand_in_pid ]] && kill "$stand_in_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/tunnel.sock" <<'PY' &
import json, os, socket, sys, threading
path = sys.argv[1]
answers = {"status": "disconnected",
           "protection": {"lockdown": False, "allowLan": False, "blocking": False}}
def serve(conn):
    buf = b""
    with conn:
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                req = json.loads(line)
                conn.sendall(json.dumps({"id": req["id"], "result": answers.get(req["method"])}).encode() + b"\n")
srv = socket.socket(socket.AF_UNIX)
srv.bind(path)
srv.listen(64)
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
stand_in_pid=$!
for _ in $(seq 50); do [[ -S $work/tunnel.sock ]] && break; sleep 0.1; done

export LUMAVEIL_TUNNEL_SOCKET=$work/tunnel.sock LUMAVEIL_CONFIG_DIR=$work/config LUMAVEIL_API_HOST=127.0.0.1:9
unset DBUS_SESSION_BUS_ADDRESS

# Median wall time in milliseconds of RUNS runs of a command.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

"$tool" status >/dev/null # warm the caches once
floor=$(median_ms "$bare")
status=$(median_ms "$tool" status)
status_json=$(median_ms "$tool" status --json)
echo "bare QCoreApplication        ${floor} ms"
echo "lumaveil status              ${status} ms"
echo "lumaveil status --json       ${status_json} ms"
if command -v wg >/dev/null; then
  echo "wg show                      $(median_ms wg show) ms (for the record)"
else
  echo "wg show                      (wg not installed)"
fi
awk -v s="$status" -v f="$floor" 'BEGIN {printf "ratio status/bare            %.2f (aim <= 2)\n", s / f}'

# Every object the dynamic loader maps for `status`, plug-ins included.
libs=$(LD_DEBUG=files "$tool" status 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*generating link map.*/\1/p;s/.*file=\([^ ]*\) *\[0\];  *needed by.*/\1/p' | sort -u)
echo "mapped libraries: $(echo "$libs" | grep -c .)"
echo "$libs" | sed 's/^/  /'
if echo "$libs" | grep -Ei 'Qt6(Gui|Quick|Qml|Widgets|WebEngine)' ; then
  echo "FAIL: lumaveil status maps a window library" >&2
  exit 1
fi
echo "no Qt Gui, Quick, Qml, Widgets or WebEngine library mapped"
