#!/usr/bin/env bash
# Regenerates everything under assets/ (fonts, icons, flags, images) from pinned
# npm packages and the original artwork sources in tools/assets/art/.
#
# Not run by the build or the tests: the generated files are committed, and this
# script records how they were made. Running it again produces the same files.
#
#   bash tools/assets/make-assets.sh
#
# Needs: Debian (apt-get, as root, to install librsvg2-bin, imagemagick, optipng
# and fontconfig if missing) and npm with access to the npm registry.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
ART=$HERE/art
OUT=$ROOT/assets

POPPINS_PKG=@expo-google-fonts/poppins@0.4.1
MDI_PKG=@mdi/svg@7.4.47
FLAGS_PKG=flag-icons@7.6.0

ICONS=(
  alert-circle check-circle alert information close arrow-left menu android
  apple microsoft-windows google-chrome linux content-copy eye eye-off logout
  shield-check shield-off power web translate file-document-outline delete
  delete-outline chevron-right chevron-down chevron-up magnify refresh
  check-circle-outline checkbox-marked checkbox-blank-outline account-circle
  account-plus login cellphone laptop server map-marker lightning-bolt cog
  help-circle download update lock application folder earth
  gavel shield-lock cookie receipt-text undo call-split delete-forever code-tags
  desktop-classic star star-outline
)

# Alias country keys the service may use -> flag code (files are copies).
ALIASES=(uae:ae bvi:vg uk:gb)

# Round language flags: output name -> flag code.
LANG_FLAGS=(
  enUS:us zhCN:cn hiIN:in esES:es arSA:sa ptPT:pt ruRU:ru urPK:pk faIR:ir
  frFR:fr deDE:de trTR:tr jaJP:jp koKR:kr itIT:it
)

log() { printf '[make-assets] %s\n' "$*" >&2; }

# --- tools -----------------------------------------------------------------
apt_install() {
  local tries=0
  export DEBIAN_FRONTEND=noninteractive
  until apt-get install -y --no-install-recommends "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 30 ]; then
      log "apt-get install failed (lock held or package missing): $*"
      return 1
    fi
    # Another apt/dpkg may hold the lock: wait and retry (bounded).
    sleep 10
    if [ "$tries" -eq 1 ]; then apt-get update || true; fi
  done
}

missing=()
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
[ -x /usr/bin/convert ] || missing+=(imagemagick)
command -v optipng >/dev/null || missing+=(optipng)
command -v fc-cache >/dev/null || missing+=(fontconfig)
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing: ${missing[*]}"
  apt_install "${missing[@]}"
fi
command -v npm >/dev/null || { log "npm is required"; exit 1; }
CONVERT=/usr/bin/convert

TMP=$(mktemp -d /tmp/lumaveil-assets.XXXXXX)
cleanup() { rm -rf "$TMP"; }
trap cleanup EXIT

# --- packages --------------------------------------------------------------
log "fetching $POPPINS_PKG $MDI_PKG $FLAGS_PKG"
mkdir -p "$TMP/npm"
(
  cd "$TMP/npm"
  npm init -y >/dev/null
  npm install --no-audit --no-fund --ignore-scripts --loglevel=error \
    "$POPPINS_PKG" "$MDI_PKG" "$FLAGS_PKG" >/dev/null
)
NM=$TMP/npm/node_modules
POPPINS=$NM/@expo-google-fonts/poppins
MDI=$NM/@mdi/svg
FLAGS=$NM/flag-icons/flags

# --- fonts -----------------------------------------------------------------
log "fonts"
mkdir -p "$OUT/fonts"
cp "$POPPINS/400Regular/Poppins_400Regular.ttf" "$OUT/fonts/Poppins-Regular.ttf"
cp "$POPPINS/500Medium/Poppins_500Medium.ttf" "$OUT/fonts/Poppins-Medium.ttf"
cp "$POPPINS/600SemiBold/Poppins_600SemiBold.ttf" "$OUT/fonts/Poppins-SemiBold.ttf"
cp "$POPPINS/700Bold/Poppins_700Bold.ttf" "$OUT/fonts/Poppins-Bold.ttf"
cp "$POPPINS/LICENSE_FONT" "$OUT/fonts/OFL.txt"

