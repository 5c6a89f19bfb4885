#!/usr/bin/env bash
# Runs the package's maintainer scripts with the system tools they call
# replaced by recorders, with and without a running systemd (a private mount
# namespace shows /run/systemd/system or hides it), and compares what they
# did with what installing and removing must do: the group made, the unit
# enabled and started on install; stopped, then disabled or purged on removal.
#   scripts/check-maintainer-scripts.sh <folder with postinst, prerm, postrm>
set -euo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in getent addgroup adduser systemd-sysusers systemctl deb-systemd-helper deb-systemd-invoke \
  lumaveil-tunneld nft rm; do
  # getent answers "no such group/user", as on a machine that never had them.
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n[ "%s" != getent ] || exit 2\n' "$tool" "$work" "$tool" \
    >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# run <systemd|none> <script> <args...>: the calls the script made, one per line.
run() {
  local systemd=$1 script=$2
  shift 2
  : >"$work/calls"
  unshare --mount --propagation private sh -c '
    mount -t tmpfs none /run
    [ "$1" = systemd ] && mkdir -p /run/systemd/system
    shift
    PATH="$0:$PATH" sh "$@" >/dev/null' "$work/bin" "$systemd" "$scripts/$script" "$@"
  cat "$work/calls"
}

failed=0
expect() {
  local what=$1 got=$2 want=$3
  if [[ "$got" != "$want" ]]; then
    printf 'maintainer scripts, %s:\n  did:\n%s\n  expected:\n%s\n' "$what" "$(sed 's/^/    /' <<<"$got")" \
      "$(sed 's/^/    /' <<<"$want")"
    failed=1
  fi
}
unit=lumaveil-tunneld.service
boot=lumaveil-tunneld-protection.service
expect "install with systemd" "$(run systemd postinst configure)" "getent group lumaveil
systemd-sysusers lumaveil.conf
systemctl --system daemon-reload
deb-systemd-helper enable $unit
deb-systemd-helper enable $boot
deb-systemd-invoke restart $unit"
expect "install without systemd" "$(run none postinst configure)" "getent group lumaveil
getent group lumaveil
addgroup --system lumaveil
getent passwd lumaveil-tunneld
adduser --system --group --no-create-home --home /nonexistent lumaveil-tunneld
deb-systemd-helper enable $unit
deb-systemd-helper enable $boot"
expect "removal: stop, then the network back" "$(run systemd prerm remove)" "deb-systemd-invoke stop $unit
lumaveil-tunneld --remove-protection"
expect "removal without systemd: the network back" "$(run none prerm remove)" "lumaveil-tunneld --remove-protection"
expect "upgrade: no stop, the table stays" "$(run systemd prerm upgrade 1.0.0)" ""
expect "removal: disable" "$(run systemd postrm remove)" "nft delete table inet lumaveil
systemctl --system daemon-reload
deb-systemd-helper disable $unit
deb-systemd-helper disable $boot"
expect "purge" "$(run systemd postrm purge)" "nft delete table inet lumaveil
systemctl --system daemon-reload
deb-systemd-helper purge $unit
deb-systemd-helper purge $boot
rm -rf /var/lib/lumaveil-tunneld"
[[ $failed -eq 0 ]] || exit 1
echo "Maintainer scripts: install enables and starts the unit and enables the boot unit; removal stops the unit," \
  "removes the firewall table and disables both"
