#!/usr/bin/python3
"""The overhead of a Python prediction against the C++ one on the same kernel library.

    PYTHONPATH=build/python bench/python_overhead.py --timing build/bin/predict_timing \
        [--folder DIR] [--repeat 300]

Without a library in --folder (default: a fresh temporary folder) a small one is built first:
every bin to 20 MeV, 200 histories per bin in 10 batches (the default plan's batches, so a
prediction costs what it costs on the full library; its histories do not change the time).
Times Library.predict (the ten-field table, as `beamfit predict` computes it) and the same steps
in C++ (bench/predict_timing.cpp) call by call, and prints the minimum and median of each and
the difference.
"""

import argparse
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import beamfit


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--timing", required=True, help="the predict_timing program")
    a.add_argument("--folder", help="folder of beam_kernels.lib (built when missing)")
    a.add_argument("--repeat", type=int, default=300)
    o = a.parse_args()
    folder = Path(o.folder) if o.folder else Path(tempfile.mkdtemp(prefix="beamfit_overhead_"))
    folder.mkdir(parents=True, exist_ok=True)
    for f in ("water20.dat", "ELDAT.dat", "Lead.dat"):
        if not (folder / f).exists():
            shutil.copy(beamfit.data_folder() / f, folder / f)
    library = beamfit.Library(folder)
    if not library.complete:
        print(f"building a small library in {folder} ...")
        library.build(threads=2, histories_per_bin=200, batches=10)
        library = beamfit.Library(folder)
    info = library.info()
    print(f"library: {len(info['bins'])} bins, {info['batches']} batches")

    library.predict(energy=10, z=29, filter=13)  # loads the library, reads Lead.dat once
    # Each call timed alone, C++ and Python in turns: the minimum and the median are what a
    # busy machine leaves intact.
    python, cpp, python_cpu, cpp_cpu = [], [], [], []
    for _ in range(3):
        cpu = time.thread_time()
        for _ in range(o.repeat // 3):
            start = time.perf_counter()
            library.predict(energy=10, z=29, filter=13)
            python.append(1e6 * (time.perf_counter() - start))
        python_cpu.append(1e6 * (time.thread_time() - cpu) / (o.repeat // 3))
        out = subprocess.run([o.timing, "--folder", str(folder), "--repeat", str(o.repeat // 3)],
                             check=True, capture_output=True, text=True).stdout
        m = re.search(r"minimum ([\d.]+) us, median ([\d.]+) us, CPU ([\d.]+) us", out)
        cpp.append((float(m.group(1)), float(m.group(2))))
        cpp_cpu.append(float(m.group(3)))
    python.sort()
    py_min, py_median = python[0], python[len(python) // 2]
    cpp_min = min(c[0] for c in cpp)
    cpp_median = sorted(c[1] for c in cpp)[1]
    print(f"C++ predict:    minimum {cpp_min:9.1f} us, median {cpp_median:9.1f} us, "
          f"CPU {min(cpp_cpu):9.1f} us per call")
    print(f"Python predict: minimum {py_min:9.1f} us, median {py_median:9.1f} us, "
          f"CPU {min(python_cpu):9.1f} us per call")
    print(f"overhead:       minimum {py_min - cpp_min:9.1f} us "
          f"({100 * (py_min / cpp_min - 1):.1f} %), median {py_median - cpp_median:9.1f} us, "
          f"CPU {min(python_cpu) - min(cpp_cpu):9.1f} us")

if __name__ == "__main__":
    main()
