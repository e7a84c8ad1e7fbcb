#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Follows README.md as a new user would, each path in a fresh minimal Debian 12
# root of its own (debootstrap --variant=minbase, with Debian 12's usual
# sources): the demo command, the lines of "From the Debian package" and the
# lines of "From source", read from the README and run as written in a copy of
# this tree. Every line runs as root there, so a "sudo" in front is dropped.
# Then it checks what the README promises: padlume --version, man -w padlume,
# the udev rule and the completions where the README names them; for "From
# the Debian package" also the source package (dpkg-buildpackage -S, as the
# README says) and both packages through tests/packaging/deb_test.sh, lintian
# included; for "From source" that the system's apply (its rule, units and
# script), the system service and the desktop app stay out and that its
# uninstall line removes every file and every folder the install made, and
# no other.
#
#   scripts/readme-paths.sh [demo|package|source|test|bench-desktop|bench-service]...
#   (default: the first three)
#
# "test" runs the README's test command (bash scripts/test.sh) in a fresh root
# too; CI leaves it out, being that command itself. "bench-desktop" and
# "bench-service" run those two benchmarks as the README's Performance table
# writes them (without their optional arguments), each of which installs
# what it needs: the desktop app's launch on Xvfb, and the service's
# benchmark in the systemd guest, its packages built first.
#
# The base root comes from scripts/debian-root.sh, which keeps it as a
# tarball under PADLUME_ROOT_CACHE (default /var/cache/padlume-ci); each path
# keeps the packages it downloaded there too, so a later run fetches nothing
# twice. The tree is copied with git or without. The package path keeps the
# binary packages it built in build/readme-paths (for scripts/autopkgtest.sh)
# and builds it with
# DEB_BUILD_OPTIONS=nocheck (and the nocheck build profile): the unit suite
# has run already where this runs. Needs root (chroot and mounts).
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(demo package source)
for p in "${paths[@]}"; do
  case $p in demo | package | source | test | bench-desktop | bench-service) ;; *)
    echo "readme-paths: unknown path $p (demo, package, source, test, bench-desktop or bench-service)" >&2
    exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "readme-paths: needs root (it makes chroots)" >&2; exit 1; }

cache=${PADLUME_ROOT_CACHE:-/var/cache/padlume-ci}
logs=$repo/build/readme-paths
mkdir -p "$cache" "$logs"

say() { echo "readme-paths: $*"; }

# -- the README's lines ---------------------------------------------------------

