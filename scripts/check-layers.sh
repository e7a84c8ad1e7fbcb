#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of src/ as its #include lines draw them: prints each arrow
# from one folder to another with the number of includes that draw it, and
# fails when an include reaches a folder its own may not (one above it, or
# a front end's beside it). The allowed arrows below form no circle, and
# every arrow drawn must be one of them.
#   scripts/check-layers.sh [ROOT]   ROOT: the tree to check (default: this one)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "${1:-$here/..}"

# What each folder may include besides itself. app is src/app.cpp and
# src/main.cpp, the command line's front end; desktop/model is the desktop
# app's model apart from its widgets.
declare -A allowed=(
  [base]=''
  [protocol]='base'
  [usb]='protocol base'
  [core]='protocol base'
  [cli]='core protocol base'
  [output]='core usb protocol base'
  [flows]='output core usb protocol base'
  [service]='cli flows core usb protocol base'
  [app]='cli flows output core usb protocol base'
  [desktop/model]='core protocol base'
  [desktop]='desktop/model core protocol base'
)

folderOf() {
  case $1 in
    src/app.* | src/main.cpp) echo app ;;
    src/desktop/model/*) echo desktop/model ;;
    src/*/*) cut -d/ -f2 <<<"$1" ;;
  esac
}

declare -A drawn=()
failed=0
while IFS= read -r -d '' file; do
  from=$(folderOf "$file")
  [ -n "$from" ] || continue
  [ -n "${allowed[$from]+set}" ] || { echo "check-layers: $file is in no known layer" >&2; failed=1; continue; }
  while IFS= read -r target; do
    case $target in desktop/model/*) to=desktop/model ;; */*) to=${target%%/*} ;; *) to=app ;; esac
    [ "$to" = "$from" ] && continue
    drawn["$from -> $to"]=$((${drawn["$from -> $to"]:-0} + 1))
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "check-layers: $file includes $target: $from may not include $to" >&2
      failed=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -print0 -o -name '*.h' -print0 | sort -z)

for arrow in "${!drawn[@]}"; do printf '%4d  %s\n' "${drawn[$arrow]}" "$arrow"; done | sort -k2
[ "$failed" = 0 ] || exit 1
echo "check-layers: every include follows the layers"
