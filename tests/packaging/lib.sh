# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the packaging tests: result bookkeeping, what the help texts
# offer, a fake sysfs and the completion cases. Sourced, not run.

failures=0
checks=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect NAME EXPECTED ACTUAL: both are space-separated word lists.
expect() {
  checks=$((checks + 1))
  local want got
  want=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | LC_ALL=C sort | paste -sd' ' -)
  got=$(tr ' ' '\n' <<<"$3" | sed '/^$/d' | LC_ALL=C sort | paste -sd' ' -)
  [ "$want" = "$got" ] || fail "$1: want [$want], got [$got]"
}

finish() {
  echo "$checks completions checked, $failures failed"
  [ "$failures" -eq 0 ]
}

# help_terms BINARY COMMAND SECTION: the first word of every entry of one
# section of a help text; for Options, every option name of the entry.
help_terms() {
  "$1" ${2:+"$2"} --help | awk -v section="$3:" '
    $0 == section { inside = 1; next }
    inside && $0 == "" { exit }
    inside {
      sub(/^  /, ""); sub(/   .*/, "")
      if (section != "Options:") { print $1; next }
      for (i = 1; i <= NF; i++) if ($i ~ /^-/) { sub(/,$/, "", $i); print $i }
    }' | paste -sd' ' -
}

# table_terms EXPORT KEY [COMMAND]: the words of one line of the command
# table as EXPORT prints it: "commands", "modes", or "options COMMAND" where
# COMMAND "general" is the inspection's.
table_terms() {
  "$1" | sed -n "s/^$2${3:+ $3} //p"
}

# make_sysfs DIR: two controllers (one behind a hub), their interface, a
# sibling product of the same vendor and a root hub.
make_sysfs() {
  local devices=$1/bus/usb/devices
  device() {
    mkdir -p "$devices/$1"
    echo "$2" >"$devices/$1/idVendor"
    echo "$3" >"$devices/$1/idProduct"
    [ -z "${4:-}" ] || echo "$4" >"$devices/$1/busnum"
    [ -z "${5:-}" ] || echo "$5" >"$devices/$1/devnum"
  }
  device usb1 1d6b 0002 1 1
  device 1-2 1532 0a2e 1 4
  device 3-1.4 1532 0a2e 3 11
  device 1-5 1532 0a2f 1 7
  mkdir -p "$devices/1-2:1.0"
  echo 00 >"$devices/1-2:1.0/bInterfaceNumber"
}

# completion_cases COMMANDS MODES COLOURS: "line|candidates" rows shared by the
# shells' tests; the last word of the line (empty after a final space) is
# completed against the fake sysfs of make_sysfs.
completion_cases() {
  local nodes="/dev/bus/usb/001/004 /dev/bus/usb/003/011"
  cat <<EOF
padlume |$1
padlume r|raw rgb
padlume l|list
padlume h|help
padlume help |rgb brightness raw list apply
padlume help r|raw rgb
padlume list |
padlume list -|--json -h --help
padlume --verbose r|raw rgb
padlume --device 2 --timeout 1s |$1
padlume --device=2 b|brightness
padlume rgb |$2
padlume rgb s|segments spectrum static
padlume --led 3 rgb --device 1 st|static
padlume rgb -- s|segments spectrum static
padlume rgb static |$3
padlume rgb static r|rebeccapurple red rosybrown royalblue
padlume rgb static FF00FF |
padlume rgb static red |
padlume rgb STATIC --led 1 ro|rosybrown royalblue
padlume rgb -- static |$3
padlume rgb breathe |$3
padlume rgb breathing lime |$3
padlume rgb breathe lime gold |
padlume rgb segments |$3
padlume rgb segments red bl|black blanchedalmond blue blueviolet
padlume rgb segments red blue |
padlume rgb off |
padlume rgb spectrum |
padlume rgb rainbow |
padlume brightness |
padlume raw 00 |
padlume -- |
padlume -- --|
padlume bogus |
padlume rgb segments -|--device --timeout --dry-run --keep-detached --verbose -h --help --json --usb-path --all
padlume rgb SEGMENTS FF0000 -|--device --timeout --dry-run --keep-detached --verbose -h --help --json --usb-path --all
padlume rgb static FF00FF --l|--led
padlume rgb static FF00FF --a|--all
padlume --j|--json
padlume --a|--all
padlume --l|--led
padlume help --v|--varstore --verbose --version
padlume brightness 128 --v|--varstore --verbose
padlume raw --l|
padlume --ver|--version --verbose
padlume --device |1 2 $nodes
padlume --device=|1 2 $nodes
padlume rgb off --device /dev/bus/usb/003|/dev/bus/usb/003/011
padlume --device=/dev/bus/usb/00|$nodes
padlume --device 1 |$1
padlume --usb-path |1-2 3-1.4
padlume --usb-path=|1-2 3-1.4
padlume --all --usb-path 3|3-1.4
padlume --usb-path 1-2 |$1
padlume --timeout |250ms 500ms 1s 2s 5s
padlume --timeout=5|500ms 5s
padlume rgb --led |
padlume rgb --varstore=|
EOF
}
