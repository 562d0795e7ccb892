#!/usr/bin/python3
"""Reads measured depth doses, fits the beam's electron energy and filter thickness to them with
the kernel library (each curve with a free scale of its own), prints the result and the
agreement of the fitted model with each curve (gamma, dose difference, dmax, R50), and saves a
figure.

    examples/fit_depth_dose.py --library build/run --scans my_scans.mcc [--figure fit.png]
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import beamfit  # noqa: E402
import beamfit.plots  # noqa: E402


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--library", required=True, help="folder of beam_kernels.lib")
    a.add_argument("--scans", required=True, nargs="+",
                   help="measured depth curves (mcc, RFA300, w2CAD, CSV)")
    a.add_argument("--z", type=float, default=29.0, help="target atomic number")
    a.add_argument("--material", default="lead", help="filter material, or auto")
    a.add_argument("--energy", type=float, help="hold the electron energy [MeV]")
    a.add_argument("--figure", default="fit_depth_dose.png", help="figure file (PNG, SVG, PDF)")
    o = a.parse_args()

    library = beamfit.Library(o.library)
    scans = [beamfit.read_scans(f) for f in o.scans]
    for s in scans:
        print(f"{s.file}: {len(s)} depth curves ({s.format}), {len(s.skipped)} skipped")
    try:
        fit = library.fit(scans, z=o.z, material=o.material, energy=o.energy)
    except beamfit.BeamfitError as e:
        print(f"fit_depth_dose: {e}", file=sys.stderr)
        return 1
    print(fit)
    agreement = beamfit.compare(library, scans, fit=fit)
    print("agreement of the fitted model with the measurement:")
    for c in agreement.curves:
        print(f"  {c}")

    fig = plt.figure(figsize=(13, 6))
    grid = fig.add_gridspec(2, 2, height_ratios=[3, 1])
    left = (fig.add_subplot(grid[0, 0]), None)
    left = (left[0], fig.add_subplot(grid[1, 0], sharex=left[0]))
    right = (fig.add_subplot(grid[0, 1]), None)
    right = (right[0], fig.add_subplot(grid[1, 1], sharex=right[0]))
    beamfit.plots.plot_fit(fit, ax=left)
    beamfit.plots.plot_comparison(agreement, ax=right)
    fig.tight_layout()
    fig.savefig(o.figure, dpi=100)
    print(f"figure written to {o.figure}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
