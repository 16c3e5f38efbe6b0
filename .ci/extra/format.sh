#!/usr/bin/env bash
# The layout of every C++ source is clang-format's with the repository's .clang-format (generated
# tables excepted): a source laid out otherwise fails here, with the command that fixes it.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "format.sh: clang-format is missing (apt-get install clang-format)"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' | grep -v -e '^src/rates/exact_exp_table.hpp$')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2> "$log"; then
  grep -m 20 'error:' "$log" || true
  echo "format.sh: sources not laid out by clang-format; run: clang-format -i FILE"
  exit 1
fi
echo "format.sh: ${#files[@]} sources laid out by clang-format"
