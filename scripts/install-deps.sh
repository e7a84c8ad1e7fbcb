#!/usr/bin/env bash
# Installs the Debian packages that building and testing padlume need, only
# those that are missing. Pass extra package names to install them too.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libfmt-dev libutf8proc-dev libgtest-dev
  dpkg-dev file lintian man-db groff-base bash-completion zsh fish "$@")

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
