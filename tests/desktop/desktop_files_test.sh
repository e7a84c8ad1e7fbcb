#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop app's files as the desktop's own tools read them: the .desktop
# file through desktop-file-validate, the AppStream metainfo through
# appstreamcli validate, each naming the app id, the program, the icons and
# the controller's modalias the way the others do, the metainfo's
# screenshots in the tree. A missing tool skips.
#   desktop_files_test.sh desktop|metainfo|symbolic PACKAGING_DESKTOP_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
what=$1
dir=$(cd "$2" && pwd)
id=io.github.padlume.Padlume
desktop=$dir/$id.desktop
metainfo=$dir/$id.metainfo.xml
fail() { echo "FAIL: $*" >&2; exit 1; }

case $what in
  desktop)
    command -v desktop-file-validate >/dev/null ||
      { echo "SKIP: desktop-file-validate is not installed (package desktop-file-utils)" >&2; exit 77; }
    if ! output=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$output" ]; then
      fail "desktop-file-validate $desktop:"$'\n'"$output"
    fi
    grep -qx 'Exec=padlume-desktop' "$desktop" || fail "$desktop does not run padlume-desktop"
    grep -qx "Icon=$id" "$desktop" || fail "$desktop does not show the icon $id"
    for icon in "$id.svg" "$id-symbolic.svg"; do
      [ -f "$dir/icons/$icon" ] || fail "no icon $dir/icons/$icon"
    done
    echo "desktop-file-validate: $id.desktop clean"
    ;;
  metainfo)
    command -v appstreamcli >/dev/null ||
      { echo "SKIP: appstreamcli is not installed (package appstream)" >&2; exit 77; }
    # --no-net: the build has no network; the URLs are checked elsewhere.
    if ! output=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1); then
      fail "appstreamcli validate $metainfo:"$'\n'"$output"
    fi
    grep -q "<id>$id</id>" "$metainfo" || fail "$metainfo is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
      fail "$metainfo does not launch $id.desktop"
    grep -q '<modalias>usb:v1532p0A2Ed\*</modalias>' "$metainfo" ||
      fail "$metainfo does not offer the app for the controller's modalias"
    grep -q '<binary>padlume-desktop</binary>' "$metainfo" || fail "$metainfo does not name the program"
    # Each screenshot is one the tree holds, where its URL points on main.
    shots=$(sed -n 's|.*<image>https://raw.githubusercontent.com/padlume/padlume/main/\(.*\)</image>.*|\1|p' "$metainfo")
    [ -n "$shots" ] || fail "$metainfo shows no screenshot of the tree"
    [ "$(grep -c '<image>' "$metainfo")" -eq "$(wc -l <<<"$shots")" ] ||
      fail "$metainfo has a screenshot from outside the tree"
    for shot in $shots; do
      [ -f "$dir/../../$shot" ] || fail "the screenshot $shot of $metainfo is not in the tree"
      [ "$(head -c 8 "$dir/../../$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "the screenshot $shot is not a PNG"
    done
    echo "appstreamcli validate: $id.metainfo.xml clean"
    ;;
  symbolic)
    # A symbolic icon is one shape that GTK recolours: filled paths of one
    # colour, no strokes, no fill left out (GTK would fill it), nothing
    # drawn with opacity or a gradient.
    icon=$dir/icons/$id-symbolic.svg
    drawing=$(perl -0pe 's/<!--.*?-->//gs' "$icon")
    extra='stroke|fill="none"|opacity|Gradient|<(circle|rect|ellipse|line|polyline|polygon)'
    if grep -qE "$extra" <<<"$drawing"; then
      fail "$icon has more than one filled shape: $(grep -E "$extra" <<<"$drawing")"
    fi
    colours=$(grep -o 'fill="[^"]*"' <<<"$drawing" | sort -u)
    [ "$(wc -l <<<"$colours")" -eq 1 ] || fail "$icon has more than one colour: $colours"
    [ "$(grep -c '<path' <<<"$drawing")" -eq 1 ] || fail "$icon is not one path"
    echo "symbolic icon: one filled shape of one colour"
    ;;
  *) fail "unknown check $what" ;;
esac
