#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs those of the given Debian packages that are missing, with apt-get
# (through sudo when not root) after it updates the package lists. What
# installs the packages of the build, the tests and the guests.
#   scripts/install-missing.sh [--name NAME] [--lists] [--quiet] [--] PACKAGE...
# --name NAME: how its lines begin (default: install-missing)
# --lists: the package lists are updated when there are none, also when
#   nothing is missing: apt-get download needs them
# --quiet: nothing is printed when nothing is to be done
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

name=install-missing
lists=false
quiet=false
while [ $# -gt 0 ]; do
  case $1 in
    --name) name=$2; shift ;;
    --lists) lists=true ;;
    --quiet) quiet=true ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
no_lists=false
if $lists && ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then no_lists=true; fi
if [ ${#missing[@]} -eq 0 ] && ! $no_lists; then
  $quiet || echo "$name: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "install these packages as root: ${missing[*]}" >&2
    else
      echo "update the package lists as root: apt-get update" >&2
    fi
    exit 1
  fi
  sudo=sudo
fi
echo "$name: updating the package lists"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
[ ${#missing[@]} -gt 0 ] || exit 0
echo "$name: installing ${#missing[@]} packages and what they need: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "$name: installed"