# block HEADING N: the lines of the Nth fenced block under the heading, up to
# the next heading; continued lines joined.
block() {
  awk -v heading="$1" -v want="$2" '
    $0 == heading { inside = 1; next }
    inside && !open && /^#/ { exit }
    inside && /^```/ { if (open) { open = 0; if (++n == want) exit } else open = 1; next }
    inside && open && n == want - 1 { print }' README.md |
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta'
}

readme_lines() {
  case $1 in
    demo) block "# padlume" 1 | grep -m1 '^bash scripts/demo\.sh' ;;
    test) block "# padlume" 1 | grep -m1 '^bash scripts/test\.sh' ;;
    package) block "### From the Debian package" 1 ;;
    source) block "### From source" 1 ;;
    source-uninstall) block "### From source" 2 ;;
    bench-*) grep -o "\`bench/${1#bench-}/run.sh[^\`]*\`" README.md | head -n 1 | tr -d '\`' |
      sed -E 's/ \[[^]]*\]//g' ;;
  esac
}

# -- the base root ----------------------------------------------------------------

# The packages deb_test.sh uses here, outside the roots, besides dpkg.
bash scripts/install-deps.sh file lintian man-db groff-base xz-utils >/dev/null
base=$(bash scripts/debian-root.sh | tail -n1)

# -- one path in one root -----------------------------------------------------------

root=""
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}" || true; done
  mounted=()
  [ -z "$root" ] || rm -rf --one-file-system "$root"
  root=""
}
trap cleanup EXIT

mount_in() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}

# in_root COMMAND: runs a shell command in the root, in the tree's copy, with
# the environment of a fresh root login.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${extra_env[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euo pipefail -c "cd /root/padlume && $1" </dev/null
}

extra_env=()
path_failed=false
failed() {
  echo "readme-paths: $name: FAILED: $*" >&2
  if grep -qE 'CMake Error|error:|^E: ' "$log"; then
    echo "readme-paths: the first errors in its log:" >&2
    grep -m 6 -A 2 -E 'CMake Error|error:|^E: ' "$log" | sed 's/^/  | /' >&2
  fi
  echo "readme-paths: the last lines of its log ($log):" >&2
  tail -n 40 "$log" | sed 's/^/  | /' >&2
  path_failed=true
}

# The progress lines of the project's own scripts, from a line's output, with
# the seconds since the line started.
show_progress() {
  local start=$SECONDS out
  while IFS= read -r out; do
    out=${out%$'\r'}  # the guest's serial console ends lines with CR LF
    case $out in
      install-deps:* | build:* | "e2e setup:"* | build-guest:* | boot:* | try:* | suite:* | "== "* | ok\ * | FAIL\ * | \
        bench:* | build-deb:* | build-image:* | e2e-systemd:* | debian-root:*)
        printf 'readme-paths: %s:   %4d s  %s\n' "$name" $((SECONDS - start)) "$out" ;;
    esac
  done
}

# run_lines LINES: each README line in turn, said before it runs, timed; its
# output goes to the log, the progress lines among it to the terminal too.
run_lines() {
  local line t status
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    say "$name: \$ $line"
    echo "\$ $line" >>"$log"
    t=$SECONDS
    {
      status=0
      in_root "$(sed -E 's/(^|&& |; |\| )sudo /\1/g' <<<"$line")" 2>&1 || status=$?
      echo "$status" >"$logs/status"
    } | tee -a "$log" | show_progress
    status=$(cat "$logs/status")
    if [ "$status" -ne 0 ]; then
      failed "the line above exited with status $status"
      return 1
    fi
    say "$name:   done in $((SECONDS - t)) s"
  done <<<"$1"
}

expect() {
  local what=$1 want=$2 got=$3
  [ "$got" = "$want" ] || { failed "$what: got [$got], want [$want]"; return 1; }
}

# check_installed PREFIX ZSH_DIR: the files the README names are there, and the README names them.
check_installed() {
  local prefix=$1 zsh_dir=$2 f
  expect "padlume --version" "padlume 0.1.0" "$(in_root 'padlume --version' 2>&1)" || return 1
  in_root 'apt-get install -y -qq --no-install-recommends man-db' >>"$log" 2>&1 ||
    { failed "installing man-db to check the man page"; return 1; }
  # Debian's /usr/local/man links to share/man, and man may name either.
  # shellcheck disable=SC2016 # expanded in the root
  expect "man -w padlume" "$prefix/share/man/man1/padlume.1.gz" \
    "$(in_root 'realpath -e "$(man -w padlume)"' 2>&1)" || return 1
  for f in "$prefix/lib/udev/rules.d/70-padlume.rules" "$prefix/share/bash-completion/completions/padlume" \
    "$prefix/share/zsh/$zsh_dir/_padlume" "$prefix/share/fish/vendor_completions.d/padlume.fish"; do
    [ -f "$root$f" ] || { failed "$f is missing"; return 1; }
    grep -qF "\`$f\`" README.md || { failed "README.md does not name $f"; return 1; }
  done
  cmp -s "$root$prefix/lib/udev/rules.d/70-padlume.rules" packaging/70-padlume.rules ||
    { failed "the installed rule is not packaging/70-padlume.rules"; return 1; }
}


run_path() {
  name=$1
  log=$logs/$name.log
  path_failed=false
  : >"$log"
  local lines start=$SECONDS
  lines=$(readme_lines "$name")
  [ -n "$lines" ] || { failed "no lines for it in README.md"; return 1; }

  root=$(mktemp -d "/var/tmp/padlume-root-$name.XXXXXX")
  say "$name: fresh root $root"
  tar -C "$root" -xf "$base"
  chmod 755 "$root"  # its /, which mktemp made for root alone
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$cache/archives-$name"
  mount_in /proc /proc -t proc
  mount_in /sys /sys -t sysfs
  mount_in /dev /dev --bind
  mount_in /dev/pts /dev/pts --bind
  mount_in "$cache/archives-$name" /var/cache/apt/archives --bind
  # The tree as a clone has it: tracked files and new ones, no build trees.
  mkdir -p "$root/root/padlume"
  bash scripts/tree-files.sh -z | xargs -0 cp --parents -t "$root/root/padlume"

  extra_env=()
  [ "$name" != package ] || extra_env=(DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck)
  base_packages=$(in_root 'dpkg-query -W | wc -l')
  if run_lines "$lines"; then
    case $name in
      demo)
        local statuses
        # The guest's serial console ends its lines with CR LF.
        statuses=$(tr -d '\r' <"$log" | grep -c '^(exit status 0; interface 0 driver: xpad)$' || true)
        expect "commands that exited 0 with xpad bound" 2 "$statuses" &&
          { tr -d '\r' <"$log" | grep -q '^emulated controller now holds: effects {"01:00": {.*"FF00FF"' ||
            failed "the emulated controller does not hold static FF00FF"; }
        # The demo runs the command-line tool alone: nothing of the service's
        # or the app's build is installed, and neither is compiled.
        local p
        for p in libsystemd-dev libgtk-4-dev libadwaita-1-dev libgtest-dev; do
          # shellcheck disable=SC2016 # expanded in the root
          if in_root "dpkg-query -W -f='\${Status}' $p 2>/dev/null | grep -q 'install ok installed'"; then
            failed "the demo installed $p, which it does not use"
          fi
        done
        for p in build/release/src/service/padlume-service build/release/src/desktop/padlume-desktop; do
          [ ! -e "$root/root/padlume/$p" ] || failed "the demo built $p, which it does not use"
        done
        say "$name: $(($(in_root 'dpkg-query -W | wc -l') - base_packages)) packages installed besides the base root" ;;
      package)
        # shellcheck disable=SC2016 # expanded in the root
        check_installed /usr vendor-completions &&
          expect "dpkg status of padlume" "install ok installed" \
            "$(in_root 'dpkg-query -W -f="\${Status}" padlume' 2>&1)" &&
          run_lines "dpkg-buildpackage -us -uc -S" &&
          { say "$name: checking both packages with tests/packaging/deb_test.sh"
            bash tests/packaging/deb_test.sh "$repo" "$root/root" >>"$log" 2>&1 ||
              failed "tests/packaging/deb_test.sh found faults in the packages"; } &&
          cp "$root"/root/padlume_*.deb "$root"/root/padlume-service_*.deb "$root"/root/padlume-desktop_*.deb \
            "$logs/" ;;
      source)
        grep -q '^-- padlume: fish reads /usr/local/share/fish/vendor_completions.d only where' "$log" ||
          failed "cmake --install did not say where fish looks"
        local f
        for f in /usr/local/lib/udev/rules.d/71-padlume-apply.rules /usr/local/libexec/padlume \
          /usr/local/lib/systemd/system /usr/local/share/dbus-1 /usr/local/share/polkit-1 \
          /usr/local/share/man/man8 /usr/local/bin/padlume-desktop /usr/local/share/applications \
          /usr/local/share/metainfo /usr/local/share/icons/hicolor/scalable/apps/io.github.padlume.Padlume.svg; do
          [ ! -e "$root$f" ] ||
            failed "$f is installed: the system's apply, the service and the app are the packages' alone"
        done
        # The folders the install made, which the uninstall line must take
        # away again; folders that the dependencies' packages made in the
        # meantime (fontconfig's, python's) are not the install's.
        if check_installed /usr/local site-functions; then
          local made
          made=$(in_root 'cat build/release/install_dirs.txt')
          if [ -z "$made" ]; then
            failed "the install recorded no folder it made (build/release/install_dirs.txt)"
          elif run_lines "$(readme_lines source-uninstall)"; then
            local left left_folders="" d
            # shellcheck disable=SC2016 # expanded in the root
            left=$(in_root 'cat build/release/install_manifest.txt | while read -r f; do [ ! -e "$f" ] || echo "$f"; done')
            while read -r d; do
              [ -z "$d" ] || [ ! -d "$root$d" ] || left_folders+="$d "
            done <<<"$made"
            expect "files left after the uninstall line" "" "$left" &&
              expect "folders the install made, left after the uninstall line" "" "$left_folders"
          fi
        fi ;;
    esac
  fi
  in_root 'apt-get autoclean -qq' >>"$log" 2>&1 || true
  cleanup
  if $path_failed; then
    say "$name: FAILED after $((SECONDS - start)) s (log: $log)"
    return 1
  fi
  say "$name: passed in $((SECONDS - start)) s (log: $log)"
}

passed=0
failed_paths=()
for p in "${paths[@]}"; do
  if run_path "$p"; then passed=$((passed + 1)); else failed_paths+=("$p"); fi
done
echo "readme-paths: $passed passed, ${#failed_paths[@]} failed${failed_paths[*]:+ (${failed_paths[*]})}"
[ ${#failed_paths[@]} -eq 0 ]
