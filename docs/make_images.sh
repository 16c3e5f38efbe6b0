#!/usr/bin/env bash
# Every image of README.md and docs/ from one command: runs the tool, renders, copies. The data each
# image is drawn from is committed beside it in docs/image_data/, so that a change in what the tool
# computes shows as a change there.
#
#   docs/make_images.sh BUILD_DIR           the images (docs/*.png) and their data, regenerated
#   docs/make_images.sh --check BUILD_DIR   regenerated in a scratch directory; exits 1 when the data
#                                           differ from what is committed (the images themselves
#                                           differ with matplotlib's version and are not compared)
#
# The figures of 26Al (README's example: --all-paths --figures), the chart of the RIPL-3 library
# in ../shared/realdata/raw (--atlas ... --figures), the measured strengths (docs/strengths_figure.py
# over src/physics/strengths.csv), the MESA export of 26Al (docs/mesa_export_26Al.gle, with GLE) and
# 26Al and 180Ta along the shipped explosive trajectory (--trajectory, docs/trajectory.md).
# Needs the interpreter the figure scripts name (numpy, matplotlib) and gle. Exit status 77
# (skipped) when one of them or the RIPL-3 library is missing.
set -uo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: docs/make_images.sh [--check] BUILD_DIR   (BUILD_DIR holds the isorates binary)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
binary=$(cd "$1" 2>/dev/null && pwd)/isorates
ripl=$root/../shared/realdata/raw
if [ ! -x "$binary" ]; then
  echo "docs/make_images.sh: no isorates binary in $1: build it first (cmake --build $1 --target isorates)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/isorates_images.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The figures of one run: the interpreter their first line names renders them.
mkdir -p "$work/26Al/output" "$work/images" "$work/data"
cp "$root/element_symbols.txt" "$root/examples/26Al.sch" "$work/26Al/"
(cd "$work/26Al" && "$binary" --all-paths --figures 26Al.sch >run.log 2>&1) || fail "isorates --all-paths --figures examples/26Al.sch: $(tail -n 3 "$work/26Al/run.log")"
python=$(head -n 1 "$work/26Al/output/Al26_rates.py" 2>/dev/null | sed 's/^#!//')
# shellcheck disable=SC2086  # "/usr/bin/env python3" is a command and its argument
if [ -z "$python" ] || ! $python -c 'import numpy, matplotlib' 2>/dev/null; then
  echo "SKIPPED: the figure scripts' interpreter ($python) has no numpy and matplotlib"
  exit 77
fi
if ! command -v gle >/dev/null; then
  echo "SKIPPED: no gle (apt-get install gle-graphics) for docs/mesa_export_26Al.png"
  exit 77
fi
if [[ "$("$binary" --trajectory=/dev/null 2>&1 || true)" == *"built without SUNDIALS"* ]]; then
  echo "SKIPPED: this isorates was built without SUNDIALS, which the trajectory page's figures need"
  exit 77
fi
if [ ! -d "$ripl" ]; then
  echo "SKIPPED: no RIPL-3 library at $ripl for docs/chart.png"
  exit 77
fi
for figure in rates half_life levels; do
  # shellcheck disable=SC2086
  (cd "$work" && $python "$work/26Al/output/Al26_$figure.py" png) || fail "Al26_$figure.py did not render"
  cp "$work/26Al/output/Al26_$figure.png" "$work/images/"
  cp "$work/26Al/output/Al26_$figure.json" "$work/data/"
done

# The chart of the library: README's command.
mkdir -p "$work/atlas"
cp "$root/element_symbols.txt" "$work/atlas/"
(cd "$work/atlas" && "$binary" --atlas="$ripl" --output=atlas --jobs=2 --figures >run.log 2>&1) || fail "isorates --atlas: $(tail -n 3 "$work/atlas/run.log")"
# shellcheck disable=SC2086
(cd "$work" && $python "$work/atlas/atlas/atlas_chart.py" png) || fail "atlas_chart.py did not render"
cp "$work/atlas/atlas/atlas_chart.png" "$work/images/chart.png"
cp "$work/atlas/atlas/atlas.csv" "$work/data/chart_atlas.csv"
cp "$work/atlas/atlas/atlas_chart.json" "$work/data/chart_atlas_chart.json"

# The measured strengths, from the table compiled into the tool (its data is that table).
# shellcheck disable=SC2086
$python "$root/docs/strengths_figure.py" "$root/src/physics/strengths.csv" "$work/images/strengths.png" ||
  fail "docs/strengths_figure.py did not render"

