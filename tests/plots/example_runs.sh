# Sourced by the render scripts: a scratch directory removed on exit, a count of failures, and a
# fresh run directory per example scheme (the scheme and element_symbols.txt beside an output/).
#   start_work NAME            -> $work, $failures = 0
#   fail TEXT                  -> prints "FAILED: TEXT", counts it
#   example_dir SCHEME         -> $nucleus (26Al) and $dir, ready to run in
start_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1_XXXXXX")
  trap 'rm -rf "$work"' EXIT
  failures=0
}
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
example_dir() {
  nucleus=$(basename "$1" .sch)
  dir="$work/$nucleus"
  mkdir -p "$dir/output"
  cp "$root/element_symbols.txt" "$1" "$dir/"
}
