#!/usr/bin/env bash
# Usage: bench/capture/farmSlurmBench.sh [CHUNKS...]
#
# render-farm's own time around its chunks, over local jobs (GNU parallel)
# and over a real Slurm cluster that the benchmark starts for itself
# (tests/support/slurmCluster.sh: two nodes sharing this machine's cores,
# on private ports; needs root and Slurm, scripts/deps.sh --test), for
# each chunk count (default 4 and 100), one frame a chunk at 10 fps from
# 40 s. For each: from the farm's start to its first chunk's capture
# starting, and from the last chunk's capture ending to the written video,
# as a stand-in for capture beside a copy of the farm notes them. The
# scheduler's own start-up (the cluster up, every node idle) is said once.
# Writes nothing but a scratch folder that goes when it ends.
#
# Options:
#   -h, --help  this text
#
# Exit codes: 0 measured; 1 a farm failed or the cluster did not start;
# 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
for arg in "$@"; do
  case "$arg" in
    -h|--help) scriptHelp; exit 0 ;;
    *) [[ "$arg" =~ ^[1-9][0-9]{0,2}$ ]] ||
         scriptUsageError farmSlurmBench bench/capture/farmSlurmBench.sh "'$arg' is not a chunk count from 1 to 999" ;;
  esac
done
counts=("$@")
(( ${#counts[@]} )) || counts=(4 100)
work=$(mktemp -d)
chmod 755 "$work" # munged needs every folder above its socket open to all
cluster="$work/cluster"
trap '"$root/tests/support/slurmCluster.sh" "$cluster" stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# A copy of the farm beside a capture that notes when each chunk starts and
# ends, then is the real one.
mkdir -p "$work/tree/render-farm" "$work/tree/capture"
cp "$root/build/tools/render-farm/render-farm" "$work/tree/render-farm/"
cat >"$work/tree/capture/capture" <<EOF
#!/bin/bash
case " \$* " in *" --chunk "*) echo "start \$EPOCHREALTIME" >>"$work/times" ;; esac
"$root/build/tools/capture/capture" "\$@"
code=\$?
case " \$* " in *" --chunk "*) echo "end \$EPOCHREALTIME" >>"$work/times" ;; esac
exit \$code
EOF
chmod +x "$work/tree/capture/capture"

cores=$(nproc)
started=$EPOCHREALTIME
"$root/tests/support/slurmCluster.sh" "$cluster" start 2 $(( cores > 3 ? cores / 2 : 1 )) $(( 20000 + ($$ % 4000) * 8 )) >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "farmSlurmBench: the Slurm cluster did not start" >&2; exit 1; }
up=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
export SLURM_CONF="$cluster/etc/slurm.conf"

# The farm's own seconds before its first chunk and after its last.
around() {
  rm -f "$work/times" "$work/out.mp4"
  local start=$EPOCHREALTIME
  (cd "$root/bin" && "$work/tree/render-farm/render-farm" --piece "$root/bin" --fps 10 --from 40 --to "$(awk -v n="$1" 'BEGIN { print 40 + n / 10 }')" \
     --chunks "$1" --out "$work/out.mp4" "${@:2}") >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" '$1 == "start" && (first == "" || $2 < first) { first = $2 }
       $1 == "end" && $2 > last { last = $2 }
       END { printf "%6.2f s before the first chunk, %6.2f s after the last (%.1f s in all)", first - a, b - last, b - a }' "$work/times"
}

echo "Slurm: the cluster up with every node idle in $up s"
for n in "${counts[@]}"; do
  printf 'local jobs, %3d chunks: %s\n' "$n" "$(around "$n")"
  printf 'Slurm,      %3d chunks: %s\n' "$n" "$(around "$n" --slurm)"
done