# The MESA export of 26Al against the 1-keV tables, as docs/mesa_export_26Al.gle's header says.
mkdir -p "$work/mesa/output"
cp "$root/element_symbols.txt" "$root/examples/26Al.sch" "$root/docs/mesa_export_26Al.gle" "$work/mesa/"
(cd "$work/mesa" && "$binary" --all-paths --export=mesa 26Al.sch >run.log 2>&1) || fail "isorates --export=mesa: $(tail -n 3 "$work/mesa/run.log")"
mesa_dir=$(dirname "$(find "$work/mesa" -name 'r_al26-1_to_al26-2.dat' | head -n 1)")
for f in r_al26-1_to_al26-2 r_al26-2_to_al26-1; do
  grep -v '^#' "$mesa_dir/$f.dat" | tail -n +2 >"$work/mesa/$f.rows"
  cp "$work/mesa/$f.rows" "$work/data/mesa_export_26Al_$f.rows"
done
cp "$work/mesa/output/"026Al_level_00*_effective_transition_allpaths.dat "$work/mesa/"
(cd "$work/mesa" && gle -d png -r 120 mesa_export_26Al.gle >gle.log 2>&1) || fail "gle: $(tail -n 3 "$work/mesa/gle.log")"
cp "$work/mesa/mesa_export_26Al.png" "$work/images/"

# The trajectory page's examples: 26Al from the ground state and 180Ta from equilibrium along the
# shipped explosive trajectory, drawn by the scripts the runs write (their data: the two CSVs).
for case in "26Al 026Al ground" "180Ta 180Ta equilibrium"; do
  set -- $case
  mkdir -p "$work/trajectory_$1/output"
  cp "$root/element_symbols.txt" "$root/examples/$1.sch" "$root/examples/explosive.trajectory" "$work/trajectory_$1/"
  (cd "$work/trajectory_$1" && "$binary" "$1.sch" --trajectory=explosive.trajectory --trajectory-start="$3" >run.log 2>&1) ||
    fail "isorates $1.sch --trajectory: $(tail -n 3 "$work/trajectory_$1/run.log")"
  # shellcheck disable=SC2086
  (cd "$work" && $python "$work/trajectory_$1/output/$2_trajectory.py") || fail "$2_trajectory.py did not render"
  cp "$work/trajectory_$1/output/$2_trajectory.png" "$work/images/trajectory_$1.png"
  cp "$work/trajectory_$1/output/$2_trajectory.csv" "$work/data/trajectory_$1.csv"
  cp "$work/trajectory_$1/output/$2_freezeout.csv" "$work/data/trajectory_$1_freezeout.csv"
done

if [ $check -eq 1 ]; then
  # The footers name the commit the binary was built from ("isorates 1.0.0 (commit 77c1ee5bf02c)"),
  # which every commit changes: the data are compared without it.
  without_commit() { sed -E 's/ \(commit [^)]*\)//g' "$1"; }
  for file in "$work"/data/*; do
    name=$(basename "$file")
    if ! cmp -s <(without_commit "$file") <(without_commit "$root/docs/image_data/$name"); then
      fail "docs/image_data/$name differs from what the tool now gives; run docs/make_images.sh BUILD_DIR and commit the images and their data"
      diff <(without_commit "$root/docs/image_data/$name") <(without_commit "$file") 2>&1 | head -n 6 | sed 's/^/    /'
    fi
  done
  for file in "$root"/docs/image_data/*; do
    [ -e "$work/data/$(basename "$file")" ] || fail "docs/image_data/$(basename "$file") is drawn into no image any more: remove it"
  done
  for file in "$work"/images/*.png; do
    # shellcheck disable=SC2086
    $python "$root/tests/plots/png_has_content.py" "$file" || fail "$(basename "$file") is blank"
  done
elif [ $failures -eq 0 ]; then
  rm -rf "$root/docs/image_data"
  mkdir -p "$root/docs/image_data"
  cp "$work"/data/* "$root/docs/image_data/"
  cp "$work"/images/*.png "$root/docs/"
  echo "docs/: $(cd "$work/images" && echo *.png); docs/image_data/: $(cd "$work/data" && echo *)"
fi
if [ $failures -gt 0 ]; then
  echo "$failures image check(s) failed"
  exit 1
fi
if [ $check -eq 1 ]; then
  echo "every image of README.md and docs/ rendered; the data they are drawn from match docs/image_data/"
else
  echo "every image of README.md and docs/ regenerated"
fi
