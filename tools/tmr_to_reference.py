#!/usr/bin/python3
"""Turns a result file NAME.tmr into a reference TMR file at the depths of another reference.

A synthetic reference for checking the fit: a long direct run of a known spectrum, read at the
depths of the shipped reference (data/10MV-standardTMR.std by default) the way the fit reads a
prediction (row r of the result is centred at r - 0.5 mm, linear between rows, the end rows held
outside 0.5 ... 299.5 mm). Line 1 holds TPR20,10 = TMR(10 x 10, row 200) / TMR(10 x 10, row 100)
of the result; values are written with four decimals, comma-separated, lines ending in CR LF.

Usage: tmr_to_reference.py RESULT.tmr OUTPUT.std [--depths REFERENCE.std]
"""
import argparse
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DEPTHS = os.path.join(HERE, "..", "data", "10MV-standardTMR.std")
FIELDS = 10
ROWS = 300


def read_result(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    table = []
    for line in lines[5:5 + ROWS]:
        values = [float(v) for v in line.split()]
        if len(values) != FIELDS + 1:
            raise SystemExit(f"{path}: a row must hold its number and ten values: {line!r}")
        table.append(values[1:])
    if len(table) != ROWS:
        raise SystemExit(f"{path}: {len(table)} rows instead of {ROWS}")
    return table


def read_depths(path):
    depths = []
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines()[2:]:
            if line.strip():
                depths.append(float(line.split(",")[0]))
    return depths


def at_depth(table, field, depth):
    u = depth + 0.5
    if not u > 1.0:
        return table[0][field]
    if not u < ROWS:
        return table[ROWS - 1][field]
    r = int(u)
    a = u - r
    return (1.0 - a) * table[r - 1][field] + a * table[r][field]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("result")
    parser.add_argument("output")
    parser.add_argument("--depths", default=DEFAULT_DEPTHS)
    args = parser.parse_args()
    table = read_result(args.result)
    tpr = table[199][3] / table[99][3]
    out = [f"{tpr:.4f}",
           "depth(mm), 4cm, 6cm, 8cm, 10cm, 12cm, 15cm, 20cm, 25cm, 30cm, 35cm "
           f"(TMR, from {os.path.basename(args.result)})"]
    for d in read_depths(args.depths):
        out.append(", ".join([f"{d:g}"] + [f"{at_depth(table, f, d):.4f}" for f in range(FIELDS)]))
    with open(args.output, "w", encoding="ascii", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")


if __name__ == "__main__":
    main()
