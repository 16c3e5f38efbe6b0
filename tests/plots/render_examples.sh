#!/usr/bin/env bash
# Runs every level scheme of examples/ in scheme-file mode, each in a fresh directory, and renders
# every GLE plot script of each run with `gle -d png`. Fails when a run does not complete, when
# GLE reports an error (it exits 0 and writes nothing when Ghostscript is missing, so its output
# is searched too), or when an image is missing or blank.
#
#   render_examples.sh ISORATES_BINARY REPOSITORY_ROOT [KEEP_DIR]
#
# With KEEP_DIR the output directories are kept there (one per nucleus) instead of being removed.
# Exit status 77 (reported by CTest as skipped) when gle is not installed.
set -uo pipefail

binary=$1
root=$2
keep=${3:-}

if ! command -v gle >/dev/null; then
  echo "SKIPPED: gle is not installed, so the plot scripts cannot be rendered."
  echo "         Install it with: apt-get install gle-graphics ghostscript   (.ci/run does this)"
  exit 77
fi
if ! command -v gs >/dev/null; then
  echo "FAILED: gle is installed but Ghostscript (gs) is not; gle needs it to write PNG images."
  echo "        Install it with: apt-get install ghostscript"
  exit 1
fi

. "$root/tests/plots/example_runs.sh"
start_work isorates_render

for scheme in "$root"/examples/*.sch; do
  example_dir "$scheme"
  if ! (cd "$dir" && "$binary" "$nucleus.sch" >run.log 2>&1); then
    fail "$nucleus: isorates exited with status $? (log: $(tail -n 3 "$dir/run.log" | tr '\n' ' '))"
    continue
  fi
  scripts=("$dir"/output/*.gle)
  if [ ! -e "${scripts[0]}" ] || [ ${#scripts[@]} -lt 2 ]; then
    fail "$nucleus: expected the two plot scripts in output/, found ${#scripts[@]}"
    continue
  fi
  # A nucleus without decay channel (178Hf: stable ground state, an isomer that decays by gammas)
  # has no decay rate to plot: its beta script keeps the empty axis range the specified script
  # starts from, which GLE refuses. Not drawn; the other script is.
  channels=$(sed -n '2{s/^[[:space:]]*\([0-9]*\).*/\1/p}' "$scheme")
  for script in "${scripts[@]}"; do
    name=$(basename "$script" .gle)
    if [ "$channels" = 0 ] && [[ "$name" == *_beta ]]; then
      echo "$nucleus: no decay channel, $name.gle not drawn"
      continue
    fi
    image="$dir/output/$name.png"
    rm -f "$image"
    (cd "$dir/output" && gle -d png "$name.gle") >"$dir/$name.gle.log" 2>&1
    status=$?
    if [ $status -ne 0 ] || grep -qE '^>>|[Ee]rror' "$dir/$name.gle.log"; then
      fail "$nucleus: gle reported a problem with $name.gle (exit status $status):"
      sed 's/^/    /' "$dir/$name.gle.log"
    elif [ ! -s "$image" ]; then
      fail "$nucleus: gle wrote no image for $name.gle"
    elif command -v python3 >/dev/null; then
      python3 "$root/tests/plots/png_has_content.py" "$image" || fail "$nucleus: $name.png is blank or unreadable"
    elif [ "$(stat -c %s "$image")" -lt 4000 ]; then
      fail "$nucleus: $name.png has only $(stat -c %s "$image") bytes (python3 missing for a closer look)"
    fi
  done
  if [ -n "$keep" ]; then
    mkdir -p "$keep/$nucleus"
    cp "$dir"/output/* "$keep/$nucleus/"
  fi
done

if [ $failures -gt 0 ]; then
  echo "$failures rendering check(s) failed"
  exit 1
fi
echo "all plot scripts of the examples rendered"
