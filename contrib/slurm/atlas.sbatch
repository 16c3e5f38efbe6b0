#!/bin/bash
# One shard of the atlas: array task K of 1..N runs every N-th nuclide of RIPL_DIR from the K-th
# into OUT_DIR, on the cores Slurm gave it. Submitted by `submit` (or by hand):
#   sbatch --array=1-N --cpus-per-task=C atlas.sbatch RIPL_DIR OUT_DIR [isorates options]
# A task that is preempted, requeued, cancelled and resubmitted starts its shard again: nuclides
# completed before (same options) are skipped, an interrupted one is run anew.
#SBATCH --job-name=isorates-atlas
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail
if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "atlas.sbatch: submit as an array, sbatch --array=1-N atlas.sbatch RIPL_DIR OUT_DIR [options]" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ]; then
  echo "atlas.sbatch: the array must start at 1 (--array=1-N), not at ${SLURM_ARRAY_TASK_MIN}" >&2
  exit 2
fi
ripl=$1 out=$2
shift 2
# exec: the signals of scancel and of preemption reach isorates itself, which removes what it had
# begun and keeps every nuclide it completed.
exec "${ISORATES:-isorates}" --atlas="$ripl" --output="$out" \
  --shard="${SLURM_ARRAY_TASK_ID}/${SLURM_ARRAY_TASK_MAX}" --jobs="${SLURM_CPUS_PER_TASK:-1}" "$@"
