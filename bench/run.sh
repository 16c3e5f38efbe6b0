#!/usr/bin/env bash
# Whole-run time and peak memory of isorates and of the same program on the plain reference
# kernel (one thread), side by side, on synthetic level schemes; checks that both write the same
# bytes (every table, report, log and the console) and times one table field's formatting. Then
# the same runs with --all-paths next to the runs without it: their time and memory ratios, and
# a check that the specified files and the console are the same bytes with and without it. Then
# the Monte Carlo uncertainty of 26Al (--all-paths --uncertainty=1000): time and peak memory; and
# the cost of the sensitivities of one temperature against its rates.
#
#   bench/run.sh [BUILD_DIR]        (default: build-bench beside bench/)
#   BENCH_SKIP_REFERENCE="3000"      leaves out the reference run for the schemes of that size
#   BENCH_ALL_PATHS="40 300 1000"    the scheme sizes with all-paths rows (default as shown)
#   BENCH_ROUNDS=3                   pairs of runs (without, with --all-paths) per all-paths row
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-bench}"
symbols="$root/element_symbols.txt"

log="$(mktemp)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DISORATES_BENCH=ON -DBUILD_TESTING=OFF &&
       cmake --build "$build" -j2 --target isorates isorates_reference format_bench sensitivity_bench; } > "$log" 2>&1; then
    cat "$log"
    exit 1
fi
rm -f "$log"
reference="$build/bench/isorates_reference"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run NAME BINARY SCHEME [OPTION...]: prints "seconds peak_kb cpu_seconds" of the whole process.
run() {
    local dir="$work/$1" binary="$2" scheme="$3"
    shift 3
    mkdir -p "$dir/levels" "$dir/output/run"
    cp "$symbols" "$dir/element_symbols.txt"
    cp "$scheme" "$dir/levels/scheme.sch"
    # The warnings about the synthetic scheme go to a file: they are the same for every run.
    (cd "$dir" && /usr/bin/time -f "%e %M %U %S" -o "$dir/time.txt" "$binary" "$@" - scheme.sch 1.0 run \
        > "$dir/stdout.txt" 2> "$dir/stderr.txt") ||
        { cat "$dir/stderr.txt" >&2; echo "run of $binary on $scheme failed" >&2; exit 1; }
    awk '{ print $1, $2, $3 + $4 }' "$dir/time.txt"
}

mb() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }

printf '%-26s %7s %12s %10s %12s %10s %8s %s\n' "scheme (levels/long/chan)" tables \
    "isorates s" "peak MB" "reference s" "peak MB" speedup output
for shape in "40 2 1" "300 30 5" "1000 10 3" "3000 4 2"; do
    read -r levels long channels <<< "$shape"
    scheme="$work/scheme_${levels}.sch"
    python3 "$here/make_scheme.py" "$levels" "$long" "$channels" 1 > "$scheme"
    tables=$((long * channels + long * (long - 1) + 1))
    read -r fast_s fast_kb _ <<< "$(run "fast_$levels" "$build/isorates" "$scheme")"
    if [[ " ${BENCH_SKIP_REFERENCE:-} " == *" $levels "* ]]; then
        printf '%-26s %7d %12.2f %10.1f %12s %10s %8s %s\n' "$levels/$long/$channels" "$tables" "$fast_s" \
            "$(mb "$fast_kb")" "-" "-" "-" "-"
        continue
    fi
    read -r ref_s ref_kb _ <<< "$(run "ref_$levels" "$reference" "$scheme")"
    same="identical"
    diff -r "$work/fast_$levels/output" "$work/ref_$levels/output" > /dev/null || same="DIFFERENT"
    cmp -s "$work/fast_$levels/stdout.txt" "$work/ref_$levels/stdout.txt" || same="DIFFERENT"
    speedup="$(awk -v r="$ref_s" -v f="$fast_s" 'BEGIN { print r / (f < 0.01 ? 0.01 : f) }')"
    printf '%-26s %7d %12.2f %10.1f %12.2f %10.1f %7.0fx %s\n' "$levels/$long/$channels" "$tables" "$fast_s" \
        "$(mb "$fast_kb")" "$ref_s" "$(mb "$ref_kb")" "$speedup" "$same"
    [[ "$same" == identical ]] || status=1
done

# All paths: each scheme run without and with --all-paths, one right after the other, in
# BENCH_ROUNDS such pairs; the row shows the medians, and the time and memory ratios are the
# medians of the ratios within each pair. Wall time is what the targets are about; processor time
# (both cores together) shows how much of a difference in wall time comes from other work on the
# machine, and the spread of the pairs' time ratios is printed beside the median.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rounds="${BENCH_ROUNDS:-3}"
echo
printf '%-26s %10s %8s %9s %12s %8s %9s %8s %8s %s\n' "scheme (levels/long/chan)" "two-step s" "cpu s" \
    "peak MB" "all-paths s" "cpu s" "peak MB" "time" "memory" "specified files; time ratio of each pair"
