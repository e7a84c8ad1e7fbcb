#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The system service's files for the bus and polkit: the polkit actions and
# the interface valid against the DTDs that Debian ships (polkit's in
# polkitd, dbus's in libdbus-1-dev), the bus policy well-formed (dbus's
# busconfig.dtd predates the attributes send_destination and receive_sender,
# so systemd's own policies fail it too: the daemon below is the judge of the
# policy), and what they say checked
# against each other and the unit: the activation file names the bus name and
# the unit, whose BusName= is that name; only root may own the name, everyone
# may call it; the three polkit actions with their defaults, and each named by
# the interface for its methods. Then a private dbus-daemon (the real daemon,
# with the system bus's default rules and this policy included, but not the
# system bus) reads the files: the name is activatable, only root may own it,
# and any user's call gets past the policy to the activation.
#   bus_files_test.sh PACKAGING_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
packaging=$(cd "$1" && pwd)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"  # fail and the bookkeeping
check() { checks=$((checks + 1)); "$@"; }
matches() { [[ $1 =~ $2 ]]; }

name=io.github.padlume.Padlume1
conf=$packaging/dbus/$name.conf
activation=$packaging/dbus/$name.service
interface=$packaging/dbus/$name.xml
policy=$packaging/polkit/$name.policy
unit=$packaging/systemd/padlume-service.service
introspect_dtd=/usr/share/xml/dbus-1/introspect.dtd
policy_dtd=/usr/share/polkit-1/policyconfig-1.dtd
for tool in xmllint dbus-daemon dbus-send; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
for dtd in "$introspect_dtd" "$policy_dtd"; do
  [ -f "$dtd" ] || { echo "SKIP: no $dtd (libdbus-1-dev and polkitd ship the DTDs)" >&2; exit 77; }
done
scratch=$(mktemp -d)
daemon=""
trap '[ -z "$daemon" ] || kill "$daemon" 2>/dev/null; rm -rf "$scratch"' EXIT

# Well-formed, and valid against the DTD where it is up to date (the local
# copy, not the one its DOCTYPE names on the web: nothing is fetched).
check xmllint --noout --nonet "$conf" 2>"$scratch/xmllint.err" ||
  fail "${conf##*/} is not well-formed: $(cat "$scratch/xmllint.err")"
for pair in "$interface|$introspect_dtd" "$policy|$policy_dtd"; do
  file=${pair%%|*}
  check xmllint --noout --nonet --dtdvalid "${pair#*|}" "$file" 2>"$scratch/xmllint.err" ||
    fail "${file##*/} is not valid against ${pair#*|}: $(cat "$scratch/xmllint.err")"
done

# xpath FILE EXPRESSION: the values, one a line.
xpath() { xmllint --nonet --xpath "$2" "$1" 2>/dev/null | sed 's/^ *//; /^$/d' || true; }
# The bus policy: root owns, everyone sends and receives, nothing else.
while IFS='|' read -r expression want; do
  got=$(xpath "$conf" "$expression" | paste -sd' ' -)
  check [ "$got" = "$want" ] || fail "bus policy: $expression is [$got], want [$want]"
