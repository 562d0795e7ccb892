#!/usr/bin/python3
"""Reads measured depth doses, fits the beam's electron energy and filter thickness to a
reference TMR table with the kernel library, prints the result with the agreement of the
predicted PDDs and the measured ones, and saves a figure.

    examples/fit_depth_dose.py --library build/run --scans my_scans.mcc [--figure fit.png]
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import beamfit  # noqa: E402
import beamfit.plots  # noqa: E402


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--library", required=True, help="folder of beam_kernels.lib")
    a.add_argument("--scans", required=True, help="measured depth curves (mcc, RFA300, w2CAD, CSV)")
    a.add_argument("--reference", default=str(beamfit.data_folder() / "10MV-standardTMR.std"),
                   help="reference TMR table (.std); default the shipped 10 MV table")
    a.add_argument("--z", type=float, default=29.0, help="target atomic number")
    a.add_argument("--figure", default="fit_depth_dose.png", help="figure file (PNG, SVG, PDF)")
    o = a.parse_args()

    library = beamfit.Library(o.library)
    scans = beamfit.read_scans(o.scans)
    print(f"{o.scans}: {len(scans)} depth curves ({scans.format}), {len(scans.skipped)} skipped")
    for s in scans.skipped:
        print(f"  scan {s.scan} skipped: {s.reason}")

    fit = library.fit(beamfit.read_reference(o.reference), z=o.z)
    print(fit)

    fig = plt.figure(figsize=(13, 6))
    grid = fig.add_gridspec(2, 2, height_ratios=[3, 1])
    top = fig.add_subplot(grid[0, 0])
    bottom = fig.add_subplot(grid[1, 0], sharex=top)
    right = fig.add_subplot(grid[:, 1])
    beamfit.plots.plot_fit(fit, ax=(top, bottom))
    pdds = [c for c in scans if c.kind == "PDD"]
    for c in pdds:
        p = library.predict(energy=fit.energy, z=o.z, filter=fit.filter, material=fit.material,
                            ssd=c.ssd if c.ssd is not None else 1000.0, sides=[c.field],
                            isocentre=c.isocentre, depth=np.clip(c.depth, 0.0, 300.0))
        deviation = p.pdd[0] - c.normalised()
        print(f"  PDD {c.field / 10:g} cm, SSD {p.ssd:g} mm: {len(c.depth)} points, "
              f"rms deviation {np.sqrt(np.mean(deviation ** 2)):.2f} % of the maximum")
        full = library.predict(energy=fit.energy, z=o.z, filter=fit.filter,
                               material=fit.material, ssd=p.ssd, sides=[c.field],
                               isocentre=c.isocentre)
        beamfit.plots.plot_depth_curves(full, measured=[c], ax=right)
    fig.tight_layout()
    fig.savefig(o.figure, dpi=100)
    print(f"figure written to {o.figure}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
