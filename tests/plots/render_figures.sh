#!/usr/bin/env bash
# Renders every figure script isorates --figures writes, for every level scheme of examples/ (run
# with --all-paths and --slowest-mode, so the half-life figure draws the N-state curve; 26Al also
# with --uncertainty, so its kT figures shade the Monte Carlo bands), with Debian's python3 and its
# matplotlib. Fails when a run does not complete,
# when a script exits non-zero or says anything on standard error (warnings are errors: -W error),
# or when an image is missing or blank. PNG only, except for one nucleus whose PDFs are made too.
#
#   render_figures.sh ISORATES_BINARY REPOSITORY_ROOT [KEEP_DIR]
#
# With KEEP_DIR the output directories are kept there. Exit status 77 (skipped) when no python3
# with matplotlib and numpy is found.
set -uo pipefail

binary=$1
root=$2
keep=${3:-}

python=""
for candidate in /usr/bin/python3 python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import matplotlib, numpy' 2>/dev/null; then
    python=$(command -v "$candidate")
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIPPED: no python3 with matplotlib and numpy (tried /usr/bin/python3, then python3 on PATH)."
  echo "         Install them with: apt-get install python3-matplotlib python3-numpy   (.ci/run does this)"
  exit 77
fi

# Warnings are errors, except those pyparsing (a dependency of matplotlib) raises about matplotlib's
# own grammar with the pyparsing Debian ships: they are no fault of a figure.
render() { (cd "$1" && "$python" -W error -W "ignore::UserWarning:pyparsing" "$2" "${@:3}"); }

. "$root/tests/plots/example_runs.sh"
start_work isorates_figures

for scheme in "$root"/examples/*.sch; do
  example_dir "$scheme"
  bands=()
  [ "$nucleus" = 26Al ] && bands=(--uncertainty=20 --seed=3)
  (cd "$dir" && "$binary" --all-paths --slowest-mode --figures "${bands[@]}" "$nucleus.sch" >run.log 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    fail "$nucleus: isorates exited with status $status (log: $(tail -n 3 "$dir/run.log" | tr '\n' ' '))"
    continue
  fi
  scripts=("$dir"/output/*.py)
  if [ ${#scripts[@]} -ne 3 ]; then
    fail "$nucleus: expected three figure scripts in output/, found ${#scripts[@]}"
    continue
  fi
  formats=(png)
  [ "$nucleus" = 26Al ] && formats=(png pdf)
  if [ ${#bands[@]} -gt 0 ]; then
    for name in Al26_rates Al26_half_life; do
      grep -q '"band": {' "$dir/output/$name.json" ||
        fail "$nucleus: $name.json holds no uncertainty band although the run has --uncertainty"
    done
  fi
  for script in "${scripts[@]}"; do
    name=$(basename "$script" .py)
    render "$dir/output" "$name.py" "${formats[@]}" >"$dir/$name.out" 2>"$dir/$name.err"
    status=$?
    if [ $status -ne 0 ] || [ -s "$dir/$name.err" ]; then
      fail "$nucleus: $name.py exited with status $status or wrote to standard error:"
      sed 's/^/    /' "$dir/$name.err" | tail -n 15
      continue
    fi
    "$python" "$root/tests/plots/png_has_content.py" "$dir/output/$name.png" || fail "$nucleus: $name.png is blank or unreadable"
    if [ "$nucleus" = 26Al ] && ! head -c 5 "$dir/output/$name.pdf" 2>/dev/null | grep -q '%PDF-'; then
      fail "$nucleus: $name.py wrote no PDF"
    fi
  done
  if [ -n "$keep" ]; then
    mkdir -p "$keep/$nucleus"
    cp "$dir"/output/*.py "$dir"/output/*.json "$dir"/output/*.png "$keep/$nucleus/"
  fi
done

if [ $failures -gt 0 ]; then
  echo "$failures figure check(s) failed"
  exit 1
fi
echo "every figure script of the examples rendered"