for shape in "40 2 1" "300 30 5" "1000 10 3" "3000 4 2"; do
    read -r levels long channels <<< "$shape"
    [[ " ${BENCH_ALL_PATHS:-40 300 1000} " == *" $levels "* ]] || continue
    scheme="$work/scheme_${levels}.sch"
    [[ -f "$scheme" ]] || python3 "$here/make_scheme.py" "$levels" "$long" "$channels" 1 > "$scheme"
    plain_s_all="" plain_kb_all="" plain_cpu_all="" all_s_all="" all_kb_all="" all_cpu_all="" time_ratios="" memory_ratios=""
    same="identical"
    for ((round = 1; round <= rounds; round++)); do
        read -r plain_s plain_kb plain_cpu <<< "$(run "plain_$levels" "$build/isorates" "$scheme")"
        read -r all_s all_kb all_cpu <<< "$(run "all_$levels" "$build/isorates" "$scheme" --all-paths)"
        plain_s_all+=" $plain_s" plain_kb_all+=" $plain_kb" plain_cpu_all+=" $plain_cpu"
        all_s_all+=" $all_s" all_kb_all+=" $all_kb" all_cpu_all+=" $all_cpu"
        time_ratios+=" $(awk -v a="$all_s" -v p="$plain_s" 'BEGIN { printf "%.2f", a / (p < 0.01 ? 0.01 : p) }')"
        memory_ratios+=" $(awk -v a="$all_kb" -v p="$plain_kb" 'BEGIN { print a / p }')"
        # The specified files and the console lines they share must not change with the option.
        for f in "$work/plain_$levels/output/run/"*; do
            cmp -s "$f" "$work/all_$levels/output/run/$(basename "$f")" || same="DIFFERENT"
        done
        grep -v -e '_allpaths.dat' -e 'Gle file compare: ' "$work/all_$levels/stdout.txt" |
            cmp -s - "$work/plain_$levels/stdout.txt" || same="DIFFERENT"
        rm -rf "$work/plain_$levels" "$work/all_$levels"
    done
    printf '%-26s %10.2f %8.2f %9.1f %12.2f %8.2f %9.1f %7.2fx %7.2fx %s;%s\n' "$levels/$long/$channels" \
        "$(median <<< "$plain_s_all")" "$(median <<< "$plain_cpu_all")" "$(mb "$(median <<< "$plain_kb_all")")" \
        "$(median <<< "$all_s_all")" "$(median <<< "$all_cpu_all")" "$(mb "$(median <<< "$all_kb_all")")" \
        "$(median <<< "$time_ratios")" "$(median <<< "$memory_ratios")" "$same" "$time_ratios"
    [[ "$same" == identical ]] || status=1
done

# Monte Carlo uncertainty: 26Al with --all-paths, without and with --uncertainty=1000 (every rate's
# percentiles at the 1000 temperatures); target: under 10 s on two cores, peak memory within 2x.
echo
printf '%-26s %10s %9s %14s %9s %8s\n' "Monte Carlo" "plain s" "peak MB" "N = 1000 s" "peak MB" "memory"
read -r mc_plain_s mc_plain_kb _ <<< "$(run mc_plain "$build/isorates" "$root/examples/26Al.sch" --all-paths)"
read -r mc_s mc_kb _ <<< "$(run mc_1000 "$build/isorates" "$root/examples/26Al.sch" --all-paths --uncertainty=1000)"
printf '%-26s %10.2f %9.1f %14.2f %9.1f %7.2fx\n' "26Al --all-paths" "$mc_plain_s" "$(mb "$mc_plain_kb")" "$mc_s" \
    "$(mb "$mc_kb")" "$(awk -v a="$mc_kb" -v p="$mc_plain_kb" 'BEGIN { print a / p }')"

echo
"$build/bench/format_bench"

# Sensitivities (--sensitivity) of one temperature against the rates of that temperature, all
# paths, on the 300/30/5 scheme: every rate's elasticities to every link, and one rate's (the
# solves of the temperature plus one rate).
echo
scheme="$work/scheme_300.sch"
[[ -f "$scheme" ]] || python3 "$here/make_scheme.py" 300 30 5 1 > "$scheme"
"$build/bench/sensitivity_bench" "$scheme" 10 30 86
exit "${status:-0}"
