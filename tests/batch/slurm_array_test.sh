#!/usr/bin/env bash
# The Slurm array example on a real single-node Slurm: 40 generated recordings (one of them with
# marks out of range) through contrib/slurm/emap-array.sbatch as a 4-task array and its merge
# job; the merged tables and every page must equal a one-process `emap batch --jobs 1` run, byte
# for byte. Runs as root in a private network namespace, so that the daemons' ports and the
# node's addresses are its own; every daemon it starts is stopped by its pid on every way out.
#
# usage: slurm_array_test.sh BUILD_DIR   (BUILD_DIR holds emap and tools/make_recording)
set -euo pipefail

if [ -z "${EMAP_SLURM_TEST_NETNS:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "slurm test: must run as root" >&2; exit 1; }
  exec unshare -n env EMAP_SLURM_TEST_NETNS=1 "$0" "$@"
fi

build=$(realpath -- "${1:?usage: $0 BUILD_DIR}")
source_dir=$(realpath -- "$(dirname -- "$0")/../..")
emap=$build/emap
work=$(mktemp -d /tmp/emap-slurm-test.XXXXXX)
chmod 755 "$work"
daemons=()

say() { echo "slurm test: $*" >&2; }

stop_daemons() {
  set +e
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then
    scancel --quiet --user=root >/dev/null 2>&1
  fi
  # Newest first: slurmd, slurmctld, then munged, which the other two need while they stop.
  for ((k = ${#daemons[@]} - 1; k >= 0; k--)); do
    pid=${daemons[k]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  daemons=()
}

finish() {
  status=$?
  stop_daemons
  if [ "$status" -ne 0 ]; then
    say "FAILED (status $status); logs:"
    tail -n 20 "$work"/log/* "$work"/out/*.log 2>/dev/null >&2
  fi
  rm -rf -- "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Retries COMMAND every 0.2 s for up to SECONDS while daemon PID lives.
wait_for() {
  local seconds=$1 pid=$2 tries=$(($1 * 5))
  shift 2
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { say "daemon $pid died"; return 1; }
    ((--tries > 0)) || { say "timed out after ${seconds}s: $*"; return 1; }
    sleep 0.2
  done
}

# Loopback, and a second address on it: without it the daemons cannot resolve the node.
ip link set lo up
ip addr add 127.0.0.2/8 dev lo

mkdir -p "$work"/{etc,munge,run,state,spool,log,out,single} "$work"/archive/part{0,1}
chmod 700 "$work/munge"
mungekey -c -k "$work/munge/munge.key"
chmod 600 "$work/munge/munge.key"
munged -F --force --key-file="$work/munge/munge.key" --socket="$work/run/munge.socket" \
  --pid-file="$work/run/munged.pid" --seed-file="$work/munge/seed" \
  </dev/null >"$work/log/munged.log" 2>&1 &
daemons+=($!)
wait_for 10 "${daemons[0]}" bash -c "munge -S '$work/run/munge.socket' -n | unmunge -S '$work/run/munge.socket'"

export SLURM_CONF=$work/etc/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=emaptest
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$work/run/munge.socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=localhost NodeAddr=127.0.0.1 CPUs=2
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D </dev/null >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
wait_for 30 "${daemons[1]}" bash -c "scontrol ping | grep -q UP"
slurmd -D -N localhost </dev/null >"$work/log/slurmd.out" 2>&1 &
daemons+=($!)
wait_for 30 "${daemons[2]}" bash -c '[ "$(sinfo -h -o %T)" = idle ]'
say "slurm is up"

for k in $(seq 1 40); do
  extra=()
  ((k % 3 == 0)) && extra=(--pathological)
  "$build/tools/make_recording" --out "$work/archive/part$((k % 2))" --name "rec$k" --seed "$k" \
    --amp-code $((k % 8)) "${extra[@]}"
done
printf '  100  150  900 1000\n' >"$work/archive/part1/rec7.se"

# Submitted from the build folder with the program named relative to it, as a user of a build
# tree would: the tasks, which run in the output folder, must still find it.
submitted=$(cd "$build" && EMAP_TASKS=4 EMAP=./emap "$source_dir/contrib/slurm/emap-array.sbatch" \
  "$work/archive" "$work/out" --quiet)
say "$submitted"
read -r array merge < <(sed -n 's/^emap array job \([0-9]*\) .*merge job \([0-9]*\)$/\1 \2/p' <<<"$submitted")
[ -n "$array" ] && [ -n "$merge" ]

job_state() { scontrol -o show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u; }
finished() { [ -z "$(squeue -h -j "$array,$merge" 2>/dev/null)" ]; }
wait_for 600 "${daemons[1]}" finished
for job in "$array" "$merge"; do
  state=$(job_state "$job" | tr '\n' ' ')
  [ "$state" = "COMPLETED " ] || { say "job $job ended $state"; exit 1; }
done

"$emap" batch --quiet --jobs 1 --recursive --out "$work/single" "$work/archive" || [ $? -eq 1 ]
compared=0
while IFS= read -r -d '' file; do
  cmp -- "$work/single/$file" "$work/out/$file"
  compared=$((compared + 1))
done < <(cd "$work/single" && find . -type f -print0)
# 39 recordings with four pages each, and the three tables.
[ "$compared" -eq $((39 * 4 + 3)) ] || { say "compared $compared files"; exit 1; }
grep -q '^part1/rec7,marks outside the samples,' "$work/out/failures.csv"
say "ok: 4-task array and merge equal one process ($compared files)"
