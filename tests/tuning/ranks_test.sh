#!/usr/bin/env bash
# The library build and a batched run over the ranks of an MPI job, and the sharded build:
# byte for byte the files of one process; a rank killed mid-build leaves the completed units,
# and the job run again ends with the same library.
#   ranks_test.sh BEAMFIT DRAVIK DATA_FOLDER SPECTRUM_FOLDER WORK_FOLDER
set -euo pipefail
beamfit=$1 dravik=$2 data=$3 spectrum=$4 work=$5
scale=0.004
# The killed-rank job must still be running when its first units are checkpointed, on a quiet
# machine too: a larger library, so the build lasts several seconds.
killScale=0.03
if ! command -v mpirun >/dev/null; then
  echo "SKIPPED: mpirun is not installed (openmpi-bin)"
  exit 0
fi
launch=(mpirun -n 2 --oversubscribe)
[ "$(id -u)" -ne 0 ] || launch+=(--allow-run-as-root)
rm -rf "$work"
fresh() {  # a folder with the data files
  mkdir -p "$work/$1"
  cp "$data/water20.dat" "$data/ELDAT.dat" "$work/$1/"
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
same() {  # two files with the same bytes
  cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

# One process, two threads: the reference library.
fresh one
(cd "$work/one" && "$beamfit" library --scale $scale --threads 2 2>/dev/null)

# Two ranks of one thread each.
fresh ranks
(cd "$work/ranks" && "${launch[@]}" "$beamfit" library --scale $scale --threads 1 >out 2>err) ||
  fail "the 2-rank build failed: $(cat "$work/ranks/err")"
same "$work/one/beam_kernels.lib" "$work/ranks/beam_kernels.lib"
grep -q "gathering from 2 ranks" "$work/ranks/err" || fail "no gather figure: $(cat "$work/ranks/err")"
[ "$(grep -c "built in" "$work/ranks/out")" -eq 1 ] || fail "not rank 0 alone reported"

# Rank 1 killed once units are checkpointed: the job ends, naming the rank, the units are kept.
fresh killed
cd "$work/killed"
"${launch[@]}" "$beamfit" library --scale $killScale --threads 1 >out 2>err &
job=$!
partial=beam_kernels.lib.partial
until [ "$(stat -c %s $partial 2>/dev/null || echo 0)" -gt 1728 ]; do
  kill -0 $job 2>/dev/null || fail "the job ended before a unit was checkpointed"
  sleep 0.05
done
victim=
for child in $(pgrep -P $job); do
  if tr '\0' '\n' <"/proc/$child/environ" | grep -qx OMPI_COMM_WORLD_RANK=1; then victim=$child; fi
done
[ -n "$victim" ] || fail "rank 1 not found among the launcher's children"
kill -9 "$victim"
status=0
wait $job || status=$?
[ $status -ne 0 ] || fail "the job with a killed rank ended with status 0"
grep -q "rank 1" err || fail "the message does not name the failed rank: $(cat err)"
grep -q "checkpointed to $partial" err || fail "the console did not say where units are kept"
[ ! -e beam_kernels.lib ] || fail "a library was written by the failed job"
[ "$(stat -c %s $partial)" -gt 1728 ] || fail "the completed units were not kept"
"${launch[@]}" "$beamfit" library --scale $killScale --threads 1 >out 2>err ||
  fail "the resumed job failed: $(cat err)"
grep -q "resumed [1-9][0-9]* units" err || fail "nothing was resumed: $(cat err)"
fresh oneKill
(cd "$work/oneKill" && "$beamfit" library --scale $killScale --threads 2 2>/dev/null)
same "$work/oneKill/beam_kernels.lib" beam_kernels.lib
[ ! -e $partial ] || fail "the partial file is left after the complete build"

# Shards in separate processes, then the merge.
fresh shards
cd "$work/shards"
for i in 1 2 3; do "$beamfit" library --scale $scale --threads 1 --shard $i/3 >/dev/null 2>&1; done
"$beamfit" library --merge beam_kernels.lib.shard-1-of-3 beam_kernels.lib.shard-3-of-3 \
  >/dev/null 2>err && fail "a merge with a shard missing succeeded"
grep -q "leave a gap" err || fail "the gap was not named: $(cat err)"
"$beamfit" library --merge beam_kernels.lib.shard-{1,2,3}-of-3 >/dev/null
same "$work/one/beam_kernels.lib" beam_kernels.lib

# A small batched run: two ranks of one thread against one process of two threads.
for f in run1 run2; do
  mkdir -p "$work/$f"
  cp "$data/water20.dat" "$data/ELDAT.dat" "$spectrum/S_SPCTL.dat" "$work/$f/"
  printf 'tiny.tmr\r\n2.000E+04\r\n' >"$work/$f/B2F.dat"
done
(cd "$work/run1" && "$dravik" --threads 2 --batches 6 </dev/null >out)
(cd "$work/run2" && "${launch[@]}" "$dravik" --threads 1 --batches 6 </dev/null >out 2>err) ||
  fail "the 2-rank run failed: $(cat "$work/run2/err")"
for f in tiny.tmr tiny.unc tiny.sum; do same "$work/run1/$f" "$work/run2/$f"; done
[ "$(grep -c "Monte Carlo simulation" "$work/run2/out")" -eq 1 ] || fail "not rank 0 alone spoke"
rm -rf "$work"
echo "ranks, shards and the killed rank: the same bytes as one process"
