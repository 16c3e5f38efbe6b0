#!/usr/bin/env bash
# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer: the free-format reader,
# the level scheme (through the network set-up and one temperature of the rates), the
# configuration, the RIPL-3 importer and the structure file. Each runs for FUZZ_SECONDS (default 60) from its seed
# corpus in tests/fuzz/corpus/<target> (the importer also from the RIPL-3 files in
# tests/input/ripl); any crash, leak, undefined behaviour, input slower than 10 s or
# allocation beyond 2 GiB fails the script, and the input that caused it is kept in
# build-fuzz/findings/ (printed below) to become a regression test.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
start=$SECONDS

# libFuzzer's runtime comes with clang's runtime libraries, which apt installs with clang only
# when recommended packages are installed.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  apt-get install -y -qq "libclang-rt-$version-dev"
fi

CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=
cmake --build build-fuzz -j2
echo "fuzz.sh: built in $((SECONDS - start)) s"

failed=0
for target in record_reader level_scheme config ripl_import structure; do
  seeds=("$root/tests/fuzz/corpus/$target")
  [ "$target" = ripl_import ] && seeds+=("$root/tests/input/ripl")
  work="$root/build-fuzz/work/$target"        # inputs found in this run (not kept in git)
  findings="$root/build-fuzz/findings/$target"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  echo "=== fuzz_$target for $seconds s"
  if ! (cd "$findings" && TMPDIR="$root/build-fuzz" "$root/build-fuzz/fuzz_$target" -max_total_time="$seconds" \
        -timeout=10 -artifact_prefix="$findings/" \
        -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
        "$work" "${seeds[@]}" 2> "$findings/log.txt"); then
    failed=1
    echo "fuzz_$target FAILED; its report and the input:"
    grep -v '^#' "$findings/log.txt" | tail -60
    for f in "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*; do
      [ -f "$f" ] && { echo "--- $f:"; od -c "$f" | head -40; }
    done
  else
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/log.txt" || true
  fi
done
echo "fuzz.sh: $((SECONDS - start)) s"
exit $failed
