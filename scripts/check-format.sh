#!/usr/bin/env bash
# Fails when a C++ file of the repository is not formatted with the repository's .clang-format.
# Usage: scripts/check-format.sh        (scripts/check-format.sh --fix formats them in place)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh clang-format git
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: the files above differ from .clang-format; run scripts/check-format.sh --fix"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format has them"