done <<EOF
count(/busconfig/policy)|2
string(/busconfig/policy[1]/@user)|root
string(/busconfig/policy[2]/@context)|default
count(//deny)|0
count(//allow[@own])|1
string(/busconfig/policy[@user="root"]/allow/@own)|$name
count(/busconfig/policy[@user="root"]/allow)|3
count(/busconfig/policy[@context="default"]/allow)|2
string(/busconfig/policy[@context="default"]/allow[@send_destination]/@send_destination)|$name
string(/busconfig/policy[@context="default"]/allow[@receive_sender]/@receive_sender)|$name
EOF

# The activation file and the unit: the same name, and the unit the bus asks for.
key() { sed -n "s/^$2=//p" "$1"; }
# keys_are FILE WHAT: FILE's keys as the "KEY|VALUE" lines on standard input
# say; WHAT begins a failure.
keys_are() {
  local field want got
  while IFS='|' read -r field want; do
    got=$(key "$1" "$field")
    check [ "$got" = "$want" ] || fail "$2: $field=$got, want $want"
  done
}
check [ "$(sed -n '/^\[/p' "$activation")" = "[D-BUS Service]" ] || fail "activation file: not one [D-BUS Service] group"
keys_are "$activation" "activation file" <<EOF
Name|$name
Exec|/bin/false
User|root
SystemdService|${unit##*/}
EOF
keys_are "$unit" "${unit##*/}" <<EOF
BusName|$name
Type|dbus
EOF
check [ -z "$(grep -x '\[Install\]' "$unit")" ] || fail "${unit##*/} has an [Install] section: only the bus starts it"

# The polkit actions and their defaults, and the interface naming each (in
# its comments, whose lines are joined here).
interface_text=$(tr -s ' \n' ' ' <"$interface")
want_actions="$name.change-lighting|auth_admin auth_admin yes
$name.manage-profiles|auth_admin_keep auth_admin_keep auth_admin_keep
$name.send-raw-command|auth_admin_keep auth_admin_keep auth_admin_keep"
check [ "$(xpath "$policy" '//action/@id' | sed 's/^id="\(.*\)"$/\1/' | LC_ALL=C sort)" = \
  "$(cut -d'|' -f1 <<<"$want_actions")" ] || fail "polkit actions are [$(xpath "$policy" '//action/@id' | paste -sd' ' -)]"
check [ "$(xpath "$policy" 'string(/policyconfig/vendor)')" = padlume ] || fail "polkit vendor is not padlume"
while IFS='|' read -r action defaults; do
  base="/policyconfig/action[@id=\"$action\"]"
  got=$(for d in allow_any allow_inactive allow_active; do xpath "$policy" "string($base/defaults/$d)"; done | paste -sd' ' -)
  check [ "$got" = "$defaults" ] || fail "$action: defaults (any, inactive, active) [$got], want [$defaults]"
  for text in description message; do
    value=$(xpath "$policy" "string($base/$text)")
    check [ -n "$value" ] || fail "$action has no $text"
  done
  check matches "$(xpath "$policy" "string($base/message)")" '^Authentication is required to .*\.$' ||
    fail "$action: its message does not say that authentication is required"
  check grep -qF "polkit action $action" <<<"$interface_text" || fail "the interface names no method of $action"
done <<<"$want_actions"
named=$(grep -o "polkit action $name\.[a-z-]*" <<<"$interface_text" | sed 's/^polkit action //' | LC_ALL=C sort -u)
check [ "$named" = "$(cut -d'|' -f1 <<<"$want_actions")" ] || fail "the interface names the polkit actions [$named]"

# A private bus: the system bus's default rules (deny owning and calling,
# allow replies and signals, allow the bus itself), this policy included and
# this activation file in its service folder, with a second activatable name
# that the policy does not mention, to show that the default rules deny.
services=$scratch/services
mkdir -p "$services"
cp "$activation" "$services/"
printf '[D-BUS Service]\nName=io.github.padlume.Unlisted\nExec=/bin/false\n' >"$services/io.github.padlume.Unlisted.service"
cat >"$scratch/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$scratch/bus_socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <include>$conf</include>
</busconfig>
EOF
chmod 755 "$scratch"
# The daemon prints its address once it listens; reading it waits for that.
mkfifo "$scratch/address"
dbus-daemon --config-file="$scratch/bus.conf" --nofork --nopidfile --print-address=3 \
  3>"$scratch/address" 2>"$scratch/daemon.err" &
daemon=$!
read -r address <"$scratch/address" || address=""
if [ -z "$address" ]; then
  fail "dbus-daemon did not start with the policy: $(cat "$scratch/daemon.err")"
else
  # as USER COMMAND...: COMMAND run as nobody, or for any other USER as this one.
  as() {
    if [ "$1" = nobody ]; then
      setpriv --reuid=65534 --regid=65534 --clear-groups "${@:2}"
    else
      "${@:2}"
    fi
  }
  # call [USER] METHOD ARGS...: a call to the bus itself; prints its reply or error.
  call() {
    local user=""
    if [ "$1" = nobody ]; then user=nobody; shift; fi
    as "$user" dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}" 2>&1 || true
  }
  # send USER NAME: a method call to NAME; prints the error it got.
  send() {
    as "$1" dbus-send --bus="$address" --print-reply --dest="$2" "/${2//./\/}" "$2.Manager.GetProfile" \
      string: 2>&1 || true
  }
  # answers PATTERN WHAT COMMAND...: what COMMAND prints matches PATTERN;
  # else WHAT fails, with what it printed.
  answers() {
    local got
    got=$("${@:3}")
    check grep -q -- "$1" <<<"$got" || fail "$2: $got"
  }
  answers "\"$name\"" "the bus does not offer $name for activation" call ListActivatableNames
  # Raising its descriptor limit needs CAP_SYS_RESOURCE, which a container may lack.
  warnings=$(grep -v 'Failed to set fd limit' "$scratch/daemon.err" || true)
  check [ -z "$warnings" ] || fail "dbus-daemon warns: $warnings"
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    answers 'uint32 1' "root may not own $name" call RequestName "string:$name" uint32:0
    answers AccessDenied "another user may own $name" call nobody RequestName "string:$name" uint32:0
    # Past the policy, the call starts the activation, whose Exec= fails
    # (on the system bus, systemd starts the unit instead).
    answers Spawn "another user's call to $name did not reach the activation" send nobody "$name"
    answers AccessDenied "the default rules let another user call any name" \
      send nobody io.github.padlume.Unlisted
  else
    echo "not root: the checks as root and as another user are left out"
  fi
fi

echo "$checks bus and polkit checks, $failures failed"
[ "$failures" -eq 0 ]
