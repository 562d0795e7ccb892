#!/bin/bash
# Wall and CPU time of beamfit fits of the shipped reference on the kernel library of a run
# folder: one filter material (lead), the same with an energy prior, and the choice among every
# material. Best of N runs (default 3) of each.
#   bench/fit_speed.sh [RUN_FOLDER] [N]      (default build/run; needs beam_kernels.lib there)
set -euo pipefail
folder=${1:-build/run}
runs=${2:-3}
cd "$folder"
[ -f beam_kernels.lib ] || { echo "no beam_kernels.lib in $folder: run 'beamfit library' first" >&2; exit 1; }
measure() {
  local label=$1; shift
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local line
    line=$( { /usr/bin/time -f "%e %U %S" ./beamfit fit --reference 10MV-standardTMR.std --z 29 \
              --output bench_fit "$@" >/dev/null; } 2>&1 | tail -1)
    read -r wall user sys <<<"$line"
    local cpu
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$best_wall" ] || (( $(echo "$wall < $best_wall" | bc) )); then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || (( $(echo "$cpu < $best_cpu" | bc) )); then best_cpu=$cpu; fi
  done
  printf '%-28s wall %6.2f s   cpu %6.2f s   (best of %d)\n' "$label" "$best_wall" "$best_cpu" "$runs"
}
measure "one material (lead)"
measure "lead, energy prior 10:0.5" --energy-prior 10:0.5
measure "choice of five materials" --material auto
rm -f bench_fit.tmr bench_fit.unc bench_fit.sum
