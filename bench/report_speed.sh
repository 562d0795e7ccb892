#!/bin/bash
# Time of `beamfit compare` writing the agreement report (HTML and JSON) of ten measured curves:
# the session of make_report_scans.py, made from the model's own TMR table of a 6.5 MeV beam.
# usage: report_speed.sh BEAMFIT RUN_FOLDER   (RUN_FOLDER holds the data files and a complete
# beam_kernels.lib; the work happens in a temporary copy of the small files beside a link-free
# copy of the library)
set -euo pipefail
beamfit=$(realpath "$1")
run=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$run"/*.dat "$run"/beam_kernels.lib "$work"/
cd "$work"
"$beamfit" predict --energy 6.5 --z 74 --filter 10 --output table > /dev/null
python3 "$here/make_report_scans.py" table.tmr session.mcc
best=
for i in 1 2 3; do
  start=$(date +%s.%N)
  "$beamfit" compare --measured session.mcc --energy 6.5 --z 74 --filter 10 \
    --report session.html --json session.json > /dev/null
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc)
  if [ -z "$best" ] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
done
curves=$(grep -c '"kind"' session.json)
printf 'report of %d curves: best of 3 %.2f s (HTML %d bytes)\n' "$curves" "$best" \
  "$(stat -c %s session.html)"
