#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds padlume and runs every test: the unit tests (the fuzz targets replay
# their corpora among them, and the Debian packages are built and checked),
# then the end-to-end suite in the virtual machine, one line per test as it
# finishes, and the suite of the system's apply, the service and the desktop
# app on a guest with systemd as init, the Debian packages installed there
# with apt (its seeded soak: 200 steps of the day's seed, printed with the
# command that replays it; PADLUME_SOAK_SEED and PADLUME_SOAK_STEPS choose
# others), and what both guests' boot says when QEMU is killed or runs out of
# time (tests/e2e/qemu_end_test.sh). Installs what is missing first. Says what it does before every
# step and ends with the time each took.
#
# In CI (CI=true; PADLUME_CHECKS=1 outside CI) warnings are errors and the
# checks run too, the quick ones first so that a plain mistake fails within
# minutes: shellcheck, flake8 and clang-format (scripts/lint.sh --quick) before the
# build; then, after the unit tests and the first guest, the README's package
# path in a fresh Debian 12 root (scripts/readme-paths.sh package), whose
# packages every later step tests: the systemd guest and autopkgtest
# (scripts/autopkgtest.sh) install them, and the package test checks them
# instead of building its own. Each build preset is built once: the release
# build with warnings as errors; clang's (preset ci-clang: warnings as errors,
# ASan and UBSan, the fuzz targets for libFuzzer), which runs the unit suite
# under the sanitizers (scripts/sanitize.sh, valgrind over the first build
# after it), gives clang-tidy its compilation database (scripts/lint.sh
# --deep, cppcheck after it) and fuzzes every target for PADLUME_FUZZ_SECONDS
# (default 20) each (scripts/fuzz.sh); last, the README's other paths in
# fresh roots (the demo and the source install).
#   scripts/test.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  "") ;;
  *) echo "test: no arguments are taken (see scripts/test.sh --help)" >&2; exit 2 ;;
esac
checks=false
if [ "${CI:-}" = true ] || [ "${PADLUME_CHECKS:-}" = 1 ]; then checks=true; fi
preset=default
[ "${CI:-}" = true ] && preset=ci

times=()
began=$SECONDS
step() {
  local what=$1 start=$SECONDS
  shift
  echo "== $what ($(date +%H:%M:%S), $((SECONDS - began)) s in)"
  "$@"
  times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$what")")
}
# The times are said at the end, also when a step failed.
report() {
  local status=$?
  if [ "$status" -eq 0 ]; then echo "== done; time per step:"; else echo "== FAILED (status $status) at the last step begun; time per step before it:"; fi
  [ ${#times[@]} -eq 0 ] || printf '%s\n' "${times[@]}"
  printf '%5d s  in all\n' $((SECONDS - began))
  return "$status"
}
trap report EXIT

if $checks; then
  step "installing what is missing (build, tests, checks)" bash scripts/install-deps.sh --test --checks
else
  step "installing what is missing (build and tests)" bash scripts/install-deps.sh --test
fi
step "licence lines" bash scripts/check-spdx.sh
if $checks; then
  step "shellcheck, flake8 and clang-format (scripts/lint.sh --quick)" bash scripts/lint.sh --quick
fi
step "building (preset $preset)" bash scripts/build.sh "$preset"
if $checks; then
  step "unit tests (ctest, without the end-to-end suite and the package test)" \
    ctest --preset "$preset" -LE '^(e2e|package)$'
else
  step "unit tests (ctest, without the end-to-end suite)" ctest --preset "$preset" -LE '^e2e$'
fi
step "end-to-end suite in the virtual machine" bash tests/e2e/run.sh "build/$preset/padlume"

debs=()
if $checks; then
  step "the README's package path in a fresh Debian 12 root: the packages the next steps test (scripts/readme-paths.sh package)" \
    bash scripts/readme-paths.sh package
  arch=$(dpkg --print-architecture)
  debs=("build/readme-paths/padlume-service_0.1.0_$arch.deb"
        "build/readme-paths/padlume-desktop_0.1.0_$arch.deb" "build/readme-paths/padlume_0.1.0_$arch.deb")
else
  build_debs() {
    local list
    list=$(bash scripts/build-deb.sh build/deb) || return
    mapfile -t debs <<<"$list"
    printf '%s\n' "${debs[@]}"
  }
  step "the Debian packages for the systemd guest (scripts/build-deb.sh)" build_debs
fi
step "end-to-end suite on the systemd guest (the packages installed with apt)" \
  bash tests/e2e/systemd/run.sh "${debs[@]}"
step "what the guests' boot says when QEMU is killed or times out (tests/e2e/qemu_end_test.sh)" \
  bash tests/e2e/qemu_end_test.sh

if $checks; then
  step "the packages' own checks with autopkgtest (scripts/autopkgtest.sh)" \
    bash scripts/autopkgtest.sh "${debs[@]}"
  step "release build, warnings are errors (preset ci-release)" bash scripts/build.sh ci-release
  step "the unit suite built with clang under ASan and UBSan, warnings are errors (preset ci-clang), then valgrind (scripts/sanitize.sh)" \
    bash scripts/sanitize.sh "$preset" ci-clang
  step "clang-tidy and cppcheck (scripts/lint.sh --deep)" bash scripts/lint.sh --deep --build-dir build/ci-clang
  step "fuzzing (scripts/fuzz.sh)" env PADLUME_FUZZ_PRESET=ci-clang bash scripts/fuzz.sh "${PADLUME_FUZZ_SECONDS:-20}"
  step "the README's demo and source paths in fresh Debian 12 roots (scripts/readme-paths.sh demo source)" \
    bash scripts/readme-paths.sh demo source
fi
