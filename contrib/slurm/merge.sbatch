#!/bin/bash
# After every shard: the atlas once more over the whole library without --shard. Every nuclide is
# complete (with the same options), so it runs none and writes OUT_DIR/atlas.csv and atlas.svg of
# the whole library, the same bytes as one process over the library would.
#   sbatch --dependency=afterok:ARRAY_JOB merge.sbatch RIPL_DIR OUT_DIR [isorates options]
#SBATCH --job-name=isorates-atlas-merge
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%j.out
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "merge.sbatch: sbatch --dependency=afterok:ARRAY_JOB merge.sbatch RIPL_DIR OUT_DIR [options]" >&2
  exit 2
fi
ripl=$1 out=$2
shift 2
exec "${ISORATES:-isorates}" --atlas="$ripl" --output="$out" --jobs="${SLURM_CPUS_PER_TASK:-1}" "$@"
