#!/usr/bin/env bash
# Writes docs/options.md, the option reference, from the binary's own --help (which the option
# table of src/run/options.cpp writes): bash docs/make_options.sh [BINARY] > docs/options.md
set -euo pipefail
binary=${1:-build/isorates}
cat <<'HEAD'
# Options

Generated from the option table of `src/run/options.cpp` by `docs/make_options.sh`; the test
`docs.options_reference` fails when this page and the binary's `--help` disagree. A value follows
its option as `--name=VALUE`, or as the next word where the option needs one (`--sensitivity`,
whose value is optional, takes only `=`); options may stand anywhere among the arguments, and
`--` ends them.

```text
HEAD
"$binary" --help | sed -n '/^Options/,/^Warnings about the level scheme/p' | sed '$d'
echo '```'
