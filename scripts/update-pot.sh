#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes po/padlume.pot, the template of the desktop app's translations,
# from the files that po/POTFILES.in names. With --check it writes nothing
# and fails when the template in the tree does not hold the messages the
# sources give.
#   scripts/update-pot.sh [--check]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
command -v xgettext >/dev/null || { echo "update-pot: xgettext is not installed (package gettext)" >&2; exit 77; }

version=$(sed -n 's/^project(padlume VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
grep -v '^#' po/POTFILES.in | grep -v '^$' >"$out.files"
trap 'rm -f "$out" "$out.files"' EXIT
# _ marks and translates, N_ only marks; what printed() fills in is a printf
# format (c-format, which msgfmt --check holds translations to); the .ui,
# .desktop, schema and metainfo files are read by their own rules.
xgettext --package-name=padlume --package-version="$version" --msgid-bugs-address=padlume@example.org \
  --from-code=UTF-8 --keyword=_ --keyword=N_ --flag=printed:1:c-format \
  --add-comments=Translators: --sort-by-file \
  --files-from="$out.files" --output="$out"

if [ "${1:-}" = --check ]; then
  # The places (#:) move with every edit; the messages are what counts.
  strip() { grep -v -e '^"POT-Creation-Date:' -e '^#:' "$1"; }
  if ! diff -u <(strip po/padlume.pot) <(strip "$out"); then
    echo "update-pot: po/padlume.pot is not what the sources give: run scripts/update-pot.sh" >&2
    exit 1
  fi
  echo "update-pot: po/padlume.pot is up to date"
else
  cp "$out" po/padlume.pot
  echo "update-pot: wrote po/padlume.pot ($(grep -c '^msgid ' po/padlume.pot) messages)"
fi
