#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds padlume and runs every test (the fuzz targets replay their corpora
# among them). Installs what is missing first.
# In CI (CI=true) warnings are errors, and the checks run as well: the unit
# suite under ASan+UBSan and valgrind (scripts/sanitize.sh), clang-tidy and
# cppcheck (scripts/lint.sh), and every fuzz target under libFuzzer for
# PADLUME_FUZZ_SECONDS (default 20) each (scripts/fuzz.sh). PADLUME_CHECKS=1
# runs the checks outside CI too.
set -euo pipefail
cd "$(dirname "$0")/.."
checks=false
if [ "${CI:-}" = true ] || [ "${PADLUME_CHECKS:-}" = 1 ]; then checks=true; fi
if $checks; then
  bash scripts/install-deps.sh --test --checks
else
  bash scripts/install-deps.sh --test
fi
preset=default
[ "${CI:-}" = true ] && preset=ci
bash scripts/build.sh "$preset"
ctest --preset "$preset"

if $checks; then
  step() {
    local start=$SECONDS
    bash "$@"
    echo "== $1 took $((SECONDS - start)) s"
  }
  step scripts/sanitize.sh "$preset"
  step scripts/lint.sh
  step scripts/fuzz.sh "${PADLUME_FUZZ_SECONDS:-20}"
fi
