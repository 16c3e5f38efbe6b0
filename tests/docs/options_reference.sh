#!/usr/bin/env bash
# docs/options.md is what docs/make_options.sh makes from this build's --help.
set -euo pipefail
binary=$1 root=$2
if ! diff -u "$root/docs/options.md" <(bash "$root/docs/make_options.sh" "$binary"); then
  echo "docs/options.md is stale: bash docs/make_options.sh $binary > docs/options.md"
  exit 1
fi
