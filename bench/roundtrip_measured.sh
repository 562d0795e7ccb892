#!/bin/bash
# The round trip of the fit on measured curves: a direct run of the engine (default 50 M
# histories, 2 threads) of a 6 MeV beam on a tungsten target (Z 74) through 5 mm of lead, its
# PDDs at SSD 100 cm for the sides 5, 10 and 20 cm written as mcc, RFA300 ASCII and w2CAD by
# make_measured_scans, each file fitted back by beamfit with the full library of a run folder
# (tolerance: the run's own relative 1 sigma), and the fitted energy and thickness compared with
# the truth: their Mahalanobis distance with the fit's sigmas and correlation (within 2 for 2
# sigma).
#   bench/roundtrip_measured.sh [BUILD_DIR] [RUN_FOLDER] [HISTORIES]  (defaults build, build/run,
#                                                                       50000000)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
folder=$(cd "${2:-$build/run}" && pwd)
histories=${3:-50000000}
[ -f "$folder/beam_kernels.lib" ] || { echo "no beam_kernels.lib in $folder" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in water20.dat ELDAT.dat Lead.dat beam_kernels.lib; do ln -s "$folder/$f" "$work/$f"; done
cd "$work"
"$build/bin/make_measured_scans" --data . --out . --energy 6 --z 74 --filter 5 \
  --histories "$histories" --threads 2 | tee generator.txt
tolerance=$(awk '/^tolerance_percent/ {print $2}' generator.txt)
for f in measured.mcc measured.asc measured.cad; do
  /usr/bin/time -f "%e s wall, %U s cpu" "$build/run/beamfit" fit --measured "$f" --z 74 \
    --tolerance "$tolerance" --json "$f.json" --output "fit_${f##*.}" > "$f.txt" 2> "$f.time"
  python3 - "$f" <<'PY'
import json, math, sys
name = sys.argv[1]
j = json.load(open(name + ".json"))
E, sE, t, st, r = (j["energy_MeV"], j["energy_sigma_MeV"], j["filter_mm"], j["filter_sigma_mm"],
                   j["correlation"])
dE, dt = (E - 6.0) / sE, (t - 5.0) / st
m = math.sqrt((dE * dE + dt * dt - 2 * r * dE * dt) / (1 - r * r))
time = open(name + ".time").read().strip().splitlines()[-1]
print(f"{name}: E {E:.3f} +- {sE:.3f} MeV (truth 6), filter {t:.2f} +- {st:.2f} mm (truth 5), "
      f"correlation {r:.3f}, chi2/dof {j['chi2_reduced']:.3f}, Mahalanobis {m:.2f} "
      f"({'within' if m < 2 else 'beyond'} 2 sigma); {time}")
PY
done
