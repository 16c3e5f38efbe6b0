#!/usr/bin/env bash
# The atlas on a real Slurm: MUNGE and a one-node Slurm (slurmctld, slurmd) from Debian, started
# here with a configuration of their own; contrib/slurm/submit sends the atlas over the RIPL files
# the tests carry as an array of shards and a dependent merge; the merged atlas.csv and atlas.svg
# must be the bytes of one process over the same files. Then one array task is cancelled in the
# middle of its shard, the whole submission is sent again into the same directory, and the result
# must again be those bytes. Every daemon started here is stopped on the way out, whatever happens.
# Skips (status 0, one line saying why) only where this machine cannot run the daemons.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$SECONDS
bin=$root/build/isorates
limit=${SLURM_CHECK_SECONDS:-240}  # the longest wait for one submission

skip() { echo "slurm.sh: skipped: $*"; exit 0; }
[ "$(id -u)" = 0 ] || skip "needs root to start munged, slurmctld and slurmd"
[ -x "$bin" ] || { echo "slurm.sh: $bin is missing: build the tool first (README's test command)" >&2; exit 1; }
if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null || ! command -v munged >/dev/null ||
   ! command -v sbatch >/dev/null; then
  command -v apt-get >/dev/null || skip "no apt-get to install slurmctld, slurmd and munge"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq munge slurmctld slurmd slurm-client >/dev/null
fi

tmp=$(mktemp -d /tmp/isorates-slurm.XXXXXX)
chmod 755 "$tmp"
pids=()
cleanup() {
  set +e
  for pidfile in "${pids[@]}"; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  sleep 1
  for pidfile in "${pids[@]}"; do
    [ -f "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# MUNGE with a key and socket of its own, so that a munged already on the machine is left alone.
# The key and state private to the munge user; the socket in a directory every client can enter.
mkdir -p "$tmp/munge" "$tmp/munge-socket"
dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chown -R munge:munge "$tmp/munge" "$tmp/munge-socket"
chmod 700 "$tmp/munge"
chmod 755 "$tmp/munge-socket"
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/munge-socket/munge.socket
pids+=("$tmp/munge/munged.pid")
runuser -u munge -- munged --key-file="$tmp/munge/munge.key" --socket="$socket" --pid-file="$tmp/munge/munged.pid" \
  --log-file="$tmp/munge/munged.log" --seed-file="$tmp/munge/munged.seed" ||
  skip "munged does not start here: $(tail -2 "$tmp/munge/munged.log" 2>/dev/null)"

# One node, this machine, with its cores; ports of its own.
node=$(hostname -s)
mkdir -p "$tmp/state" "$tmp/spool" "$tmp/log"
export SLURM_CONF=$tmp/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=isorates-ci
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=600
KillWait=5
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
SlurmctldPort=${SLURM_CHECK_PORT:-16817}
SlurmdPort=$(( ${SLURM_CHECK_PORT:-16817} + 1 ))
NodeName=$node CPUs=$(nproc) State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
pids+=("$tmp/slurmctld.pid" "$tmp/slurmd.pid")
slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start here: $(tail -3 "$tmp/log/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" || skip "slurmd does not start here: $(tail -3 "$tmp/log/slurmd.log" 2>/dev/null)"
for _ in $(seq 60); do
  sinfo -h -o %T 2>/dev/null | grep -q idle && break
  sleep 0.5
done
sinfo -h -o %T 2>/dev/null | grep -q idle ||
  skip "the node does not come up: $(tail -3 "$tmp/log/slurmd.log" "$tmp/log/slurmctld.log" 2>/dev/null)"
echo "slurm.sh: Slurm $(sinfo -V | cut -d' ' -f2) up on $node with $(nproc) cores in $((SECONDS - start)) s"

# The state of a job that has ended (COMPLETED, FAILED, CANCELLED, ...), waiting at most $limit s.
wait_for_job() {
  local job=$1 state
  for _ in $(seq $((limit * 4))); do
    state=$(scontrol show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u | tr '\n' ' ')
    case $state in
      *PENDING*|*RUNNING*|*CONFIGURING*|*COMPLETING*|*REQUEUED*|*SUSPENDED*|'') sleep 0.25 ;;
      *) echo "$state"; return 0 ;;
    esac
  done
  echo "slurm.sh: job $job still not ended after $limit s" >&2
  scontrol show job "$job" >&2 || true
  return 1
}
job_ids() { sed -n 's/^array job \([0-9]*\) .*, merge job \([0-9]*\):.*/\1 \2/p'; }
fail() {
  echo "slurm.sh: FAILED: $*" >&2
  tail -20 "$tmp/log/slurmctld.log" "$tmp/log/slurmd.log" >&2 || true
  cat "$work"/slurm-*.out >&2 2>/dev/null || true
  exit 1
}

work=$tmp/work
mkdir -p "$work"
cp element_symbols.txt "$work/"
cd "$work"
ripl=$root/tests/input/ripl
shards=4
# Options pass through to every shard and to the merge: those that change results (the merge
# must find every nuclide complete with them; a few uncertainty samples among them, whose bands
# must not depend on which shard drew them), and the exports, which every shard adds to one
# network directory, taking turns at its lock.
options=(--min-half-life=1 --estimates=lowest-multipole --uncertainty=20 --seed=5 --export=csv,winnet)

# The reference: one process over the same files.
t0=$SECONDS
"$bin" --atlas="$ripl" --output=one "${options[@]}" --jobs="$(nproc)" 2>/dev/null
one_process=$((SECONDS - t0))
grep -q ',therm_kT_all_paths_p50,' one/atlas.csv || fail "the one-process atlas has no band of the thermalization temperature"

# 1. The array and its merge.
t0=$SECONDS
read -r array merge < <("$root/contrib/slurm/submit" --shards=$shards --cpus=1 --isorates="$bin" "$ripl" array \
  "${options[@]}" | tee /dev/stderr | job_ids)
merged=$(wait_for_job "$merge")
array_seconds=$((SECONDS - t0))
[ "$merged" = "COMPLETED " ] || fail "the merge job ended $merged"
cmp one/atlas.csv array/atlas.csv || fail "the merged atlas.csv differs from the one-process atlas"
cmp one/atlas.svg array/atlas.svg || fail "the merged atlas.svg differs from the one-process atlas"
# The network directory holds every nuclide, whichever shard wrote it: the same CSV export of
# each as one process writes (the files are compared, not their listing: a missing one fails) (the shared WinNet set depends on the order the shards finished).
exported=0
for table in one/network/*_effective_rates.csv; do
  # (but for the line naming the input scheme, which lies in each atlas's own directory)
  cmp <(grep -v '^# input scheme: ' "$table") <(grep -v '^# input scheme: ' "array/network/${table##*/}") ||
    fail "the shards' export ${table##*/} differs from one process's"
  exported=$((exported + 1))
