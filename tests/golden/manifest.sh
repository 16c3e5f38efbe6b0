#!/usr/bin/env bash
# Prints one line per file below DIR, sorted by path: SHA-256, size in bytes and the path relative
# to DIR. Two trees are the same, file for file and byte for byte, when their manifests are.
set -euo pipefail
cd "$1"
find . -type f -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' f; do
  printf '%s %s %s\n' "$(sha256sum < "$f" | cut -d' ' -f1)" "$(stat -c %s "$f")" "${f#./}"
done
