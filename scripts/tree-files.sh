#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the tree's files as a clone has them, one path a line relative to
# the tree (NUL-separated with -z): a git work tree lists them itself, new
# files not yet added included and deleted ones left out; a tree without git
# (a clone copied into a container or a root, an unpacked source package) is
# walked, leaving out git's folder, the build trees and what .gitignore names.
#   scripts/tree-files.sh [-z] [ROOT]   ROOT: the tree (default: this one)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
nul=false
if [ "${1:-}" = -z ]; then nul=true; shift; fi
cd "${1:-$(dirname "$0")/..}"

files() {
  if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done
  else
    find . \( -name .git -o -path ./build -o -path ./out -o -name __pycache__ -o -name '*.swp' \
      -o -path './obj-*' -o -path ./debian/.debhelper -o -path ./debian/padlume -o -path ./debian/padlume-service -o -path ./debian/padlume-desktop -o -path ./debian/tmp \
      -o -path ./debian/files -o -name '*.substvars' -o -path ./debian/debhelper-build-stamp \) -prune \
      -o \( -type f -o -type l \) -printf '%P\0' | LC_ALL=C sort -z
  fi
}
if $nul; then files; else files | tr '\0' '\n'; fi
