# Sourced by the bench scripts after they have set `root` (the repository) and `build`: checks the
# binary, sets `isorates` to it, and moves into a scratch directory (`work`, with the repository's
# element_symbols.txt, removed on exit), printing the load average first.
isorates="$build/isorates"
[ -x "$isorates" ] || { echo "no $isorates: build it first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/element_symbols.txt" "$work/"
cd "$work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
