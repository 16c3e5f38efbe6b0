#!/usr/bin/env bash
# Runs the atlas on the repository's RIPL-3 blocks (tests/input/ripl: eight nuclides) and renders
# its chart, atlas.svg, to PNG with rsvg-convert, as a browser would draw it. Fails when the atlas
# does not complete, when the SVG is not well-formed XML (checked with xmllint when present), when
# rsvg-convert refuses it, or when the image is blank.
#
#   render_atlas.sh ISORATES_BINARY REPOSITORY_ROOT
#
# Exit status 77 (reported by CTest as skipped) when rsvg-convert is not installed.
set -uo pipefail

binary=$1
root=$2

if ! command -v rsvg-convert >/dev/null; then
  echo "SKIPPED: rsvg-convert is not installed, so the atlas chart cannot be rendered."
  echo "         Install it with: apt-get install librsvg2-bin   (.ci/run does this)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/isorates_atlas_render_XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/element_symbols.txt" "$work/"
if ! (cd "$work" && "$binary" --atlas="$root/tests/input/ripl" --output=atlas --nmax=20 >run.log 2>&1); then
  echo "FAILED: the atlas exited with status $?:"
  cat "$work/run.log"
  exit 1
fi
svg="$work/atlas/atlas.svg"
if command -v xmllint >/dev/null && ! xmllint --noout "$svg"; then
  echo "FAILED: atlas.svg is not well-formed XML"
  exit 1
fi
if ! rsvg-convert -o "$work/atlas.png" "$svg" 2>"$work/rsvg.log"; then
  echo "FAILED: rsvg-convert could not render atlas.svg:"
  cat "$work/rsvg.log"
  exit 1
fi
if [ ! -s "$work/atlas.png" ]; then
  echo "FAILED: rsvg-convert wrote no image"
  exit 1
fi
if command -v python3 >/dev/null; then
  python3 "$root/tests/plots/png_has_content.py" "$work/atlas.png" || { echo "FAILED: atlas.png is blank"; exit 1; }
fi
echo "atlas.svg rendered: $(stat -c %s "$work/atlas.png") bytes of PNG"
