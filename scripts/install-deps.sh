#!/usr/bin/env bash
# Installs the Debian packages that building padlume needs (with --test: and
# testing it), only those that are missing. Extra package names are
# installed too.
#   scripts/install-deps.sh [--test] [PACKAGE...]
set -euo pipefail

# What building padlume needs.
packages=(g++ cmake ninja-build pkg-config libfmt-dev libutf8proc-dev)
# What the tests need besides: the unit test framework, the packaging tools
# and the shells whose completions are tested.
test_packages=(libgtest-dev dpkg-dev file lintian man-db groff-base bash-completion zsh fish)

if [ "${1:-}" = --test ]; then
  shift
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install these packages as root: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