# A private fontconfig setup so the artwork renders with Poppins.
mkdir -p "$TMP/fonts" "$TMP/fc-cache"
cp "$OUT"/fonts/Poppins-*.ttf "$TMP/fonts/"
cat >"$TMP/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>$TMP/fonts</dir>
  <cachedir>$TMP/fc-cache</cachedir>
</fontconfig>
EOF
export FONTCONFIG_FILE=$TMP/fonts.conf
fc-cache "$TMP/fonts" >/dev/null 2>&1 || true
fc-list : family | grep Poppins >/dev/null || { log "Poppins not visible to fontconfig"; exit 1; }

# --- icons -----------------------------------------------------------------
log "icons"
mkdir -p "$OUT/icons"
for name in "${ICONS[@]}"; do
  cp "$MDI/svg/$name.svg" "$OUT/icons/$name.svg"
done
cp "$MDI/LICENSE" "$OUT/icons/LICENSE"

# --- country flags ---------------------------------------------------------
log "flags"
mkdir -p "$OUT/flags"
rm -f "$OUT"/flags/*.svg "$OUT"/flags/*.png
cp "$FLAGS"/4x3/*.svg "$OUT/flags/"
cp "$NM/flag-icons/LICENSE" "$OUT/flags/LICENSE"

# Qt 6.4's SVG renderer ignores clipPath, mask and marker, and rejects a
# radialGradient with no geometry attributes. Those flags also get a PNG
# rendered by librsvg, which handles all of them.
needs_png() {
  grep -q -E '<clipPath|<mask|clip-path=|mask=|<marker|marker-(start|mid|end)=|<radialGradient id="[^"]*">' "$1"
}
render_flag_png() { # code target-code
  rsvg-convert -w 120 -h 90 "$FLAGS/4x3/$2.svg" -o "$OUT/flags/$1.png"
}
for svg in "$FLAGS"/4x3/*.svg; do
  code=$(basename "$svg" .svg)
  if needs_png "$svg"; then render_flag_png "$code" "$code"; fi
done
for pair in "${ALIASES[@]}"; do
  alias=${pair%%:*} code=${pair#*:}
  cp "$FLAGS/4x3/$code.svg" "$OUT/flags/$alias.svg"
  render_flag_png "$alias" "$code"
done

# --- original artwork ------------------------------------------------------
log "artwork"
mkdir -p "$OUT/images"
IMG=$OUT/images

# Render at 2x, trim to the drawn content and centre it on the final canvas.
render_fit() { # svg width height margin out
  local svg=$1 w=$2 h=$3 m=$4 out=$5
  rsvg-convert -z 2 "$svg" -o "$TMP/fit.png"
  "$CONVERT" "$TMP/fit.png" -trim +repage \
    -resize "$((w - 2 * m))x$((h - 2 * m))" \
    -background none -gravity center -extent "${w}x${h}" "$out"
}
render_fit "$ART/logo-big.svg" 720 200 8 "$IMG/logo-big.png"
render_fit "$ART/logo-header.svg" 480 80 4 "$IMG/logo-header.png"
rsvg-convert -w 256 -h 256 "$ART/icon.svg" -o "$IMG/icon.png"
rsvg-convert -w 96 -h 96 "$ART/wireguard.svg" -o "$IMG/wireguard.png"
rsvg-convert -w 96 -h 96 "$ART/openvpn.svg" -o "$IMG/openvpn.png"

# Round language flags: square flag cut to a circle (drawn at 4x, then reduced
# for smooth edges), transparent corners.
"$CONVERT" -size 384x384 xc:black -fill white -draw "circle 191.5,191.5 191.5,0.5" "$TMP/circle.png"
for pair in "${LANG_FLAGS[@]}"; do
  lang=${pair%%:*} code=${pair#*:}
  src=$FLAGS/1x1/$code.svg
  [ -f "$src" ] || src=$FLAGS/4x3/$code.svg
  rsvg-convert -h 384 "$src" -o "$TMP/lang.png"
  "$CONVERT" "$TMP/lang.png" -background none -gravity center -extent 384x384 \
    "$TMP/circle.png" -alpha off -compose CopyOpacity -composite \
    -resize 96x96 "$IMG/flag_$lang.png"
done

# --- optimise --------------------------------------------------------------
log "optimising PNGs"
find "$OUT/flags" "$IMG" -name '*.png' -print0 |
  xargs -0 -n 16 optipng -quiet -o5 -strip all

log "done: $(du -sh "$OUT" | cut -f1) in $OUT"
