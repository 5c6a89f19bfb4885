#!/usr/bin/env bash
# Builds the Debian package through the "release" preset of CMakePresets.json
# (development overrides compiled out, Debian's hardening flags; no tests,
# tools or reference service), checks the hardening of the shipped binaries,
# checks the package with lintian (errors fail), checks its file list, and
# installs it with dpkg into a throw-away root to see every file where it
# belongs.
#   scripts/package.sh            → build-release/lumaveil-vpn_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMAVEIL_RELEASE_DIR:-$root/build-release}
source "$root/scripts/ccache-launcher.sh"
(cd "$root" && cmake --preset release -B "$build" "${launcher[@]}" >/dev/null)
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/lumaveil-vpn_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lumaveil-vpn_*.deb)
echo "Package: $deb"

# Errors fail; warnings are shown. The package is not in Debian's archive,
# so the archive-only checks do not apply.
lintian --fail-on error --suppress-tags \
  no-manual-page,initial-upload-closes-no-bugs,changelog-file-missing-explicit-entry \
  "$deb"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage/root"
dpkg-deb -e "$deb" "$stage/control"
files=$(cd "$stage/root" && find . -type f | sed 's|^\.||' | sort)

missing=0
for want in /usr/bin/lumaveil-vpn /usr/bin/lumaveil-tunneld \
  /usr/lib/systemd/system/lumaveil-tunneld.service /usr/lib/sysusers.d/lumaveil.conf \
  /usr/share/applications/com.lumaveil.vpn.desktop /usr/share/metainfo/com.lumaveil.vpn.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/lumaveil-vpn.svg /usr/share/doc/lumaveil-vpn/copyright; do
  grep -qxF "$want" <<<"$files" || { echo "missing from the package: $want"; missing=1; }
done
for size in 16 24 32 48 64 128 256 512; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/lumaveil-vpn.png
  grep -qxF "$icon" <<<"$files" || { echo "missing from the package: $icon"; missing=1; }
done
# Nothing of the reference service, the development certificates or tests.
if grep -E 'lumaveil-service|devtls|/tests?/|gallery' <<<"$files"; then
  echo "the package carries development files"; missing=1
fi
for script in postinst prerm postrm; do
  [[ -x "$stage/control/$script" ]] || { echo "maintainer script missing: $script"; missing=1; }
done
# The client of a release build ignores the LUMAVEIL_* overrides.
if strings "$stage/root/usr/bin/lumaveil-vpn" | grep -qx 'LUMAVEIL_API_HOST'; then
  echo "the release client still reads the development overrides"; missing=1
fi
[[ $missing -eq 0 ]] || exit 1
"$root/scripts/check-hardening.sh" "$stage/root/usr/bin/lumaveil-vpn" "$stage/root/usr/bin/lumaveil-tunneld"
"$root/scripts/check-maintainer-scripts.sh" "$stage/control"

# Installed by dpkg itself into a throw-away root with a database of its
# own: the unpack stage puts every file in place and records it. The
# maintainer scripts are left out here; they act on a running system (the
# group, the unit), which a throw-away root is not, and were run above with
# recorders in place of the tools they call.
dpkg_root="$stage/dpkg-root"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
touch "$dpkg_root/var/lib/dpkg/status"
dpkg --root="$dpkg_root" --force-depends --force-not-root --unpack "$deb" >/dev/null
dpkg --root="$dpkg_root" -s lumaveil-vpn | grep -qx 'Status: install ok unpacked' ||
  { echo "dpkg did not record the package in the throw-away root"; exit 1; }
installed=$(dpkg --root="$dpkg_root" -L lumaveil-vpn | sort)
while read -r file; do
  grep -qxF "$file" <<<"$installed" && [[ -f "$dpkg_root$file" ]] ||
    { echo "dpkg did not install $file"; exit 1; }
done <<<"$files"
echo "Package contents: $(wc -l <<<"$files") files, all in place, installed by dpkg into a throw-away root"
