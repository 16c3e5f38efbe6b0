#!/usr/bin/env bash
# Runs one golden case: copies its input tree to a scratch directory, runs the binary there with the
# case's arguments and standard input, and compares exit status class, standard output and the whole
# directory tree afterwards (every file's SHA-256 and size against the case's manifest). When the
# full expected tree is at hand (FULL_DIR, normally ../shared/golden), a differing file is also shown
# as a diff.
set -u
binary=$1
case_dir=$(cd "$2" && pwd)
full_dir=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$case_dir")
work=$(mktemp -d)
trap 'rm -rf "$work" "$work".*' EXIT

cp -a "$case_dir/input/." "$work/"
mapfile -t args < "$case_dir/args"
stdin_file=/dev/null
[ -f "$case_dir/stdin" ] && stdin_file="$case_dir/stdin"

(cd "$work" && "$binary" "${args[@]}" < "$stdin_file" > "$work.stdout" 2> "$work.stderr")
status=$?
fail=0

# A case whose expected results we knowingly differ from names what must hold instead.
deviation="$here/deviations/$name"
if [ -f "$deviation" ]; then
  want_status=$(sed -n 's/^status //p' "$deviation")
  [ "$status" = "$want_status" ] || { echo "exit status $status, expected $want_status (see $deviation)"; fail=1; }
  if grep -q '^stdout-prefix' "$deviation"; then
    size=$(stat -c %s "$case_dir/expected_stdout")
    cmp -s -n "$size" "$work.stdout" "$case_dir/expected_stdout" || { echo "expected standard output is not the start of ours"; fail=1; }
  fi
  # A run that now stops earlier: its standard output is the start of the expected one.
  if grep -q '^stdout-start' "$deviation"; then
    size=$(stat -c %s "$work.stdout")
    cmp -s -n "$size" "$work.stdout" "$case_dir/expected_stdout" || { echo "our standard output is not the start of the expected one"; fail=1; }
  fi
  # Each "stderr LINE" is a whole line of our standard error.
  while IFS= read -r line; do
    grep -qxF -- "$line" "$work.stderr" || { echo "standard error lacks the line: $line"; fail=1; }
  done < <(sed -n 's/^stderr //p' "$deviation")
  # The run leaves its directory as the case gave it: not a file written, changed or removed.
  if grep -q '^tree-unchanged' "$deviation"; then
    bash "$here/manifest.sh" "$case_dir/input" > "$work.input-manifest"
    bash "$here/manifest.sh" "$work" > "$work.manifest"
    if ! cmp -s "$work.manifest" "$work.input-manifest"; then
      echo "the run changed its directory (< ours, > the case's input):"
      diff "$work.manifest" "$work.input-manifest" | grep '^[<>]' | head -20
      fail=1
    fi
  fi
  [ $fail = 0 ] || { echo "--- standard error:"; head -5 "$work.stderr"; }
  exit $fail
fi

expected_status=$(tr -d '[:space:]' < "$case_dir/expected_status")
case "$expected_status" in
  0|1) [ "$status" = "$expected_status" ] || { echo "exit status $status, expected $expected_status"; fail=1; } ;;
  error) [ "$status" != 0 ] && [ "$status" != 1 ] || { echo "exit status $status, expected another non-zero status"; fail=1; } ;;
esac

if ! cmp -s "$work.stdout" "$case_dir/expected_stdout"; then
  echo "standard output differs:"; diff "$work.stdout" "$case_dir/expected_stdout" | head -20; fail=1
fi
bash "$here/manifest.sh" "$work" > "$work.manifest"
if ! cmp -s "$work.manifest" "$case_dir/expected.manifest"; then
  echo "output tree differs (files by SHA-256 and size; < ours, > expected):"
  diff "$work.manifest" "$case_dir/expected.manifest" | grep '^[<>]' | head -40
  fail=1
  if [ -n "$full_dir" ] && [ -d "$full_dir/$name/expected" ]; then
    echo "--- full comparison with $full_dir/$name/expected:"
    diff -r "$work" "$full_dir/$name/expected" | head -60
  fi
fi
if [ $fail != 0 ]; then
  echo "--- standard error:"; head -5 "$work.stderr"
fi
exit $fail