done
[ "$exported" -gt 0 ] || fail "the one-process atlas exported nothing into one/network"
[ -s array/network/winnet_tabulated_rates.dat ] || fail "the shards wrote no WinNet set"
echo "slurm.sh: array of $shards shards and merge: $array_seconds s; one process: $one_process s; atlas.csv and $exported exports equal"

# 2. Task 1 is stopped once a nuclide of the directory is complete, and cancelled there: its shard
# is cut in the middle. The merge, which waits for every task to succeed, is then never run.
cat > "$tmp/pausing-isorates" <<WRAP
#!/bin/bash
if [ "\${SLURM_ARRAY_TASK_ID:-}" = 1 ] && [ ! -e "$tmp/paused" ]; then
  "$bin" "\$@" &
  pid=\$!
  for _ in \$(seq 400); do
    compgen -G "$work/cancelled/*/atlas_row.txt" >/dev/null && break
    kill -0 \$pid 2>/dev/null || break
    sleep 0.01
  done
  kill -STOP \$pid
  touch "$tmp/paused"
  wait \$pid
  exit \$?
fi
exec "$bin" "\$@"
WRAP
chmod +x "$tmp/pausing-isorates"
read -r array merge < <("$root/contrib/slurm/submit" --shards=$shards --cpus=1 --isorates="$tmp/pausing-isorates" \
  "$ripl" cancelled "${options[@]}" | tee /dev/stderr | job_ids)
for _ in $(seq $((limit * 10))); do
  [ -e "$tmp/paused" ] && break
  sleep 0.1
done
[ -e "$tmp/paused" ] || fail "array task 1 never started"
scancel "${array}_1"
task=$(wait_for_job "${array}_1")
gone=$(wait_for_job "$merge")
echo "slurm.sh: task 1 cancelled mid-shard ($task); the merge job: $gone"
[ ! -e cancelled/atlas.csv ] || fail "a merged atlas.csv was written although task 1 was cancelled"
complete=$(compgen -G "cancelled/*/atlas_row.txt" | wc -l)
echo "slurm.sh: $complete of the nuclides complete before the resubmission"
read -r array merge < <("$root/contrib/slurm/submit" --shards=$shards --cpus=1 --isorates="$bin" "$ripl" cancelled \
  "${options[@]}" | tee /dev/stderr | job_ids)
merged=$(wait_for_job "$merge")
[ "$merged" = "COMPLETED " ] || fail "the merge job of the resubmission ended $merged"
cmp one/atlas.csv cancelled/atlas.csv || fail "atlas.csv after the cancel and resubmission differs"
cmp one/atlas.svg cancelled/atlas.svg || fail "atlas.svg after the cancel and resubmission differs"
grep -h "complete before" "slurm-${array}"_*.out 2>/dev/null | sed 's/^/slurm.sh:   resubmitted /' || true
echo "slurm.sh: cancelled and resubmitted: atlas.csv equal; all in $((SECONDS - start)) s"
