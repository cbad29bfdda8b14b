#!/bin/bash
# One ostrevan-scan split into parts, one task of a Slurm job array per part. Every node reads the same image
# (shared storage) and writes its part's file into a shared folder:
#
#   jobid=$(sbatch --parsable --array=1-64 ostrevan-scan-parts.sbatch IMAGE PARTS_DIR [--deep] [--keyword WORD])
#   sbatch --dependency=afterok:$jobid --wrap "ostrevan-scan merge --json PARTS_DIR/part.* > scan.json"
#
# Task K walks part K; the array's size is the number of parts, unless OSTREVAN_PARTS says it (to walk again a
# part that failed: OSTREVAN_PARTS=64 sbatch --array=17 ...). A part's file appears under its final name only
# once the part has finished, and merge refuses a set with a part missing or unfinished. OSTREVAN_SCAN names the
# program when it is not on the PATH of the nodes.
#SBATCH --job-name=ostrevan-scan
#SBATCH --cpus-per-task=1
#SBATCH --mem=200M
#SBATCH --output=ostrevan-scan-%A_%a.log
set -euo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=1-N $0 IMAGE PARTS_DIR [ostrevan-scan options]" >&2
    exit 2
fi
image=$1
parts_dir=$2
shift 2
part=$SLURM_ARRAY_TASK_ID
count=${OSTREVAN_PARTS:-${SLURM_ARRAY_TASK_COUNT:?run as a job array: sbatch --array=1-N}}
scan=${OSTREVAN_SCAN:-ostrevan-scan}

mkdir -p "$parts_dir"
"$scan" --part "$part/$count" "$@" "$image" > "$parts_dir/part.$part.partial"
mv -f "$parts_dir/part.$part.partial" "$parts_dir/part.$part"
