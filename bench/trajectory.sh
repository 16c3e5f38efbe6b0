#!/usr/bin/env bash
# The full rate equations along a 10,000-point explosive trajectory (examples/explosive.trajectory's
# T9 = 2 exp(-t / 0.5 s), density 1e6 (T9 / 2)^3 g/cm3, 0 to 4 s, made with the awk line of its
# header) for 26Al and 180Ta (every level of each completed network, the guide's starts), with the
# seconds of following it (all four descriptions), the CVODE steps and Jacobian evaluations of the
# full equations the run reports on standard error, and the wall-clock seconds of the whole run
# (reading the scheme, the tables, writing the files).
# Not a timed test: other work on the 2-core machine slows every figure; the load is printed.
#
#   bench/trajectory.sh [BUILD_DIR] [POINTS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build}" && pwd)"
points="${2:-10000}"
# shellcheck source=bench/scratch.sh
. "$here/scratch.sh"
mkdir output
{
  echo "# interpolation: log-linear"
  awk -v n="$points" 'BEGIN{for(k=0;k<n;k++){t=4*k/(n-1);T=2*exp(-t/0.5);printf "%.6e %.6e %.6e\n",t,T,1e6*(T/2)^3}}'
} > explosive.trajectory
printf '%-8s %-12s %8s %8s %10s %12s %8s\n' nucleus start points steps jacobians "follow s" "run s"
for case in "26Al ground" "180Ta equilibrium"; do
  set -- $case
  structure=()
  [ -f "$root/examples/$1.structure" ] && structure=("--structure=$root/examples/$1.structure")
  begin=$(date +%s.%N)
  "$isorates" "$root/examples/$1.sch" "${structure[@]}" --trajectory=explosive.trajectory \
    --trajectory-start="$2" > /dev/null 2> stderr.txt
  end=$(date +%s.%N)
  # "... (output/..._trajectory.csv; CVODE, every level: N steps, M Jacobian evaluations, S s)"
  line=$(grep -o 'CVODE, every level: [0-9]* steps, [0-9]* Jacobian evaluations, [0-9.]* s' stderr.txt)
  read -r steps jacobians seconds < <(sed -E 's/.*: ([0-9]+) steps, ([0-9]+) Jacobian evaluations, ([0-9.]+) s/\1 \2 \3/' <<< "$line")
  printf '%-8s %-12s %8s %8s %10s %12s %8.2f\n' "$1" "$2" "$points" "$steps" "$jacobians" "$seconds" \
    "$(echo "$end - $begin" | bc -l)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
