#!/usr/bin/env bash
# Makes (once) the root of a booted Debian 12 container for the installed
# tunnel service test: debootstrap's minbase with systemd, and what the
# package's tunnel service needs at run time, since the container runs with
# a private network and cannot fetch anything. Cached between runs; a root
# whose stamp is missing (an interrupted run) is made again.
#   tests/e2e/container_root.sh [ROOT]      (default /var/cache/lumaveil-e2e/bookworm)
set -euo pipefail
root=${1:-/var/cache/lumaveil-e2e/bookworm}
stamp=$root/.lumaveil-root-v2
[[ -f $stamp ]] && exit 0
command -v debootstrap >/dev/null || { echo "debootstrap is not installed"; exit 3; }
rm -rf "$root"
mkdir -p "$(dirname "$root")"
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
include=systemd,systemd-sysv,dbus,init-system-helpers,adduser,iproute2,nftables,wireguard-tools,wireguard-go
include+=,libqt6core6,libqt6network6,libboost-json1.81.0,libbpf1
debootstrap --variant=minbase --include="$include" bookworm "$root" "${mirror:-http://deb.debian.org/debian}"
# No console login; the test enters with nsenter.
ln -sf /dev/null "$root/etc/systemd/system/console-getty.service"
echo lumaveil-e2e >"$root/etc/hostname"
touch "$stamp"
