#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian source and binary packages the Debian way, from a clean
# copy of the tree (dpkg-buildpackage -us -uc -S, then -b), checks the binary
# packages' metadata, file lists and maintainer scripts (padlume,
# padlume-service and padlume-desktop), unpacks them into a scratch root with dpkg -x and runs the
# program from there, checks that the source package holds the tree, and lets
# lintian judge the four packages (errors and warnings fail). Given PACKAGE_DIR, it checks the packages built there
# instead (scripts/readme-paths.sh builds them in a fresh root).
# The package build skips its own unit tests (DEB_BUILD_OPTIONS=nocheck): this
# test runs among them.
# Usage: deb_test.sh SOURCE_DIR [PACKAGE_DIR]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
source_dir=$(cd "$1" && pwd)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"  # fail and the bookkeeping
check() { checks=$((checks + 1)); "$@"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The files a clone has (tracked ones and new ones not yet added), with git
# or without: no build trees, nothing of git's.
tree=$scratch/padlume
mkdir -p "$tree"
(cd "$source_dir" && bash scripts/tree-files.sh -z . | xargs -0 cp --parents -t "$tree")
shipped=$(cd "$tree" && find . -type f ! -name .gitignore -printf '%P\n' | LC_ALL=C sort)

packages=$scratch
if [ $# -ge 2 ]; then
  packages=$(cd "$2" && pwd)
else
  build() {
    local what=$1
    shift
    if ! (cd "$tree" && "$@") >"$scratch/$what.log" 2>&1; then
      tail -n 40 "$scratch/$what.log" >&2
      echo "FAIL: $* failed (the lines above end its log)" >&2
      exit 1
    fi
  }
  build source dpkg-buildpackage -us -uc -S
  build binary env DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b
  # A build a maintainer accepts prints no warning.
  warnings=$(grep -h -E -e '^[a-z_-]+: warning:' -e '^CMake Warning' "$scratch/source.log" "$scratch/binary.log" || true)
  check [ -z "$warnings" ] || fail "the package build warns:
$warnings"
fi

arch=$(dpkg --print-architecture)
deb=$packages/padlume_0.1.0_$arch.deb
service_deb=$packages/padlume-service_0.1.0_$arch.deb
desktop_deb=$packages/padlume-desktop_0.1.0_$arch.deb
dsc=$packages/padlume_0.1.0.dsc
for f in "$deb" "$service_deb" "$desktop_deb" "$dsc" "$packages/padlume_0.1.0.tar.xz"; do
  [ -f "$f" ] || { ls "$packages" >&2; echo "FAIL: no $f" >&2; exit 1; }
done

# The checks that each package gets; WHO begins a failure's text.
# control_fields DEB WHO: DEB's control fields as the "NAME|VALUE" lines on
# standard input say.
control_fields() {
  local name want got
  while IFS='|' read -r name want; do
    got=$(dpkg-deb -f "$1" "$name")
    check [ "$got" = "$want" ] || fail "${2}control field $name is [$got], want [$want]"
  done
}
# depends_on DEB WHO WANT...: DEB's Depends names each WANT.
depends_on() {
  local depends want
  depends=$(dpkg-deb -f "$1" Depends)
  for want in "${@:3}"; do
    check grep -qF -- "$want" <<<"$depends" || fail "$2: Depends [$depends] lacks $want"
  done
}
# files_are DEB WHO EXPECTED: DEB's files (its folders aside) are EXPECTED,
# one a line, sorted.
files_are() {
  local files
  files=$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
  check [ "$files" = "$3" ] || fail "$2 differ:
$(diff <(echo "$3") <(echo "$files"))"
}
# modes_are DEB WHO EXECUTABLES: root owns every entry, folders are
# drwxr-xr-x, the files whose path matches the awk pattern EXECUTABLES are
# -rwxr-xr-x and the others -rw-r--r--.
modes_are() {
  local bad_modes
  bad_modes=$(dpkg-deb -c "$1" | awk -v executables="$3" '$2 != "root/root" ||
    ($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
    ($1 ~ /^-/ && $6 ~ executables && $1 != "-rwxr-xr-x") ||
    ($1 ~ /^-/ && $6 !~ executables && $1 != "-rw-r--r--")')
  check [ -z "$bad_modes" ] || fail "${2}entries with wrong owner or mode:
$bad_modes"
}
# same_as_sources ROOT PACKAGED|SOURCE...: each file unpacked in ROOT is the
# same as its source in the tree.
same_as_sources() {
  local pair
  for pair in "${@:2}"; do
    check cmp -s "$1/${pair%%|*}" "$source_dir/${pair#*|}" || fail "${pair%%|*} differs from ${pair#*|}"
  done
}
# gzip_of GZ SOURCE WHO [FROM]: GZ unpacks to SOURCE in the tree; else WHO
# differs from FROM (default: its source).
gzip_of() { check cmp -s <(gzip -dc "$1") "$source_dir/$2" || fail "$3 differs from ${4:-its source}"; }
# no_time_stamp GZ WHO: bytes 4 to 7 of a gzip header are its time stamp,
# zero for a reproducible package.
no_time_stamp() {
  check [ "$(od -An -tx1 -j4 -N4 "$1" | tr -d ' \n')" = 00000000 ] || fail "$2 carries a time stamp"
}
# man_renders GZ WHAT: man renders the page without a warning.
man_renders() {
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
  check [ -z "$warnings" ] || fail "the packaged $2 renders with warnings: $warnings"
}
matches() { [[ $1 =~ $2 ]]; }
# stripped FILE WHO: an executable without its symbols.
stripped() { check matches "$(file -b "$1")" ', stripped$' || fail "$2 is not stripped"; }

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
control_fields "$deb" "" <<EOF
Package|padlume
Version|0.1.0
Architecture|$arch
Section|utils
Priority|optional
EOF
check matches "$(field Maintainer)" '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer is [$(field Maintainer)]"
# The program is a static executable: it depends on no shared library.
check [ -z "$(field Depends)" ] || fail "Depends is [$(field Depends)]"
description=$(field Description)
check [ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long part: $description"
check [ "$(head -n1 <<<"$description" | wc -c)" -le 81 ] ||
  fail "Description's first line is longer than 80 characters"

# Files, and nothing else.
expected_files="./lib/systemd/system/padlume-apply@.service
./lib/systemd/system/padlume-resume.service
./usr/bin/padlume
./usr/lib/tmpfiles.d/padlume.conf
./usr/lib/udev/rules.d/70-padlume.rules
./usr/lib/udev/rules.d/71-padlume-apply.rules
./usr/libexec/padlume/apply-profile
./usr/share/bash-completion/completions/padlume
./usr/share/doc/padlume/changelog.gz
./usr/share/doc/padlume/copyright
./usr/share/fish/vendor_completions.d/padlume.fish
./usr/share/lintian/overrides/padlume
./usr/share/man/man1/padlume.1.gz
./usr/share/padlume/padlume.schema.json
./usr/share/zsh/vendor-completions/_padlume"
files_are "$deb" "package files" "$expected_files"
modes_are "$deb" "" '^[.]/usr/(bin|libexec)/'

# Unpacked into a scratch root, the program runs and the files are the sources.
root=$scratch/root
dpkg -x "$deb" "$root"
version=$("$root/usr/bin/padlume" --version)
check [ "$version" = "padlume 0.1.0" ] || fail "padlume --version from the package printed [$version]"
check "$root/usr/bin/padlume" rgb static FF00FF --dry-run >/dev/null || fail "the packaged dry run failed"
stripped "$root/usr/bin/padlume" "the binary"
check matches "$(file -b "$root/usr/bin/padlume")" 'static-pie linked' ||
  fail "the binary is not a static position-independent executable"
same_as_sources "$root" "usr/lib/udev/rules.d/70-padlume.rules|packaging/70-padlume.rules" \
  "usr/lib/tmpfiles.d/padlume.conf|packaging/tmpfiles/padlume.conf" \
  "usr/share/bash-completion/completions/padlume|packaging/completions/padlume.bash" \
  "usr/share/zsh/vendor-completions/_padlume|packaging/completions/_padlume" \
  "usr/share/fish/vendor_completions.d/padlume.fish|packaging/completions/padlume.fish" \
  "usr/share/padlume/padlume.schema.json|packaging/padlume.schema.json" \
  "usr/share/doc/padlume/copyright|debian/copyright"
for pair in "usr/share/man/man1/padlume.1.gz|packaging/padlume.1" \
  "usr/share/doc/padlume/changelog.gz|debian/changelog"; do
  gzip_of "$root/${pair%%|*}" "${pair#*|}" "${pair%%|*}" "${pair#*|}"
  no_time_stamp "$root/${pair%%|*}" "${pair%%|*}"
done
man_renders "$root/usr/share/man/man1/padlume.1.gz" "man page"

# Maintainer scripts: ours, with whatever debhelper added in place of #DEBHELPER#.
dpkg-deb -e "$deb" "$scratch/control"
own_lines() { sed '/^# Automatically added by dh_/,/^# End automatically added section$/d' "$1" | grep -v -e '^$' -e '^#DEBHELPER#$'; }
for script in postinst postrm; do
  check cmp -s <(own_lines "$source_dir/debian/padlume.$script") <(own_lines "$scratch/control/$script") ||
    fail "control $script is not debian/padlume.$script"
  check [ "$(stat -c %a "$scratch/control/$script")" = 755 ] || fail "control $script is not mode 755"
done
# What debhelper generated: the resume unit enabled on install and cleaned up
# on purge, systemd reloaded on install and remove before the rules are
# applied (so that a controller already plugged in finds the units), and no
# padlume unit ever started or restarted by an install or an upgrade.
generated() { grep -n -e "$2" "$scratch/control/$1" | head -n1 | cut -d: -f1; }
while IFS='|' read -r script pattern what; do
  check [ -n "$(generated "$script" "$pattern")" ] || fail "$script lacks $what ($pattern)"
done <<'END'
postinst|deb-systemd-helper enable .*padlume-resume\.service|the resume unit's enabling
postinst|systemctl --system daemon-reload|systemd's reload
postrm|deb-systemd-helper purge .*padlume-resume\.service|the clean-up on purge
postrm|systemctl --system daemon-reload|systemd's reload on remove
END
check [ -z "$(grep -E 'deb-systemd-invoke (start|restart|reload)' "$scratch/control/"p*)" ] ||
  fail "a maintainer script starts a unit: $(grep -E 'deb-systemd-invoke' "$scratch/control/"p*)"
check [ -z "$(grep -l 'padlume-apply' "$scratch/control/"p*)" ] || fail "a maintainer script names padlume-apply@"
for script in postinst postrm; do
  reload=$(generated "$script" 'systemctl --system daemon-reload')
  trigger=$(generated "$script" '^ *reload_udev$')
  checks=$((checks + 1))
  if [ "${reload:-0}" -eq 0 ] || [ "${trigger:-0}" -le "${reload:-0}" ]; then
    fail "$script applies the udev rules (line ${trigger:-?}) before systemd's reload (line ${reload:-?})"
  fi
done

# The service package: its metadata, its files (the executable where the
# tree has the service), the folder of the system's profiles, each file the
# same as its source, and maintainer scripts that debhelper wrote alone,
# which reload systemd and neither enable nor start the unit.
control_fields "$service_deb" "padlume-service: " <<EOF
Package|padlume-service
Source|padlume
Version|0.1.0
Architecture|$arch
Section|utils
Recommends|padlume (= 0.1.0)
EOF
depends_on "$service_deb" padlume-service 'default-dbus-system-bus | dbus-system-bus' polkitd
with_executable=false
[ ! -f "$source_dir/src/service/CMakeLists.txt" ] || with_executable=true
if $with_executable; then
  depends_on "$service_deb" padlume-service libsystemd0
fi
expected_service_files="./lib/systemd/system/padlume-service.service
./usr/share/dbus-1/interfaces/io.github.padlume.Padlume1.xml
./usr/share/dbus-1/system-services/io.github.padlume.Padlume1.service
./usr/share/dbus-1/system.d/io.github.padlume.Padlume1.conf
./usr/share/doc/padlume-service/changelog.gz
./usr/share/doc/padlume-service/copyright
./usr/share/man/man8/padlume-service.8.gz
./usr/share/polkit-1/actions/io.github.padlume.Padlume1.policy"
if $with_executable; then
  expected_service_files=$(printf '%s\n%s\n' "$expected_service_files" ./usr/libexec/padlume/padlume-service |
    LC_ALL=C sort)
fi
files_are "$service_deb" "padlume-service's files" "$expected_service_files"
profiles=$(dpkg-deb -c "$service_deb" | awk '$6 == "./etc/padlume/" { print $1, $2 }')
check [ "$profiles" = "drwxr-xr-x root/root" ] || fail "padlume-service's /etc/padlume/ is [$profiles]"
modes_are "$service_deb" "padlume-service: " '^[.]/usr/libexec/'
service_root=$scratch/service-root
dpkg -x "$service_deb" "$service_root"
same_as_sources "$service_root" \
  "lib/systemd/system/padlume-service.service|packaging/systemd/padlume-service.service" \
  "usr/share/dbus-1/interfaces/io.github.padlume.Padlume1.xml|packaging/dbus/io.github.padlume.Padlume1.xml" \
  "usr/share/dbus-1/system-services/io.github.padlume.Padlume1.service|packaging/dbus/io.github.padlume.Padlume1.service" \
  "usr/share/dbus-1/system.d/io.github.padlume.Padlume1.conf|packaging/dbus/io.github.padlume.Padlume1.conf" \
  "usr/share/polkit-1/actions/io.github.padlume.Padlume1.policy|packaging/polkit/io.github.padlume.Padlume1.policy" \
  "usr/share/doc/padlume-service/copyright|debian/copyright"
gz=$service_root/usr/share/man/man8/padlume-service.8.gz
gzip_of "$gz" packaging/padlume-service.8 padlume-service.8.gz
no_time_stamp "$gz" padlume-service.8.gz
man_renders "$gz" "service man page"
if $with_executable; then
  stripped "$service_root/usr/libexec/padlume/padlume-service" padlume-service
fi
dpkg-deb -e "$service_deb" "$scratch/service-control"
# debhelper's blocks alone: nothing of ours is left once they are taken out.
for script in "$scratch/service-control/"p*; do
  check [ -z "$(own_lines "$script" | grep -v -e '^#!/bin/sh$' -e '^set -e$')" ] ||
    fail "padlume-service's ${script##*/} has lines of its own: $(own_lines "$script")"
done
for script in postinst postrm; do
  check grep -q 'systemctl --system daemon-reload' "$scratch/service-control/$script" ||
    fail "padlume-service's $script does not reload systemd"
done
# Nothing enables the unit or starts it; an upgrade restarts it where it runs.
invocations=$(grep -h -o 'deb-systemd-invoke [a-z-]*\|deb-systemd-helper [a-z-]*' "$scratch/service-control/"p* |
  LC_ALL=C sort -u | paste -sd' ' -)
check [ "$invocations" = "deb-systemd-invoke try-restart" ] ||
  fail "padlume-service's maintainer scripts call [$invocations], want only deb-systemd-invoke try-restart"
check grep -q '^		if \[ -n "\$2" \]; then$' "$scratch/service-control/postinst" ||
  fail "padlume-service's try-restart is not limited to an upgrade"

# Removing and purging the service keeps the system's profiles: dpkg itself,
# in a scratch root (its maintainer scripts outside it, as DPKG_ROOT allows,
# with an empty /run of their own, so that no systemd of this machine hears
# of it).
unshare_cmd=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || unshare_cmd=(unshare --user --map-root-user --mount --propagation private)
if "${unshare_cmd[@]}" true 2>/dev/null; then
  dpkg_root=$scratch/dpkg-root
  mkdir -p "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/triggers"
  touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
  in_dpkg_root() {
    "${unshare_cmd[@]}" sh -c 'mount -t tmpfs tmpfs /run && "$@"' sh \
      dpkg --root="$dpkg_root" --force-script-chrootless --force-depends --force-not-root --log=/dev/null "$@" \
      >>"$scratch/dpkg-root.log" 2>&1
  }
  left() { (cd "$dpkg_root" && find . ! -path ./var ! -path './var/*' ! -path . | LC_ALL=C sort | paste -sd' ' -); }
  check in_dpkg_root -i "$service_deb" || fail "dpkg -i of padlume-service failed: $(cat "$scratch/dpkg-root.log")"
  echo 'rgb static "#00FF00"' >"$dpkg_root/etc/padlume/profile"
  check in_dpkg_root --remove padlume-service || fail "dpkg --remove failed: $(cat "$scratch/dpkg-root.log")"
  check [ "$(left)" = "./etc ./etc/padlume ./etc/padlume/profile" ] || fail "after dpkg --remove: [$(left)]"
  check in_dpkg_root --purge padlume-service || fail "dpkg --purge failed: $(cat "$scratch/dpkg-root.log")"
  check [ "$(left)" = "./etc ./etc/padlume ./etc/padlume/profile" ] || fail "after dpkg --purge: [$(left)]"
else
  echo "no mount namespace for this user: the removal in a scratch root is left out"
fi

# The desktop package: its metadata, GTK 4 and libadwaita in its Depends with
# the service it is a client of, its files, each the same as its source.
control_fields "$desktop_deb" "padlume-desktop: " <<EOF
Package|padlume-desktop
Source|padlume
Version|0.1.0
Architecture|$arch
Section|utils
EOF
depends_on "$desktop_deb" padlume-desktop 'padlume-service (= 0.1.0)' libgtk-4-1 libadwaita-1-0
expected_desktop_files="./usr/bin/padlume-desktop
./usr/share/applications/io.github.padlume.Padlume.desktop
./usr/share/doc/padlume-desktop/changelog.gz
./usr/share/doc/padlume-desktop/copyright
./usr/share/glib-2.0/schemas/io.github.padlume.Padlume.gschema.xml
./usr/share/icons/hicolor/scalable/apps/io.github.padlume.Padlume.svg
./usr/share/icons/hicolor/symbolic/apps/io.github.padlume.Padlume-symbolic.svg
./usr/share/man/man1/padlume-desktop.1.gz
./usr/share/metainfo/io.github.padlume.Padlume.metainfo.xml"
files_are "$desktop_deb" "padlume-desktop's files" "$expected_desktop_files"
desktop_root=$scratch/desktop-root
dpkg -x "$desktop_deb" "$desktop_root"
id=io.github.padlume.Padlume
same_as_sources "$desktop_root" \
  "usr/share/applications/$id.desktop|packaging/desktop/$id.desktop" \
  "usr/share/metainfo/$id.metainfo.xml|packaging/desktop/$id.metainfo.xml" \
  "usr/share/glib-2.0/schemas/$id.gschema.xml|packaging/desktop/$id.gschema.xml" \
  "usr/share/icons/hicolor/scalable/apps/$id.svg|packaging/desktop/icons/$id.svg" \
  "usr/share/icons/hicolor/symbolic/apps/$id-symbolic.svg|packaging/desktop/icons/$id-symbolic.svg"
gz=$desktop_root/usr/share/man/man1/padlume-desktop.1.gz
gzip_of "$gz" packaging/padlume-desktop.1 padlume-desktop.1.gz
man_renders "$gz" "desktop man page"
stripped "$desktop_root/usr/bin/padlume-desktop" padlume-desktop

# The source package holds the tree as it is, debian/ included, and no more
# (dpkg-source leaves out what belongs to git).
listed=$(tar -tJf "$packages/padlume_0.1.0.tar.xz" | sed 's|^[^/]*/||' | grep -v -e '/$' -e '^$' | LC_ALL=C sort)
check [ "$listed" = "$shipped" ] || fail "the source package's files differ from the tree's:
$(diff <(echo "$shipped") <(echo "$listed") | head -20)"

# lintian: no package may draw an error or a warning.
if command -v lintian >/dev/null; then
  for package in "$dsc" "$deb" "$service_deb" "$desktop_deb"; do
    tags=$(lintian --display-info --pedantic "$package" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$tags" ] || echo "lintian $(basename "$package"):"$'\n'"$tags"
    check [ -z "$(grep -E '^[EW]: ' <<<"$tags")" ] || fail "lintian reports errors or warnings on $(basename "$package")"
  done
else
  fail "lintian is not installed"
fi

echo "$checks package checks, $failures failed"
[ "$failures" -eq 0 ]
