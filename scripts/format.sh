#!/usr/bin/env bash
# Formats every C++ source of the project with its .clang-format, or with
# --check only reports the files that differ (and fails when any does).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
[[ ${#files[@]} -eq 0 ]] && exit 0
if [[ "${1:-}" == "--check" ]]; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/zelmor-format.$$; then
    grep -o '^[^:]*\.\(cpp\|h\)' /tmp/zelmor-format.$$ | sort -u | sed 's/^/not formatted: /'
    rm -f /tmp/zelmor-format.$$
    echo "Run 'make format' to format them." >&2
    exit 1
  fi
  rm -f /tmp/zelmor-format.$$
  echo "format: ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
