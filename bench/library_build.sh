#!/bin/bash
# Size, wall and CPU time and peak memory of a build of the full default kernel library with 2
# threads (about 3 CPU-minutes), checked against the budget: at most 200 MB on disk and 5 minutes
# of wall time. With a library given instead of a build, only its size is told (the figure of a
# library built earlier, of another layout perhaps).
#   bench/library_build.sh [RUN_FOLDER] [WORK_FOLDER]   (default build/run and a fresh temporary
#                                                        folder; RUN_FOLDER holds beamfit and the
#                                                        data files)
#   bench/library_build.sh --size LIBRARY
set -euo pipefail
budgetBytes=$((200 * 1000 * 1000))
budgetSeconds=300
if [ "${1:-}" = "--size" ]; then
  bytes=$(stat -c %s "$2")
  printf 'library %s: %d bytes (%.1f MB)\n' "$2" "$bytes" "$(echo "$bytes / 1000000" | bc -l)"
  exit 0
fi
run=$(cd "${1:-build/run}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cp "$run/water20.dat" "$run/ELDAT.dat" "$work/"
cd "$work"
rm -f beam_kernels.lib beam_kernels.lib.partial
/usr/bin/time -o time.txt -f "%e %U %S %M" "$run/beamfit" library --threads 2 >/dev/null 2>build.log
read -r wall user sys rss <time.txt
bytes=$(stat -c %s beam_kernels.lib)
printf 'library %d bytes (%.1f MB), wall %.1f s, cpu %.1f s (user %.1f, system %.1f), peak memory %.0f MB\n' \
  "$bytes" "$(echo "$bytes / 1000000" | bc -l)" "$wall" "$(echo "$user + $sys" | bc -l)" "$user" \
  "$sys" "$(echo "$rss / 1024" | bc -l)"
status=0
if [ "$bytes" -gt "$budgetBytes" ]; then echo "over the size budget of 200 MB"; status=1; fi
if (($(echo "$wall > $budgetSeconds" | bc -l))); then
  echo "over the time budget of 5 minutes (a busy machine shows here too: compare the CPU time)"
  status=1
fi
exit $status
