#!/usr/bin/env bash
# Refreshes the repository's copy of the golden example runs from a full set (default:
# ../shared/golden beside the repository). Run it whenever that full set changes; commit the result.
# Each case keeps its inputs, arguments, standard input, expected status and standard output as
# they are; the expected output tree is kept as a manifest (SHA-256 and size of every file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${1:-$here/../../../shared/golden}" && pwd)
target="$here/cases"
rm -rf "$target"
mkdir -p "$target"
count=0
for case_dir in "$source_dir"/*/; do
  case_dir=${case_dir%/}
  [ -f "$case_dir/args" ] || continue
  name=$(basename "$case_dir")
  mkdir -p "$target/$name"
  cp -a "$case_dir/input" "$target/$name/input"
  for f in args stdin expected_status expected_stdout; do
    [ -f "$case_dir/$f" ] && cp "$case_dir/$f" "$target/$name/$f"
  done
  bash "$here/manifest.sh" "$case_dir/expected" > "$target/$name/expected.manifest"
  count=$((count + 1))
done
echo "refresh.sh: $count cases from $source_dir"
