#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree with cpack, checks its
# metadata and file list, unpacks it into a scratch root with dpkg -x and runs
# the program from there, and lets lintian judge it (errors and warnings fail).
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source_dir=$2
source "$(dirname "$0")/lib.sh"  # fail and the bookkeeping
check() { checks=$((checks + 1)); "$@"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
deb=$scratch/out/padlume_0.1.0_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$scratch/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name want; do
  check [ "$(field "$name")" = "$want" ] || fail "control field $name is [$(field "$name")], want [$want]"
done <<EOF
Package|padlume
Version|0.1.0
Architecture|$(dpkg --print-architecture)
Section|utils
Priority|optional
EOF
matches() { [[ $1 =~ $2 ]]; }
check matches "$(field Maintainer)" '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer is [$(field Maintainer)]"
# The C++ runtime is linked in: the C library is the only shared dependency.
check matches "$(field Depends)" '^libc6 \(>= [0-9.]+\)$' || fail "Depends is [$(field Depends)]"
description=$(field Description)
check [ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long part: $description"
check [ "$(head -n1 <<<"$description" | wc -c)" -le 81 ] ||
  fail "Description's first line is longer than 80 characters"

# Files, and nothing else.
expected_files="./usr/bin/padlume
./usr/lib/udev/rules.d/70-padlume.rules
./usr/share/bash-completion/completions/padlume
./usr/share/doc/padlume/changelog.gz
./usr/share/doc/padlume/copyright
./usr/share/fish/vendor_completions.d/padlume.fish
./usr/share/man/man1/padlume.1.gz
./usr/share/zsh/vendor-completions/_padlume"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
check [ "$files" = "$expected_files" ] || fail "package files differ:
$(diff <(echo "$expected_files") <(echo "$files"))"
bad_modes=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
  ($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
  ($1 ~ /^-/ && $6 == "./usr/bin/padlume" && $1 != "-rwxr-xr-x") ||
  ($1 ~ /^-/ && $6 != "./usr/bin/padlume" && $1 != "-rw-r--r--")')
check [ -z "$bad_modes" ] || fail "entries with wrong owner or mode:
$bad_modes"

# Unpacked into a scratch root, the program runs and the files are the sources.
root=$scratch/root
dpkg -x "$deb" "$root"
version=$("$root/usr/bin/padlume" --version)
check [ "$version" = "padlume 0.1.0" ] || fail "padlume --version from the package printed [$version]"
check "$root/usr/bin/padlume" rgb static FF00FF --dry-run >/dev/null || fail "the packaged dry run failed"
check matches "$(file -b "$root/usr/bin/padlume")" ', stripped$' || fail "the binary is not stripped"
for pair in "usr/lib/udev/rules.d/70-padlume.rules|packaging/70-padlume.rules" \
  "usr/share/bash-completion/completions/padlume|packaging/completions/padlume.bash" \
  "usr/share/zsh/vendor-completions/_padlume|packaging/completions/_padlume" \
  "usr/share/fish/vendor_completions.d/padlume.fish|packaging/completions/padlume.fish" \
  "usr/share/doc/padlume/copyright|packaging/debian/copyright"; do
  check cmp -s "$root/${pair%%|*}" "$source_dir/${pair#*|}" || fail "${pair%%|*} differs from ${pair#*|}"
done
for pair in "usr/share/man/man1/padlume.1.gz|packaging/padlume.1" \
  "usr/share/doc/padlume/changelog.gz|packaging/debian/changelog"; do
  gz=$root/${pair%%|*}
  check cmp -s <(gzip -dc "$gz") "$source_dir/${pair#*|}" || fail "${pair%%|*} differs from ${pair#*|}"
  # Bytes 4 to 7 of a gzip header are its time stamp: zero for a reproducible package.
  check [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' \n')" = 00000000 ] || fail "${pair%%|*} carries a time stamp"
done
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/padlume.1.gz" 2>&1 >/dev/null)
check [ -z "$warnings" ] || fail "the packaged man page renders with warnings: $warnings"

# Maintainer scripts.
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
  check cmp -s "$scratch/control/$script" "$source_dir/packaging/debian/$script" ||
    fail "control $script differs from packaging/debian/$script"
  check [ "$(stat -c %a "$scratch/control/$script")" = 755 ] || fail "control $script is not mode 755"
done

# lintian: the package must draw no error and no warning.
if command -v lintian >/dev/null; then
  tags=$(lintian --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges')
  [ -z "$tags" ] || echo "lintian:"$'\n'"$tags"
  check [ -z "$(grep -E '^[EW]: ' <<<"$tags")" ] || fail "lintian reports errors or warnings"
else
  fail "lintian is not installed"
fi

echo "$checks package checks, $failures failed"
[ "$failures" -eq 0 ]
