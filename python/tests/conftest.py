"""One small kernel library for the whole session (every bin to 20 MeV, 1000 histories per bin
in 5 batches: a few seconds on two threads), in a folder with copies of the shipped data files."""

import os
import shutil
from pathlib import Path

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
