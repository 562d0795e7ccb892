"""The plots return figures, and the example makes its figure on the small library."""

import subprocess
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import beamfit  # noqa: E402
import beamfit.plots  # noqa: E402
from conftest import FIXTURES, ROOT  # noqa: E402


def test_fit_result_has_values_sigma_covariance_and_deviations(fit):
    assert fit.covariance.shape == (2, 2)
    assert fit.covariance[0, 0] == pytest.approx(fit.energy_sigma ** 2)
    assert fit.covariance[1, 1] == pytest.approx(fit.filter_sigma ** 2)
    assert fit.covariance[0, 1] == pytest.approx(
        fit.correlation * fit.energy_sigma * fit.filter_sigma)
    assert fit.deviations["rms_percent"].shape == (10,)
    assert np.all(fit.deviations["max_percent"] >= fit.deviations["rms_percent"])
    assert len(fit.points["depth"]) == int(fit.deviations["points"].sum())
    assert fit.values == {"energy": fit.energy, "filter": fit.filter}
    assert fit.to_dict()["energy_MeV"] == pytest.approx(fit.energy, rel=1e-5)


def test_plots_return_figures(fit):
    figure = beamfit.plots.plot_fit(fit)
    top, bottom = figure.axes[:2]
    assert len(top.lines) == 20  # ten fitted curves, ten sets of reference points
    assert len(bottom.lines) == 11
    assert beamfit.plots.plot_valley(fit).axes
    s = beamfit.spectrum(10, 29, 13)
    line = beamfit.plots.plot_spectrum(s).axes[0].lines[0]
    np.testing.assert_array_equal(line.get_ydata(), s.fluence)


@pytest.mark.parametrize("scans", [FIXTURES / "scans" / "photons.mcc",
                                   FIXTURES / "scans" / "curves.csv"])
def test_example_fits_and_saves_its_figure(library_folder, tmp_path, scans):
    figure = tmp_path / "fit.png"
    r = subprocess.run([sys.executable, str(ROOT / "examples" / "fit_depth_dose.py"),
                        "--library", str(library_folder), "--scans", str(scans),
                        "--figure", str(figure)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "energy   =" in r.stdout and "PDD 10 cm" in r.stdout
    assert figure.stat().st_size > 10000
    assert Path(figure).read_bytes()[:4] == b"\x89PNG"
