#!/usr/bin/env bash
# The atlas against a plain loop, side by side, on a RIPL-3 level library:
#   loop:  for each nuclide the atlas selects, convert it with the Python converter (convert.py,
#          its default of at most 40 levels) and run `isorates --all-paths` on it into its own
#          output directory, one after the other;
#   atlas: `isorates --atlas --nmax=40` (the same schemes, both methods) on JOBS jobs;
# and, for information, the atlas with its default of every level up to RIPL's completeness limit,
# and that again with every nuclide complete (all skipped). Prints wall-clock seconds and peak
# memory of each, and the load average (other work on the machine slows every figure).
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
# shellcheck source=bench/scratch.sh
. "$here/scratch.sh"

# The nuclides the atlas selects (its own list, so that both sides do the same nuclides).
"$isorates" --atlas="$ripl" --output=list --nmax=1 --jobs="$jobs" 2> /dev/null
python3 -c 'import csv, sys
for row in csv.DictReader(open(sys.argv[1])): print(row["ripl_file"], row["nuclide"])' list/atlas.csv > nuclides.txt
count=$(wc -l < nuclides.txt)

# The plain loop: one Python conversion and one run per nuclide, each into its own output
# directory (command-line mode: levels/NUCLIDE.sch into output/NUCLIDE/).
mkdir -p loop/levels loop/output
cp "$root/element_symbols.txt" loop/
cat > loop.sh << LOOP
cd "$work/loop"
: > "$work/loop_failed.txt"
while read -r file nuclide; do
    if python3 "$convert" "$ripl/\$file" "\$nuclide" -o "levels/\$nuclide.sch" 2> /dev/null; then
        mkdir -p "output/\$nuclide"
        "$isorates" --all-paths - "\$nuclide.sch" 1 "\$nuclide" > /dev/null 2>&1 ||
            echo "\$nuclide (run)" >> "$work/loop_failed.txt"
    else
        echo "\$nuclide (conversion)" >> "$work/loop_failed.txt"
    fi
done < "$work/nuclides.txt"
LOOP
/usr/bin/time -f "%e %M %U %S" -o loop_time.txt bash loop.sh
read -r loop_s loop_kb loop_user loop_sys < loop_time.txt

/usr/bin/time -f "%e %M %U %S" -o atlas40_time.txt "$isorates" --atlas="$ripl" --output=atlas40 --nmax=40 --jobs="$jobs" 2> /dev/null
read -r atlas40_s atlas40_kb atlas40_user atlas40_sys < atlas40_time.txt
/usr/bin/time -f "%e %M %U %S" -o atlas_time.txt "$isorates" --atlas="$ripl" --output=atlas --jobs="$jobs" 2> /dev/null
read -r atlas_s atlas_kb atlas_user atlas_sys < atlas_time.txt
/usr/bin/time -f "%e %M %U %S" -o resume_time.txt "$isorates" --atlas="$ripl" --output=atlas --jobs="$jobs" 2> /dev/null
read -r resume_s resume_kb resume_user resume_sys < resume_time.txt

failed() { python3 -c 'import csv, sys
print(sum(row["status"] != "ok" for row in csv.DictReader(open(sys.argv[1]))))' "$1"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
cpu() { awk -v u="$1" -v s="$2" 'BEGIN { printf "%.2f", u + s }'; }
printf '%-60s %9s %9s %9s %7s\n' "$count nuclides" seconds "CPU s" "peak MB" failed
printf '%-60s %9s %9s %9s %7s\n' "loop: convert.py + isorates --all-paths, one by one" "$loop_s" \
    "$(cpu "$loop_user" "$loop_sys")" "$(mb "$loop_kb")" \
    "$(wc -l < loop_failed.txt)"
printf '%-60s %9s %9s %9s %7s\n' "isorates --atlas --nmax=40 --jobs=$jobs (the same schemes)" "$atlas40_s" \
    "$(cpu "$atlas40_user" "$atlas40_sys")" "$(mb "$atlas40_kb")" "$(failed atlas40/atlas.csv)"
printf '%-60s %9s %9s %9s %7s\n' "isorates --atlas --jobs=$jobs (every level up to RIPL Nmax)" "$atlas_s" \
    "$(cpu "$atlas_user" "$atlas_sys")" "$(mb "$atlas_kb")" "$(failed atlas/atlas.csv)"
printf '%-60s %9s %9s %9s %7s\n' "  the same again (every nuclide complete: skipped)" "$resume_s" \
    "$(cpu "$resume_user" "$resume_sys")" "$(mb "$resume_kb")" \
    "$(failed atlas/atlas.csv)"
awk -v l="$loop_s" -v a="$atlas40_s" -v lu="$loop_user" -v ls="$loop_sys" -v au="$atlas40_user" -v as="$atlas40_sys" \
    'BEGIN { printf "atlas over the loop (same schemes): %.1fx faster in wall-clock time, %.1fx less CPU time\n", l / a, (lu + ls) / (au + as) }'
echo "failed in the loop: $(tr '\n' ' ' < loop_failed.txt)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
