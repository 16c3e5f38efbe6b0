#!/usr/bin/env bash
# The thermalization temperature's band (2.5/16/50/84/97.5 %, both methods) of every example and of
# 178Hf, as a run with --uncertainty=N prints it on standard error.
#   tools/thermal_bands.sh [ISORATES_BINARY] [N] [SEED]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/isorates}")"
samples="${2:-100}"
seed="${3:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/element_symbols.txt" "$work/"
cd "$work"
for scheme in "$root"/examples/*.sch; do
    name="$(basename "$scheme" .sch)"
    structure=()
    [ -f "$root/examples/$name.structure" ] && structure=(--structure="$root/examples/$name.structure")
    mkdir -p "out_$name"
    "$bin" "$scheme" "${structure[@]}" --all-paths --uncertainty="$samples" --seed="$seed" --output="out_$name" \
        2> "$name.err" > /dev/null || true
    grep "Monte Carlo: thermalization of " "$name.err" | sed "s/^isorates: Monte Carlo: /$name: /" || echo "$name: no band"
done
