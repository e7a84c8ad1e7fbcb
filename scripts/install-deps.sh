#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building padlume's command-line tool
# needs, only those that are missing; with --service: and the system
# service; with --desktop: and the desktop app; with --test: everything the
# tests build and use (the service and the app included); with --checks:
# and the sanitizer, fuzzing and static-analysis runs (which build them
# too). Extra package names are installed too.
#   scripts/install-deps.sh [--service] [--desktop] [--test] [--checks] [PACKAGE...]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

# What building the command-line tool needs: the release preset's build.
packages=(g++ cmake ninja-build pkg-config libfmt-dev libutf8proc-dev nlohmann-json3-dev)
# The system service needs libsystemd's sd-bus, sd-event and sd-device; the
# desktop app GTK 4 and libadwaita (glib-compile-resources comes with them).
service_packages=(libsystemd-dev)
desktop_packages=(libgtk-4-dev libadwaita-1-dev)
# What the tests need besides: the unit test framework, the packaging tools
# (dpkg-buildpackage insists on build-essential), the shells whose
# completions are tested, the JSON Schema validator, systemd-analyze for
# the units, and for the service's bus and polkit files xmllint, the DTDs
# (libdbus-1-dev, polkitd) and a bus daemon, and for the desktop app's
# files desktop-file-validate, appstreamcli and xgettext.
test_packages=(libgtest-dev build-essential dpkg-dev debhelper file lintian man-db groff-base
               bash-completion zsh fish python3-jsonschema systemd
               libxml2-utils libdbus-1-dev polkitd dbus-daemon dbus-bin
               desktop-file-utils appstream gettext)

# What scripts/sanitize.sh, lint.sh and fuzz.sh need: clang 16 with
# libFuzzer (libclang-rt-16-dev) and its symbolizer (llvm-16), clang-tidy,
# cppcheck, valgrind, and flake8 (pyflakes and pycodestyle) for the Python. Clang 16 is the first Debian 12 clang that compiles
# libstdc++ 12's std::expected.
check_packages=(clang-16 libclang-rt-16-dev clang-tidy-16 llvm-16 clang-format cppcheck shellcheck
                valgrind flake8)

everything=("${service_packages[@]}" "${desktop_packages[@]}")
while [ $# -gt 0 ]; do
  case $1 in
    --service) packages+=("${service_packages[@]}") ;;
    --desktop) packages+=("${desktop_packages[@]}") ;;
    --test) packages+=("${everything[@]}" "${test_packages[@]}") ;;
    --checks) packages+=("${everything[@]}" "${check_packages[@]}") ;;
    -*) echo "install-deps: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
packages+=("$@")

exec bash "$(dirname "$0")/install-missing.sh" --name install-deps -- "${packages[@]}"
