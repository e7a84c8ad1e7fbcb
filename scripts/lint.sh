#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Static analysis; any finding fails. Installs what is missing first. Every
# shell script goes through shellcheck (with the checked-in .shellcheckrc);
# clang-format checks every C++ file against the checked-in .clang-format;
# clang-tidy runs with the checked-in .clang-tidy (the naming convention
# included) over the program's sources (src/), in parallel, on the `lint`
# preset's compilation database; cppcheck runs over src/ and fuzz/.
#
# clang-tidy-16 parses the code with libstdc++ 12, whose std::expected asks
# for a feature-test value that clang 16 supports but does not yet announce;
# the lint preset's flags announce it (see CMakePresets.json).
#   scripts/lint.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

# The checks' tools, and GoogleTest for the lint preset's configure step.
bash scripts/install-deps.sh --checks libgtest-dev

# The tree's files, with git or without (a copy of a clone without .git).
mapfile -t files < <(bash scripts/tree-files.sh)

echo "== shellcheck"
scripts=()
for f in "${files[@]}"; do
  case $f in
    *.sh | tests/e2e/init | packaging/apply-profile | debian/padlume.postinst | debian/padlume.postrm | \
      debian/tests/command-line | debian/tests/system-files | debian/tests/service-files) scripts+=("$f") ;;
  esac
done
shellcheck -x "${scripts[@]}"
echo "shellcheck: clean"

echo "== clang-format"
sources=()
for f in "${files[@]}"; do
  case $f in *.cpp | *.h | *.c) sources+=("$f") ;; esac
done
clang-format --dry-run --Werror "${sources[@]}" || {
  echo "clang-format: the files above are not formatted; run clang-format -i on them" >&2
  exit 1
}
echo "clang-format: clean"

cmake --preset lint >/dev/null
echo "== clang-tidy ($jobs jobs)"
run-clang-tidy-16 -p build/lint -j "$jobs" -quiet "^$root/src/" \
  > build/lint/clang-tidy.log 2>&1 || {
  grep -E -A4 '(warning|error):' build/lint/clang-tidy.log || cat build/lint/clang-tidy.log
  echo "clang-tidy: findings above (full log: build/lint/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean"

echo "== cppcheck"
# Style checks are left to clang-tidy's readability family.
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
  --inline-suppr --error-exitcode=1 --quiet -j "$jobs" -I src src fuzz
echo "cppcheck: clean"
