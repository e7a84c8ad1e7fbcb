#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The service's man page against the bus interface and the polkit actions:
# man and groff render it without a warning, it names every method, property
# and error of the interface and every polkit action with its defaults, and
# its busctl examples call methods that the interface has, on its interfaces.
# Usage: service_man_page_test.sh MAN_PAGE INTERFACE_XML POLKIT_POLICY
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
page=$1
interface=$2
policy=$3
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"  # fail and the bookkeeping
check() { checks=$((checks + 1)); "$@"; }

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
check [ -z "$warnings" ] || fail "man --warnings -l reports: $warnings"
warnings=$(groff -ww -z -man "$page" 2>&1)
check [ -z "$warnings" ] || fail "groff -ww reports: $warnings"
rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null)
[ -n "$rendered" ] || { echo "FAIL: man rendered nothing" >&2; exit 1; }
# Hyphenation off, the lines long: each name stays whole on its line.
words=$(tr -s ' ' '\n' <<<"$rendered" | sed 's/[(),.;:]*$//; s/^[(]//')

# Every member of the interface, by its interface's last word and its name
# where the page lists it ("Manager.GetProfile(s port)"), and every error.
members=$(sed -n 's/.*<interface name="io\.github\.padlume\.Padlume1\.\([A-Za-z]*\)".*/@\1/p
  s/.*<\(method\|property\) name="\([A-Za-z]*\)".*/\2/p' "$interface" |
  awk '/^@/ { iface = substr($0, 2); next } { print iface " " $0 }')
[ "$(wc -l <<<"$members")" -ge 12 ] || fail "read only $(wc -l <<<"$members") members from $interface"
while read -r iface member; do
  if grep -q "<method name=\"$member\"" "$interface"; then
    check grep -qF "$iface.$member(" <<<"$rendered" || fail "the page does not describe $iface.$member"
  else
    check grep -qx -- "$member" <<<"$words" || fail "the page does not name the property $member"
  fi
done <<<"$members"
errors=$(grep -o 'io\.github\.padlume\.Padlume1\.Error\.[A-Za-z]*\|org\.freedesktop\.DBus\.Error\.[A-Za-z]*' "$interface" |
  LC_ALL=C sort -u)
[ -n "$errors" ] || fail "read no errors from $interface"
for error in $errors; do
  check grep -qx -- "$error" <<<"$words" || fail "the page does not name the error $error"
done

# Every polkit action, under AUTHORISATION, with each of its defaults.
authorisation=$(awk '/^AUTHORISATION/ { inside = 1; next } /^[A-Z]/ { inside = 0 } inside' <<<"$rendered")
for action in $(xmllint --nonet --xpath '//action/@id' "$policy" | sed 's/^ *id="\(.*\)"$/\1/'); do
  check grep -qF -- "$action" <<<"$authorisation" || fail "AUTHORISATION does not name $action"
  for default in $(xmllint --nonet --xpath "//action[@id=\"$action\"]/defaults/*/text()" "$policy" | LC_ALL=C sort -u); do
    text=$(awk -v action="$action" 'index($0, action) { inside = 1; next } /^       [a-z]/ { inside = 0 } inside' <<<"$authorisation")
    check grep -qw -- "$default" <<<"$text" || fail "AUTHORISATION does not give $action's default $default"
  done
done

# The busctl examples: each call names an interface and a method it has.
calls=$(sed -e ':a' -e '/\\e$/N; s/\\e\n *//; ta' "$page" | sed 's/\\-/-/g' | grep 'busctl .* call ' || true)
[ -n "$calls" ] || fail "the page shows no busctl call"
while read -r line; do
  read -r iface method <<<"$(sed -E 's/.* (io\.github\.padlume\.Padlume1\.[A-Za-z]+|org\.freedesktop\.DBus\.ObjectManager) ([A-Za-z]+).*/\1 \2/' <<<"$line")"
  case $iface in
    org.freedesktop.DBus.ObjectManager) check [ "$method" = GetManagedObjects ] || fail "busctl example calls $method" ;;
    *)
      block=$(awk -v start="<interface name=\"$iface\">" 'index($0, start) { inside = 1 }
        inside { print } inside && /<\/interface>/ { exit }' "$interface")
      check grep -q "<method name=\"$method\"" <<<"$block" || fail "busctl example calls no method of $iface: $line" ;;
  esac
done <<<"$calls"

echo "$checks man page checks, $failures failed"
[ "$failures" -eq 0 ]
