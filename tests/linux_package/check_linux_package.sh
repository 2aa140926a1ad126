#!/usr/bin/env bash
# Installs the Linux client into a scratch root and packs the .deb, then
# checks what desktops read: the desktop entry is named by the application
# identifier (the id the portals and the shell know the client by), both it
# and the metainfo pass their validators, and the package recommends what
# screen sharing and the Wayland shortcut need.
set -euo pipefail
build=$(cd "$1" && pwd)
identifier=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
entry="$scratch/root/usr/share/applications/$identifier.desktop"
metainfo="$scratch/root/usr/share/metainfo/$identifier.metainfo.xml"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$entry" ] || fail "no desktop entry named $identifier.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
grep -qx "Exec=mirvel" "$entry" || fail "the entry does not start mirvel"
[ -x "$scratch/root/usr/bin/mirvel" ] || fail "no /usr/bin/mirvel"
grep -qx "Icon=$identifier" "$entry" || fail "the entry's icon is not $identifier"
[ -f "$scratch/root/usr/share/icons/hicolor/256x256/apps/$identifier.png" ] || fail "no 256 px icon"

[ -f "$metainfo" ] || fail "no metainfo named $identifier.metainfo.xml"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refused $metainfo"
grep -q "<id>$identifier</id>" "$metainfo" || fail "the metainfo id is not $identifier"
grep -q "<launchable type=\"desktop-id\">$identifier.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $identifier.desktop"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/deb" >/dev/null)
deb=$(find "$scratch/deb" -maxdepth 1 -name '*.deb' | head -1)
[ -n "$deb" ] || fail "cpack made no .deb"
recommends=$(dpkg-deb -f "$deb" Recommends)
for wanted in pipewire gstreamer1.0-pipewire xdg-desktop-portal xdg-desktop-portal-backend; do
  grep -qE "(^|[ ,|])$wanted([ ,|]|$)" <<<"$recommends" || fail "Recommends lacks $wanted: $recommends"
done
# Listed in full first: grep -q would stop reading early, and pipefail would
# count the lister's broken pipe as a failure.
contents=$(dpkg-deb -c "$deb")
grep -q "./usr/share/applications/$identifier.desktop" <<<"$contents" || fail "the .deb lacks the entry"
echo "ok: $identifier.desktop, metainfo and the .deb"
