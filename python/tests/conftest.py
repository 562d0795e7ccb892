"""One small kernel library for the whole session (every bin to 20 MeV, 1000 histories per bin
in 5 batches: a few seconds on two threads), in a folder with copies of the shipped data files,
and a measured export made from it."""

import contextlib
import math
import os
import shutil
from pathlib import Path

import numpy as np
import pytest

import beamfit

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data"
FIXTURES = ROOT / "tests" / "fixtures"
SMALL_PLAN = dict(histories_per_bin=1000, batches=5)


def copy_data(folder: Path):
    for f in ("water20.dat", "ELDAT.dat", "Lead.dat", "Copper.dat", "10MV-standardTMR.std"):
        shutil.copy(DATA / f, folder / f)


@pytest.fixture(scope="session")
def library_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("library")
    copy_data(folder)
    report = beamfit.Library(folder).build(threads=2, **SMALL_PLAN)
    assert report.complete
    return folder


@pytest.fixture(scope="session")
def library(library_folder):
    return beamfit.Library(library_folder)


def program(variable):
    """A program the build made, named by the test's environment (set by CTest)."""
    path = os.environ.get(variable)
    if not path or not Path(path).is_file():
        pytest.skip(f"{variable} not set: run through ctest (python_beamfit)")
    return path


@pytest.fixture(scope="session")
def fit(library, library_folder):
    """The fit of the shipped 10 MV reference with the small library, target Z 29."""
    return library.fit(library_folder / "10MV-standardTMR.std", z=29)


#: The beam the measured export is made of; the fits hold its energy (a fit of both parameters
#: costs ten times the evaluations, and the small library lets it drift along the valley).
MEASURED_BEAM = dict(energy=10.0, z=29.0, filter=13.0)
#: The detector units of each PDD of the export: what the fit's free scale must find.
MEASURED_UNITS = {100.0: 0.0123, 200.0: 0.0141}
MEASURED_FILE = "measured.csv"


@contextlib.contextmanager
def working_folder(folder):
    """Runs the body in ``folder``, so that files are named as beamfit is given them there."""
    before = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(before)


def write_measured(library, path):
    """A CSV export of the model's curves of MEASURED_BEAM with a fixed +-0.3 % ripple: PDDs of
    10 and 20 cm at SSD 100 cm in detector units, a TMR of 10 cm, and a PDD of a 2 cm field
    (below the model's 3 cm, to be skipped)."""
    depth = np.concatenate([np.arange(0.0, 30.0, 3.0), np.arange(30.0, 301.0, 30.0)])
    ripple = np.array([1.0 + 0.003 * math.sin(1.7 * k) for k in range(len(depth))])
    lines = ["# Depth curves of a 10 MV beam made from the model"]

    def block(header, values, depths=depth):
        lines.extend([header, "depth_mm,value"])
        lines.extend(f"{d:g},{v:.7g}" for d, v in zip(depths, values))

    for side, unit in MEASURED_UNITS.items():
        p = library.predict(**MEASURED_BEAM, ssd=1000.0, sides=[side], depth=depth)
        block(f"# kind=PDD, field_mm={side:g}, ssd_mm=1000, energy=10 MV, detector=CC13",
              p.pdd[0] * unit * ripple)
    p = library.predict(**MEASURED_BEAM, sides=[100.0], depth=depth[3:])
    block("# kind=TMR, field_mm=100, energy=10 MV", p.tmr[0] * ripple[3:], depth[3:])
    block("# kind=PDD, field_mm=20, ssd_mm=1000, energy=10 MV", 50.0 + depth)
    path.write_text("\n".join(lines) + "\n")


@pytest.fixture(scope="session")
def measured(library, library_folder):
    """The measured export (in the library's folder) as read_scans reads it there."""
    write_measured(library, library_folder / MEASURED_FILE)
    with working_folder(library_folder):
        return beamfit.read_scans(MEASURED_FILE)


@pytest.fixture(scope="session")
def measured_fit(library, library_folder, measured):
    """The fit of the measured export, its energy held."""
    with working_folder(library_folder):
        return library.fit(measured, z=MEASURED_BEAM["z"], energy=MEASURED_BEAM["energy"])
