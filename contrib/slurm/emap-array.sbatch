#!/bin/bash
# emap over an archive folder as a Slurm job array, then the merge of its tables as a job that
# runs only when every array task has ended well.
#
# Submit from a login node (the script submits itself twice):
#   contrib/slurm/emap-array.sbatch ARCHIVE OUT_DIR [EMAP BATCH OPTION]...
# Environment: EMAP_TASKS (array tasks, default 4), EMAP (the emap program, default: emap on
# PATH), and any sbatch setting (SBATCH_PARTITION, SBATCH_ACCOUNT, ...).
#
# Each task runs `emap batch --recursive ... ARCHIVE`; emap takes its shard from the task's
# place in the array (SLURM_ARRAY_TASK_ID and its companions), so every task writes its own
# measurements.K-of-N.csv, maps.K-of-N.csv, failures.K-of-N.csv and shard.K-of-N.txt, and the
# pages of its recordings, into OUT_DIR. The merge job then runs `emap merge OUT_DIR`. A task
# whose recordings partly failed (exit status 1) counts as done: the failures are rows of
# failures.csv.
#SBATCH --job-name=emap-batch
#SBATCH --cpus-per-task=2
#SBATCH --output=emap-%x-%A_%a.log
set -euo pipefail

emap=${EMAP:-emap}

if [ -z "${SLURM_JOB_ID:-}" ]; then
  if [ $# -lt 2 ]; then
    echo "usage: $0 ARCHIVE OUT_DIR [EMAP BATCH OPTION]..." >&2
    exit 2
  fi
  archive=$(realpath -- "$1")
  out=$(realpath -m -- "$2")
  # The tasks run in OUT_DIR: a program named by a relative path is found from here.
  if [[ $emap == */* ]]; then emap=$(realpath -- "$emap"); fi
  shift 2
  tasks=${EMAP_TASKS:-4}
  mkdir -p -- "$out"
  array=$(sbatch --parsable --array="0-$((tasks - 1))" --chdir="$out" \
    --export="ALL,EMAP=$emap,EMAP_STEP=batch" "$0" "$archive" "$out" "$@")
  array=${array%%;*}
  merge=$(sbatch --parsable --job-name=emap-merge --dependency="afterok:$array" \
    --kill-on-invalid-dep=yes --chdir="$out" --export="ALL,EMAP=$emap,EMAP_STEP=merge" \
    "$0" "$archive" "$out")
  merge=${merge%%;*}
  echo "emap array job $array ($tasks tasks), merge job $merge"
  exit 0
fi

archive=$1
out=$2
shift 2
case "${EMAP_STEP:-batch}" in
  batch)
    status=0
    "$emap" batch --recursive --out "$out" "$@" -- "$archive" || status=$?
    # 1: some recordings failed, and their rows are in the failures table.
    [ "$status" -eq 0 ] || [ "$status" -eq 1 ]
    ;;
  merge)
    exec "$emap" merge "$out"
    ;;
  *)
    echo "emap-array: unknown EMAP_STEP '$EMAP_STEP'" >&2
    exit 2
    ;;
esac
