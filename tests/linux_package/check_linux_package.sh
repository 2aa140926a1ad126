#!/usr/bin/env bash
# Installs the Linux client into a scratch root and packs the .deb, then
# checks what desktops read: the desktop entry is named by the application
# identifier (the id the portals and the shell know the client by), both it
# and the metainfo pass their validators, and the package recommends what
# screen sharing and the Wayland shortcut need. The entry hands mirvel: links
# to the client; the manual page reads cleanly; lintian finds no error or
# warning in the .deb.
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
grep -qx "Exec=mirvel %u" "$entry" || fail "the entry does not start mirvel with the link (%u)"
grep -qx "MimeType=x-scheme-handler/mirvel;" "$entry" || fail "the entry does not handle mirvel: links"
[ -x "$scratch/root/usr/bin/mirvel" ] || fail "no /usr/bin/mirvel"
grep -qx "Icon=$identifier" "$entry" || fail "the entry's icon is not $identifier"
[ -f "$scratch/root/usr/share/icons/hicolor/256x256/apps/$identifier.png" ] || fail "no 256 px icon"

# The manual page as man-db and lintian read it: compressed without name or
# time stamp, groff without a warning, and a NAME section whatis can index.
manpage="$scratch/root/usr/share/man/man1/mirvel.1.gz"
[ -f "$manpage" ] || fail "no mirvel(1) manual page"
[ "$(od -An -tx1 -j4 -N4 "$manpage" | tr -d ' ')" = 00000000 ] || fail "mirvel.1.gz carries a time stamp"
[ "$(od -An -tx1 -j3 -N1 "$manpage" | tr -d ' ')" = 00 ] || fail "mirvel.1.gz carries a file name"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null) \
  || fail "man cannot format mirvel.1: $warnings"
[ -z "$warnings" ] || fail "groff warns about mirvel.1: $warnings"
whatis_line=$(lexgrog "$manpage") || fail "lexgrog finds no NAME line in mirvel.1"
grep -q ': "mirvel - ' <<<"$whatis_line" || fail "lexgrog reads mirvel.1 as $whatis_line"
page=$(MANWIDTH=200 man -l "$manpage" 2>/dev/null) || fail "man -l cannot show mirvel.1"
for wanted in "mirvel [--background] [LINK]" "\$XDG_DATA_HOME/$identifier/media-permissions" \
  "\$XDG_CACHE_HOME/$identifier/" "/usr/share/applications/$identifier.desktop" "Control+Shift+R"; do
  grep -qF -- "$wanted" <<<"$page" || fail "mirvel(1) does not show $wanted"
done

doc="$scratch/root/usr/share/doc/mirvel-desktop"
head -1 "$doc/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  || fail "the copyright file is not in the machine-readable format"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) || fail "changelog.gz does not parse"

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
[ "$(dpkg-deb -f "$deb" Version)" = "$changelog_version" ] \
  || fail "the changelog's newest entry ($changelog_version) is not the package's version"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "the package has no extended description"

# lintian's own failure (status 1) is told apart from its findings (status 2
# with --fail-on).
# Information tags may stay, except the hardening ones: the client is built
# with the flags that clear them, and losing a flag shows up only there.
status=0
findings=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
[ "$status" -ne 1 ] || fail "lintian could not check the .deb: $findings"
if grep -E '^([EW]: |I: [^ ]+ hardening-)' <<<"$findings" >&2; then
  fail "lintian reports errors, warnings or missing hardening on $(basename "$deb") (above)"
fi
[ "$status" -eq 0 ] || fail "lintian failed the .deb: $findings"
echo "ok: $identifier.desktop, metainfo, mirvel(1) and the .deb (lintian clean)"
