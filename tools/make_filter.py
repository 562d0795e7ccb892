#!/usr/bin/python3
"""Writes the attenuation data file of one flattening-filter material for the spectrum.

Materials (element, file, density):
  Pb  Lead.dat       11.35 g/cm^3
  Cu  Copper.dat     8.96 g/cm^3
  Fe  Iron.dat       7.874 g/cm^3 (pure iron, standing for the steel of real filters)
  W   Tungsten.dat   19.3 g/cm^3
  Al  Aluminium.dat  2.699 g/cm^3
The densities are those of the pure elements at room temperature, as in xraylib's
ElementDensity (python3-xraylib: Pb 11.35, Cu 8.96, Fe 7.874, W 19.3, Al 2.6989).

Source: the NIST XCOM element tables, as shipped by the Debian package pymca-data
(/usr/share/pymca/attdata/<El>.mat). The five partial mass coefficients (coherent,
incoherent, photoelectric, pair in the nuclear field, pair in the electron field,
cm^2/g) are copied unchanged, with XCOM's own five significant digits; the multiplier
(the density) turns their sum into cm^-1.

Rows. The spectrum interpolates log-log between rows j-1 and j with j >= 3, so row 1
never takes part and row 2 must lie below the first bin centre (25 keV) for no bin to
extrapolate. For every material row 2 is XCOM's 20 keV, row 1 the XCOM row just below
it, and then every XCOM energy up to 30 MeV, the last row, above the centre of the
last bin (19.975 MeV). Absorption edges above 20 keV come as XCOM's two rows of the
same energy, coefficient below the edge first, so no bin interpolates across an edge.
Because every XCOM grid point between 20 keV and 30 MeV is a row, the interpolation
runs between XCOM's own grid points, log-log as XCOM does; the spectrum interpolates
the summed coefficient where XCOM interpolates each partial, which differs by at most
0.97 % (Pb, W near 3.5 MeV), 3.85 % (Fe, Cu at 125 keV, where the photoelectric share
falls fastest) and 1.81 % (Al at 25 keV) at the bin centres. A grid point that XCOM
lists twice with identical values (0.25 MeV of the light elements) is not an edge and
is written once.
  Pb: row 1 is 15.861 keV just above the L1 edge (lead has no edge-free stretch below
      20 keV); the K edge 88.004 keV is rows 8 and 9; 58 rows.
  W:  row 1 is 15 keV, above the L1 edge (12.1 keV); the K edge 69.525 keV is rows 7
      and 8; 58 rows.
  Cu: row 1 is 15 keV, above the K edge (8.979 keV); no edge in the rows; 55 rows.
  Fe: row 1 is 15 keV, above the K edge (7.112 keV); no edge in the rows; 55 rows.
  Al: row 1 is 15 keV, above the K edge (1.5596 keV); no edge in the rows; 55 rows.

Layout (read free-form: values separated by commas, blanks or line ends): a title
line without commas; the row count and the multiplier; one line per row with the
energy in MeV and the five partials. Lines end in CR LF.

Usage: make_filter.py SYMBOL [--output PATH]   (default: data/<File> beside tools/)
       make_filter.py --all                     (every material into data/)
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xcom  # noqa: E402

# symbol: (English name in the title, file name, density in g/cm^3 as written)
MATERIALS = {
    "Pb": ("Lead", "Lead.dat", "11.35"),
    "Cu": ("Copper", "Copper.dat", "8.96"),
    "Fe": ("Iron", "Iron.dat", "7.874"),
    "W": ("Tungsten", "Tungsten.dat", "19.3"),
    "Al": ("Aluminium", "Aluminium.dat", "2.699"),
}
SECOND_ENERGY = 0.02  # MeV: row 2, below the first bin centre 25 keV
LAST_ENERGY = 30.0  # MeV
FIRST_BIN_CENTRE = 0.025  # MeV
LAST_BIN_CENTRE = 19.975  # MeV
MAX_ROWS = 70


def filter_rows(symbol):
    """The rows of the file: the XCOM row below 20 keV, then every XCOM row from 20 keV
    to 30 MeV, an identical repeat of a row written once."""
    rows = xcom.read_element(symbol)
    unique = []
    for r in rows:
        if not unique or r != unique[-1]:
            unique.append(r)
    second = [i for i, r in enumerate(unique) if r[0] == SECOND_ENERGY]
    if len(second) != 1 or second[0] < 1:
        raise xcom.XcomError(f"{symbol}.mat: 20 keV is not a single row with a row below it")
    start = second[0] - 1
    chosen = [r for r in unique[start:] if r[0] <= LAST_ENERGY]
    if not 3 <= len(chosen) <= MAX_ROWS or chosen[-1][0] != LAST_ENERGY:
        raise xcom.XcomError(f"{symbol}.mat: {len(chosen)} rows up to 30 MeV")
    # What the spectrum's reader and interpolation need.
    if not chosen[1][0] < FIRST_BIN_CENTRE < chosen[2][0] or chosen[-1][0] <= LAST_BIN_CENTRE:
        raise xcom.XcomError(f"{symbol}.mat: rows do not cover the bins")
    for a, b in zip(chosen[1:], chosen[2:]):
        if b[0] < a[0] or sum(b[1:]) <= 0.0:
            raise xcom.XcomError(f"{symbol}.mat: row at {b[0]} MeV out of order or zero")
        if b[0] == a[0] and not sum(b[1:]) > sum(a[1:]):
            raise xcom.XcomError(f"{symbol}.mat: edge at {b[0]} MeV not below-edge row first")
    return chosen


def filter_text(symbol, rows):
    name, _, density = MATERIALS[symbol]
    lines = [f"{name} NIST XCOM partial mass coefficients in cm2/g:"
             " coherent incoherent photoelectric pair(nuclear) pair(electron)",
             f"{len(rows)}, {density}"]
    for r in rows:
        lines.append(", ".join(f"{v:.4E}" for v in r))
    return "".join(line + "\r\n" for line in lines)


def write(symbol, output):
    rows = filter_rows(symbol)
    with open(output, "w", encoding="ascii", newline="") as f:
        f.write(filter_text(symbol, rows))
    print(f"make_filter: {symbol}, {len(rows)} rows written to {output}")


def main(argv=None, program="make_filter"):
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "data")
    parser = argparse.ArgumentParser(
        prog=program, description="Writes a filter material's data file from NIST XCOM (pymca-data).")
    parser.add_argument("symbol", nargs="?", choices=sorted(MATERIALS), help="chemical symbol")
    parser.add_argument("--output", help="file to write (default: data/<File>)")
    parser.add_argument("--all", action="store_true", help="write every material's file into data/")
    args = parser.parse_args(argv)
    if args.all == (args.symbol is not None) or (args.all and args.output):
        parser.error("give one symbol (optionally with --output) or --all")
    symbols = sorted(MATERIALS) if args.all else [args.symbol]
    try:
        for symbol in symbols:
            write(symbol, args.output or os.path.join(data, MATERIALS[symbol][1]))
    except xcom.XcomError as e:
        print(f"{program}: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
