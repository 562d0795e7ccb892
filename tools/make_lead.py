#!/usr/bin/python3
"""Writes Lead.dat: photon attenuation data of lead for the filter of the spectrum.

The rows, source and layout are those of every filter material; make_filter.py
describes them (lead: every XCOM energy from 15.861 keV, just above the L1 edge, to
30 MeV, 58 rows, multiplier 11.35 g/cm^3).

Usage: make_lead.py [--output PATH]    (default: data/Lead.dat beside tools/)
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_filter  # noqa: E402

if __name__ == "__main__":
    sys.exit(make_filter.main(["Pb"] + sys.argv[1:], program="make_lead"))
