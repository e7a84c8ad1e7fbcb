#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Static analysis; any finding fails. Installs what is missing first. Every
# shell script goes through shellcheck (with the checked-in .shellcheckrc),
# every Python file through flake8 (pyflakes and pycodestyle, with the
# checked-in .flake8); clang-format checks every C++ file against the
# checked-in .clang-format;
# clang-tidy runs with the checked-in .clang-tidy (the naming convention
# included) over the program's sources (src/), in parallel, on the `lint`
# preset's compilation database; cppcheck runs over src/ and fuzz/.
#
# clang-tidy-16 parses the code with libstdc++ 12, whose std::expected asks
# for a feature-test value that clang 16 supports but does not yet announce;
# the lint preset's flags announce it (see CMakePresets.json).
#
#   scripts/lint.sh [--quick | --deep] [--build-dir DIR]
# --quick: only the checks that take seconds (shellcheck, flake8, clang-format), so
#   that a plain mistake fails at once; --deep: only the others (clang-tidy,
#   cppcheck); --build-dir DIR: clang-tidy reads DIR's compilation database
#   (a clang build's) instead of configuring the lint preset.
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
usage="usage: scripts/lint.sh [--quick | --deep] [--build-dir DIR]"
quick=true
deep=true
database=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) deep=false ;;
    --deep) quick=false ;;
    --build-dir) database=${2:?$usage}; shift ;;
    *) echo "lint: unknown argument $1; $usage" >&2; exit 2 ;;
  esac
  shift
done

# The checks' tools, and GoogleTest for the lint preset's configure step.
if $deep; then
  bash scripts/install-deps.sh --checks libgtest-dev
else
  bash scripts/install-deps.sh clang-format shellcheck flake8
fi

# The tree's files, with git or without (a copy of a clone without .git).
mapfile -t files < <(bash scripts/tree-files.sh)

quick_checks() {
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

  echo "== flake8"
  python=()
  for f in "${files[@]}"; do
    case $f in
      *.py) python+=("$f") ;;
      *) if [ -f "$f" ] && head -n 1 "$f" | grep -q '^#!.*python'; then python+=("$f"); fi ;;
    esac
  done
  flake8 "${python[@]}"
  echo "flake8: clean (${#python[@]} files)"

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
}

deep_checks() {
  if [ -z "$database" ]; then
    cmake --preset lint >/dev/null
    database=build/lint
    # The desktop app's bus client includes the code gdbus-codegen writes.
    if cmake --build "$database" --target help | grep -q padlume_desktop_bus_code; then
      cmake --build "$database" --target padlume_desktop_bus_code >/dev/null
    fi
  fi
  [ -f "$database/compile_commands.json" ] ||
    { echo "lint: no compilation database in $database" >&2; exit 1; }
  echo "== clang-tidy ($jobs jobs, the compilation database of $database)"
  run-clang-tidy-16 -p "$database" -j "$jobs" -quiet "^$root/src/" \
    > "$database/clang-tidy.log" 2>&1 || {
    grep -E -A4 '(warning|error):' "$database/clang-tidy.log" || cat "$database/clang-tidy.log"
    echo "clang-tidy: findings above (full log: $database/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: clean"

echo "== cppcheck"
# Style checks are left to clang-tidy's readability family.
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
  --inline-suppr --error-exitcode=1 --quiet -j "$jobs" -I src src fuzz
echo "cppcheck: clean"
}

! $quick || quick_checks
! $deep || deep_checks
