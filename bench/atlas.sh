#!/usr/bin/env bash
# The atlas against a plain loop, side by side, on a RIPL-3 level library:
#   loop:  for each nuclide the atlas selects, convert it with the Python converter (convert.py,
#          its default of at most 40 levels) and run `isorates --all-paths` on it, one after the other;
#   atlas: `isorates --atlas --nmax=40` (the same schemes, both methods) on JOBS jobs;
# and, for information, the atlas with its default of every level up to RIPL's completeness limit.
# Prints wall-clock seconds and peak memory of each.
#
#   bench/atlas.sh RIPL_DIR CONVERT_PY [BUILD_DIR] [JOBS]
#   bench/atlas.sh /work/shared/realdata/raw /work/shared/realdata/convert.py build 2
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
ripl="$(cd "${1:?RIPL_DIR}" && pwd)"
convert="$(cd "$(dirname "${2:?CONVERT_PY}")" && pwd)/$(basename "$2")"
build="$(cd "${3:-$root/build}" && pwd)"
jobs="${4:-2}"
isorates="$build/isorates"
[ -x "$isorates" ] || { echo "no $isorates: build it first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/element_symbols.txt" "$work/"
cd "$work"

# The nuclides the atlas selects (its own list, so that both sides do the same nuclides).
"$isorates" --atlas="$ripl" --output=list --nmax=1 --jobs="$jobs" 2> /dev/null
python3 -c 'import csv, sys
for row in csv.DictReader(open(sys.argv[1])): print(row["ripl_file"], row["nuclide"])' list/atlas.csv > nuclides.txt
count=$(wc -l < nuclides.txt)

# The plain loop: a fresh output directory, one Python conversion and one run per nuclide.
mkdir -p loop/output
cp "$root/element_symbols.txt" loop/
cat > loop.sh << EOF
cd "$work/loop"
failed=0
while read -r file nuclide; do
    if python3 "$convert" "$ripl/\$file" "\$nuclide" -o "\$nuclide.sch" 2> /dev/null; then
        "$isorates" --all-paths "\$nuclide.sch" > /dev/null 2>&1 || failed=\$((failed + 1))
    else
        failed=\$((failed + 1))
    fi
done < "$work/nuclides.txt"
echo "\$failed" > "$work/loop_failed.txt"
EOF
/usr/bin/time -f "%e %M" -o loop_time.txt bash loop.sh
read -r loop_s loop_kb < loop_time.txt

/usr/bin/time -f "%e %M" -o atlas40_time.txt "$isorates" --atlas="$ripl" --output=atlas40 --nmax=40 --jobs="$jobs" 2> /dev/null
read -r atlas40_s atlas40_kb < atlas40_time.txt
/usr/bin/time -f "%e %M" -o atlas_time.txt "$isorates" --atlas="$ripl" --output=atlas --jobs="$jobs" 2> /dev/null
read -r atlas_s atlas_kb < atlas_time.txt
/usr/bin/time -f "%e %M" -o resume_time.txt "$isorates" --atlas="$ripl" --output=atlas --jobs="$jobs" 2> /dev/null
read -r resume_s resume_kb < resume_time.txt

failed() { python3 -c 'import csv, sys
print(sum(row["status"] != "ok" for row in csv.DictReader(open(sys.argv[1]))))' "$1"; }
printf '%-58s %9s %9s %7s\n' "$count nuclides" seconds "peak MB" failed
printf '%-58s %9s %9.1f %7s\n' "loop: convert.py + isorates --all-paths, one by one" "$loop_s" \
    "$(awk -v k="$loop_kb" 'BEGIN { print k / 1024 }')" "$(cat loop_failed.txt)"
printf '%-58s %9s %9.1f %7s\n' "isorates --atlas --nmax=40 --jobs=$jobs (same schemes)" "$atlas40_s" \
    "$(awk -v k="$atlas40_kb" 'BEGIN { print k / 1024 }')" "$(failed atlas40/atlas.csv)"
printf '%-58s %9s %9.1f %7s\n' "isorates --atlas --jobs=$jobs (every level up to RIPL Nmax)" "$atlas_s" \
    "$(awk -v k="$atlas_kb" 'BEGIN { print k / 1024 }')" "$(failed atlas/atlas.csv)"
printf '%-58s %9s %9.1f %7s\n' "  the same again (every nuclide complete: skipped)" "$resume_s" \
    "$(awk -v k="$resume_kb" 'BEGIN { print k / 1024 }')" "$(failed atlas/atlas.csv)"
awk -v l="$loop_s" -v a="$atlas40_s" 'BEGIN { printf "speed-up of the atlas over the loop (same schemes): %.1fx\n", l / a }'
