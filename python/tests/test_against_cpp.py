"""The binding gives the numbers of the C++ API and of the beamfit program."""

import json
import re
import subprocess

import numpy as np
import pytest

import beamfit
from conftest import program


def test_predict_is_the_cpp_prediction_to_the_last_bit(library, library_folder):
    out = subprocess.run([program("BEAMFIT_PREDICT_TIMING"), "--folder", str(library_folder),
                          "--energy", "10", "--z", "29", "--filter", "13", "--print"],
                         check=True, capture_output=True, text=True).stdout
    cpp = json.loads(out)
    p = library.predict(energy=10, z=29, filter=13)
    assert p.tpr == cpp["tpr"]
    assert p.tpr_sigma == cpp["tpr_sigma"]
    np.testing.assert_array_equal(p.table.tmr.ravel(), cpp["tmr"])
    np.testing.assert_array_equal(p.table.sigma.ravel(), cpp["sigma"])


@pytest.mark.parametrize("energy,z,filter,material", [(10, 29, 13, "lead"), (6, 74, 4.5, "Cu")])
def test_predict_matches_beamfit_predict(library, library_folder, energy, z, filter, material):
    r = subprocess.run([program("BEAMFIT_PROGRAM"), "predict", "--energy", str(energy), "--z",
                        str(z), "--filter", str(filter), "--material", material, "--output", "p"],
                       cwd=library_folder, check=True, capture_output=True, text=True)
    printed = re.search(r"TPR20,10 = (\S+) \+- (\S+)", r.stdout)
    p = library.predict(energy=energy, z=z, filter=filter, material=material)
    assert f"{p.tpr:.4f}" == printed.group(1)
    assert f"{p.tpr_sigma:.4f}" == printed.group(2)
    written = beamfit.read_result(library_folder / "p.tmr")
    # The result file holds the values to its printed decimals; its summary the TPR unrounded.
    np.testing.assert_allclose(written.values, p.table.tmr, atol=6e-4, rtol=0)
    np.testing.assert_allclose(written.sigma, p.table.sigma, atol=6e-4, rtol=0)
    assert written.summary["tpr"] == pytest.approx(p.tpr, abs=1e-6)
    assert written.tpr_sigma == pytest.approx(p.tpr_sigma, abs=1e-6)
    assert written.summary["material"] == p.material
    assert list(written.summary["depth_of_maximum"]) == list(p.table.depth_of_maximum)
    sigma_alone = beamfit.read_result(library_folder / "p.unc")
    assert sigma_alone.kind == "unc" and sigma_alone.tpr is None and sigma_alone.sigma is None
    np.testing.assert_array_equal(sigma_alone.values, written.sigma)
    assert (written.energy, written.z, written.filter) == (p.energy, p.z, p.filter)


def test_fit_matches_beamfit_fit(fit, library_folder):
    subprocess.run([program("BEAMFIT_PROGRAM"), "fit", "--reference", "10MV-standardTMR.std",
                    "--z", "29", "--json", "fit.json"],
                   cwd=library_folder, check=True, capture_output=True, text=True)
    cli = json.loads((library_folder / "fit.json").read_text())
    mine = fit.to_dict()
    for key, value in cli.items():
        if key in ("seconds", "reference"):
            continue
        assert mine[key] == value, key
    assert fit.energy == pytest.approx(cli["energy_MeV"], rel=1e-5)
    assert fit.filter == pytest.approx(cli["filter_mm"], rel=1e-5, abs=1e-5)
    assert fit.energy_sigma == pytest.approx(cli["energy_sigma_MeV"], rel=1e-5)
    assert fit.chi2_reduced == pytest.approx(cli["chi2_reduced"], rel=1e-5)
    assert fit.tpr == pytest.approx(cli["tpr_predicted"], rel=1e-5)
