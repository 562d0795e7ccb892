#!/usr/bin/env python3
"""Writes a water-tank session in the mcc layout for the report benchmark and the screenshots:
ten photon depth curves (PDDs at SSD 100 and 90 cm, TMRs, a TPR) made from a TMR table (NAME.tmr
of `beamfit predict`) the way a tank would measure them, with what a measurement adds: a surface
dose raised by contaminant electrons, a detector's effective point 0.3 mm off, 0.3 % noise; one
PDD tilted by 4 % per 10 cm to show a failing curve. Two scans the model cannot take (a profile,
an electron depth dose) are left in, as a session's export holds them.

usage: make_report_scans.py TABLE.tmr OUT.mcc"""
import math
import random
import sys

SIDES = [40, 60, 80, 100, 120, 150, 200, 250, 300, 350]  # [mm]


def read_table(path):
    rows = [line.split() for line in open(path, encoding="ascii").read().splitlines()[5:305]]
    return [[float(v) for v in r[1:11]] for r in rows]  # [depth bin][field]


def tmr(table, side, depth):
    """TMR of a square side [mm] at a depth [mm]: linear in side and depth between the table's."""
    side = min(max(side, SIDES[0]), SIDES[-1])
    k = max(i for i in range(9) if SIDES[i] <= side) if side < SIDES[-1] else 8
    t = (side - SIDES[k]) / (SIDES[k + 1] - SIDES[k])
    x = min(max(depth - 0.5, 0.0), 299.0)
    i = min(int(x), 298)
    u = x - i
    at = lambda f: table[i][f] + u * (table[i + 1][f] - table[i][f])
    return at(k) + t * (at(k + 1) - at(k))


def pdd(table, side, ssd, depth):
    scaled = side * (ssd + depth) / ssd
    return tmr(table, scaled, depth) * (ssd / (ssd + depth)) ** 2


def measured(curve, depths, rng, tilt=0.0):
    values = []
    for d in depths:
        v = curve(d + 0.3) * (1.0 + 0.08 * math.exp(-d / 2.0)) * (1.0 + tilt * d / 100.0)
        values.append(v * (1.0 + rng.gauss(0.0, 0.003)))
    top = max(values)
    return [100.0 * v / top for v in values]


def scan(number, kind, side, ssd, depths, values, energy="6.00"):
    lines = [f"\tBEGIN_SCAN {number}", "\t\tMODALITY=X", f"\t\tENERGY={energy}",
             f"\t\tSSD={ssd:.2f}", "\t\tISOCENTER=1000.00", f"\t\tFIELD_INPLANE={side:.2f}",
             f"\t\tFIELD_CROSSPLANE={side:.2f}", f"\t\tSCAN_CURVETYPE={kind}",
             "\t\tDETECTOR_NAME=CHAMBER_06", "\t\tBEGIN_DATA"]
    lines += [f"\t\t\t{d:.2f}\t{v:.4E}" for d, v in zip(depths, values)]
    return lines + ["\t\tEND_DATA", f"\tEND_SCAN {number}"]


def main():
    table = read_table(sys.argv[1])
    rng = random.Random(7)
    depths = [0.5 * i for i in range(0, 61)] + [30.0 + 2.0 * i for i in range(1, 136)]
    out = ["BEGIN_SCAN_DATA", "\tFORMAT=TEXT", "\tFILE_CREATION_DATE=13-Dec-2026 07:00:00"]
    number = 0
    curves = [("PDD", 100, 1000, 0.0), ("PDD", 50, 1000, 0.0), ("PDD", 200, 1000, 0.0),
              ("PDD", 300, 1000, 0.0), ("PDD", 100, 900, 0.0), ("PDD", 100, 1000, 0.04),
              ("TMR", 100, 900, 0.0), ("TMR", 200, 900, 0.0), ("TMR", 40, 900, 0.0),
              ("TPR", 150, 900, 0.0)]
    for kind, side, ssd, tilt in curves:
        number += 1
        if kind == "PDD":
            f = lambda d, s=side, q=ssd: pdd(table, s, q, d)
        else:
            f = lambda d, s=side: tmr(table, s, d)
        values = measured(f, depths, rng, tilt)
        if kind == "TPR":  # normalised at 100 mm
            at100 = values[depths.index(100.0)]
            values = [v / at100 for v in values]
        out += scan(number, kind, side, ssd, depths, values)
    number += 1
    profile = [-80.0 + 2.0 * i for i in range(81)]
    out += [l.replace("SCAN_CURVETYPE=PDD", "SCAN_CURVETYPE=INPLANE_PROFILE")
            for l in scan(number, "PDD", 100, 1000, profile,
                          [100.0 / (1 + math.exp((abs(x) - 52) / 2.5)) for x in profile])]
    number += 1
    out += [l.replace("MODALITY=X", "MODALITY=EL")
            for l in scan(number, "PDD", 100, 1000, depths[:40],
                          [100.0 * math.exp(-((d - 12) / 10) ** 2) for d in depths[:40]])]
    out.append("END_SCAN_DATA")
    with open(sys.argv[2], "w", encoding="ascii", newline="\r\n") as f:
        f.write("\n".join(out) + "\n")


main()
