#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds padlume and runs every test: the unit tests (the fuzz targets replay
# their corpora among them, and the Debian packages are built and checked),
# then the end-to-end suite in the virtual machine, one line per test as it
# finishes, and the suite of the system's apply on a guest with systemd as
# init, the Debian packages installed there with apt. Installs what is missing
# first. Says what it does before every step and ends with the time each took.
# In CI (CI=true) warnings are errors, and the checks run as well: the release
# build with warnings as errors, the unit suite under ASan+UBSan and valgrind
# (scripts/sanitize.sh), clang-tidy and cppcheck (scripts/lint.sh), every fuzz
# target under libFuzzer for PADLUME_FUZZ_SECONDS (default 20) each
# (scripts/fuzz.sh), the README's paths in fresh Debian 12 roots
# (scripts/readme-paths.sh), and autopkgtest on the package that the README's
# package path built, in a fresh Debian 12 root of its own
# (scripts/autopkgtest.sh). PADLUME_CHECKS=1 runs the checks outside CI too.
# With the checks, the package test (ctest label package) checks the packages
# that the README's package path builds instead of building its own.
#   scripts/test.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
checks=false
if [ "${CI:-}" = true ] || [ "${PADLUME_CHECKS:-}" = 1 ]; then checks=true; fi
preset=default
[ "${CI:-}" = true ] && preset=ci

times=()
step() {
  local what=$1 start=$SECONDS
  shift
  echo "== $what"
  "$@"
  times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$what")")
}

if $checks; then
  step "installing what is missing (build, tests, checks)" bash scripts/install-deps.sh --test --checks
else
  step "installing what is missing (build and tests)" bash scripts/install-deps.sh --test
fi
step "licence lines" bash scripts/check-spdx.sh
step "building (preset $preset)" bash scripts/build.sh "$preset"
if $checks; then
  step "unit tests (ctest, without the end-to-end suite and the package test)" \
    ctest --preset "$preset" -LE '^(e2e|package)$'
else
  step "unit tests (ctest, without the end-to-end suite)" ctest --preset "$preset" -LE '^e2e$'
fi
step "end-to-end suite in the virtual machine" bash tests/e2e/run.sh "build/$preset/padlume"
debs=()
build_debs() {
  local list
  list=$(bash scripts/build-deb.sh build/deb) || return
  mapfile -t debs <<<"$list"
  printf '%s\n' "${debs[@]}"
}
step "the Debian packages for the systemd guest (scripts/build-deb.sh)" build_debs
step "end-to-end suite on the systemd guest (the packages installed with apt)" \
  bash tests/e2e/systemd/run.sh "${debs[@]}"

if $checks; then
  step "release build, warnings are errors (preset ci-release)" bash scripts/build.sh ci-release
  step "the unit suite built with clang, warnings are errors (preset clang)" \
    bash -c 'bash scripts/build.sh clang && ctest --preset clang -LE "e2e|package"'
  step "sanitizers and valgrind (scripts/sanitize.sh)" bash scripts/sanitize.sh "$preset"
  step "shellcheck, clang-format, clang-tidy and cppcheck (scripts/lint.sh)" bash scripts/lint.sh
  step "fuzzing (scripts/fuzz.sh)" bash scripts/fuzz.sh "${PADLUME_FUZZ_SECONDS:-20}"
  step "the README's paths in fresh Debian 12 roots (scripts/readme-paths.sh)" bash scripts/readme-paths.sh
  step "the package's own checks with autopkgtest (scripts/autopkgtest.sh)" \
    bash scripts/autopkgtest.sh "build/readme-paths/padlume_0.1.0_$(dpkg --print-architecture).deb" \
    "build/readme-paths/padlume-service_0.1.0_$(dpkg --print-architecture).deb" \
    "build/readme-paths/padlume-desktop_0.1.0_$(dpkg --print-architecture).deb"
fi

echo "== done; time per step:"
printf '%s\n' "${times[@]}"
