#!/usr/bin/env bash
# Whole-run time and peak memory of isorates and of the same program on the plain reference
# kernel (one thread), side by side, on synthetic level schemes; checks that both write the same
# bytes (every table, report, log and the console) and times one table field's formatting.
#
#   bench/run.sh [BUILD_DIR]        (default: build-bench beside bench/)
#   BENCH_SKIP_REFERENCE="3000"      leaves out the reference run for the schemes of that size
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-bench}"
symbols="$root/element_symbols.txt"

log="$(mktemp)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DISORATES_BENCH=ON -DBUILD_TESTING=OFF &&
       cmake --build "$build" -j2 --target isorates isorates_reference format_bench; } > "$log" 2>&1; then
    cat "$log"
    exit 1
fi
rm -f "$log"
reference="$build/bench/isorates_reference"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run NAME BINARY SCHEME: prints "seconds peak_kb" of the whole process.
run() {
    local dir="$work/$1"
    mkdir -p "$dir/levels" "$dir/output/run"
    cp "$symbols" "$dir/element_symbols.txt"
    cp "$3" "$dir/levels/scheme.sch"
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$2" - scheme.sch 1.0 run > "$dir/stdout.txt") ||
        { echo "run of $2 on $3 failed" >&2; exit 1; }
    cat "$dir/time.txt"
}

mb() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }

printf '%-26s %7s %12s %10s %12s %10s %8s %s\n' "scheme (levels/long/chan)" tables \
    "isorates s" "peak MB" "reference s" "peak MB" speedup output
for shape in "40 2 1" "300 30 5" "1000 10 3" "3000 4 2"; do
    read -r levels long channels <<< "$shape"
    scheme="$work/scheme_${levels}.sch"
    python3 "$here/make_scheme.py" "$levels" "$long" "$channels" 1 > "$scheme"
    tables=$((long * channels + long * (long - 1) + 1))
    read -r fast_s fast_kb <<< "$(run "fast_$levels" "$build/isorates" "$scheme")"
    if [[ " ${BENCH_SKIP_REFERENCE:-} " == *" $levels "* ]]; then
        printf '%-26s %7d %12.2f %10.1f %12s %10s %8s %s\n' "$levels/$long/$channels" "$tables" "$fast_s" \
            "$(mb "$fast_kb")" "-" "-" "-" "-"
        continue
    fi
    read -r ref_s ref_kb <<< "$(run "ref_$levels" "$reference" "$scheme")"
    same="identical"
    diff -r "$work/fast_$levels/output" "$work/ref_$levels/output" > /dev/null || same="DIFFERENT"
    cmp -s "$work/fast_$levels/stdout.txt" "$work/ref_$levels/stdout.txt" || same="DIFFERENT"
    speedup="$(awk -v r="$ref_s" -v f="$fast_s" 'BEGIN { print r / (f < 0.01 ? 0.01 : f) }')"
    printf '%-26s %7d %12.2f %10.1f %12.2f %10.1f %7.0fx %s\n' "$levels/$long/$channels" "$tables" "$fast_s" \
        "$(mb "$fast_kb")" "$ref_s" "$(mb "$ref_kb")" "$speedup" "$same"
    [[ "$same" == identical ]] || status=1
done
"$build/bench/format_bench"
exit "${status:-0}"
