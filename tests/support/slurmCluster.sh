#!/bin/bash
# A real Slurm cluster on this machine, in one folder: munge, slurmctld and
# NODES slurmd told apart by their ports, bound to 127.0.0.1.
#
#   tests/support/slurmCluster.sh DIR start NODES CPUS PORT   # every node idle, or exit 1
#   SLURM_CONF=DIR/etc/slurm.conf sbatch ...
#   tests/support/slurmCluster.sh DIR stop                    # every job cancelled, every daemon ended
#
# PORT and the NODES ports after PORT + 1 must be free. The nodes are n1 to
# nNODES; a node that stops answering is DOWN after about 20 s, and a
# requeued task runs again after about 11 s (cred_expire). Made beforehand:
#   DIR/partitions     the partition lines, in place of one "debug" of all
#   DIR/node-nK.conf   more of nK's line in slurm.conf, e.g. Weight=100
#   DIR/node-nK.sh     sourced by bash in a mount namespace of nK's own
#                      before its slurmd starts there, e.g. to bind another
#                      program over one: what nK's tasks see
set -u
T=$(mkdir -p "$1" && readlink -f "$1")
cmd=$2
export SLURM_CONF=$T/etc/slurm.conf
case $cmd in
start)
  nodes=$3 cpus=$4 port=$5
  mkdir -p "$T/etc" "$T/state" "$T/log" "$T/run" "$T/munge"
  chmod 700 "$T/munge"
  # munged refuses a socket in a folder that not everyone may enter.
  chmod 755 "$T" "$T/run"
  [ -f "$T/munge/munge.key" ] || mungekey --create --keyfile="$T/munge/munge.key" || exit 1
  munged --socket="$T/run/munge.sock" --key-file="$T/munge/munge.key" --pid-file="$T/run/munged.pid" \
    --log-file="$T/log/munged.log" --seed-file="$T/munge/munged.seed" || exit 1
  host=$(hostname -s)
  {
    cat <<CONF
ClusterName=farmtest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/run/munge.sock,cred_expire=10
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool/%n
SlurmctldPidFile=$T/run/slurmctld.pid
SlurmdPidFile=$T/run/slurmd-%n.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
ReturnToService=2
SlurmdTimeout=10
MailProg=/bin/true
CONF
    for i in $(seq 1 "$nodes"); do
      echo "NodeName=n$i NodeHostname=$host NodeAddr=127.0.0.1 Port=$((port + 1 + i)) CPUs=$cpus RealMemory=1000 State=UNKNOWN $(cat "$T/node-n$i.conf" 2>/dev/null)"
      mkdir -p "$T/spool/n$i"
    done
    if [ -f "$T/partitions" ]; then cat "$T/partitions"
    else echo "PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP"; fi
  } >"$T/etc/slurm.conf"
  slurmctld -i || exit 1
  for i in $(seq 1 "$nodes"); do
    if [ -f "$T/node-n$i.sh" ]; then
      unshare -m --propagation private bash -c 'source "$1" && exec slurmd -N "$2"' node "$T/node-n$i.sh" "n$i" || exit 1
    else
      slurmd -N "n$i" || exit 1
    fi
  done
  # Bounded by time: a controller that cannot start makes each sinfo wait.
  end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    [ "$(timeout 5 sinfo -h -N -o '%N %T' 2>/dev/null | sort -u | grep -c ' idle$')" = "$nodes" ] && exit 0
    sleep 0.1
  done
  echo "the nodes are not idle after 30 s" >&2
  exit 1 ;;
stop)
  # The jobs first: slurmstepd outlives slurmd, and a shutdown alone leaves
  # their tasks running.
  ids=$(timeout 5 squeue -h -o %A 2>/dev/null)
  [ -n "$ids" ] && timeout 5 scancel $ids
  for _ in $(seq 1 100); do [ -z "$(timeout 2 squeue -h 2>/dev/null)" ] && break; sleep 0.1; done
  timeout 5 scontrol shutdown 2>/dev/null
  for f in "$T"/run/slurmctld.pid "$T"/run/slurmd-*.pid "$T"/run/munged.pid; do
    [ -f "$f" ] || continue
    p=$(cat "$f")
    [ "$f" = "$T/run/munged.pid" ] && kill "$p" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$p" 2>/dev/null && kill -9 "$p"
  done
  exit 0 ;;
esac
echo "usage: slurmCluster.sh DIR start NODES CPUS PORT | DIR stop" >&2
exit 2
