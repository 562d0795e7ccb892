#!/bin/bash
# Wall and CPU time of beamfit fits on measured curves, on the kernel library of a run folder:
# the three PDDs (5, 10, 20 cm at SSD 100 cm) of one scanner export, the nine of all three
# exports at once, and the choice among every filter material on the three. The exports are made
# by make_measured_scans (a direct run of 2 M histories) when the folder holds none. Best of N
# runs (default 3) of each.
#   bench/measured_fit_speed.sh [BUILD_DIR] [RUN_FOLDER] [N]   (defaults build, build/run)
#
# Measured on this machine (2 cores shared with other builds, load about 8.5), full default
# library, the three PDDs of a 2 M history run (tolerance 1.09 %), 3801 evaluations, best of 3:
#   before (each curve and the table predicted from the whole library): wall 7.2 s, cpu 3.3 s
#   after (the spectrum condensed into one composite bin per evaluation): wall 4.1 s, cpu 1.8 s
# On the library of layout 3 (exact ring sums for any side), quiet machine, best of 3:
#   each bin's ring kernel condensed at every evaluation: 3 curves wall 12.1 s
#   each curve's ring sums projected once per fit: 3 curves 3.6 s, 9 curves 6.9 s, materials 8.2 s
# (the same result to every printed digit: 6.000 +- 0.199 MeV, 4.51 +- 1.01 mm). The fit of the
# shipped reference table on the same library: wall 5.1 s, cpu 1.45 s. On an idle machine the
# wall time is the cpu time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
folder=${2:-$build/run}
runs=${3:-3}
cd "$folder"
[ -f beam_kernels.lib ] || { echo "no beam_kernels.lib in $folder: run 'beamfit library' first" >&2; exit 1; }
if [ ! -f measured.mcc ]; then
  "$build/bin/make_measured_scans" --data . --out . --histories 2000000 --threads 2 >/dev/null
fi
measure() {
  local label=$1; shift
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local line
    line=$( { /usr/bin/time -f "%e %U %S" ./beamfit fit --z 74 --tolerance 0.5 \
              --output bench_measured "$@" >/dev/null; } 2>&1 | tail -1)
    read -r wall user sys <<<"$line"
    local cpu
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$best_wall" ] || (( $(echo "$wall < $best_wall" | bc) )); then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || (( $(echo "$cpu < $best_cpu" | bc) )); then best_cpu=$cpu; fi
  done
  printf '%-34s wall %6.2f s   cpu %6.2f s   (best of %d)\n' "$label" "$best_wall" "$best_cpu" "$runs"
}
measure "3 curves, one file (lead)" --measured measured.mcc
measure "9 curves, three files (lead)" --measured measured.mcc measured.asc measured.cad
measure "3 curves, choice of materials" --measured measured.mcc --material auto
rm -f bench_measured.tmr bench_measured.unc bench_measured.sum
