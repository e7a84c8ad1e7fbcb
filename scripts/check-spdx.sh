#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source, script or build file of the tree lacks the licence
# line in its first five lines. Files that cannot hold a comment (JSON, the
# Debian changelog and copyright, test data, pictures) and the documents are
# not looked at; a file with a "#!" line always is, whatever its name.
#   scripts/check-spdx.sh [ROOT]   ROOT: the tree to check (default: this one)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
line='SPDX-License-Identifier: GPL-3.0-or-later'

# A git work tree lists its files itself, new ones not yet added included; an
# unpacked source package has no .git and is walked instead.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
else
  mapfile -d '' files < <(find . \( -name .git -o -name build -o -name 'obj-*' -o -path ./debian/.debhelper \
    -o -path ./debian/padlume -o -path ./debian/tmp \) -prune -o -type f -printf '%P\0')
fi

covered() {
  case $1 in
    fuzz/corpus/* | tests/fixtures/* | debian/changelog | debian/copyright | debian/source/*) return 1 ;;
    *.cpp | *.h | *.c | *.py | *.sh | *.bash | *.zsh | *.fish | *.cmake | *.rules | *.1) return 0 ;;
    CMakeLists.txt | */CMakeLists.txt | .clang-tidy | debian/rules | debian/control | debian/*.postinst | \
      debian/*.postrm | packaging/completions/*) return 0 ;;
  esac
  [ "$(head -c 2 "$1")" = '#!' ]
}

checked=0
missing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue  # listed by git but deleted in the work tree
  covered "$f" || continue
  checked=$((checked + 1))
  head -n 5 "$f" | grep -qF "$line" || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'check-spdx: no "%s" in the first five lines of:\n' "$line" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "check-spdx: $checked files carry the licence line"
