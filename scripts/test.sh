#!/usr/bin/env bash
# Builds padlume and runs every test. Installs what is missing first.
# In CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
preset=default
[ "${CI:-}" = true ] && preset=ci
bash scripts/build.sh "$preset"
ctest --preset "$preset"
