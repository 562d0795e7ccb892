"""The plots return figures, and the example fits a measured export and makes its figure on the
small library."""

import re
import subprocess
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import beamfit  # noqa: E402
import beamfit.plots  # noqa: E402
from conftest import FIXTURES, MEASURED_FILE, ROOT  # noqa: E402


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


def test_plots_of_a_measured_fit_and_a_comparison(library, library_folder, measured,
                                                  measured_fit):
    figure = beamfit.plots.plot_fit(measured_fit)
    top, bottom = figure.axes[:2]
    assert len(top.lines) == 6  # per curve the fit's line and the measured points
    points = top.lines[1]  # the 10 cm PDD's points: the measurement over its scale
    np.testing.assert_allclose(points.get_ydata()[0],
                               measured_fit.curves[0]["value"][0] / measured_fit.curves[0]["scale"])
    assert len(bottom.lines) == 4
    comparison = beamfit.compare(library, measured, fit=measured_fit)
    figure = beamfit.plots.plot_comparison(comparison)
    top, bottom = figure.axes[:2]
    assert len(top.lines) == 6 and len(bottom.lines) == 4
    np.testing.assert_array_equal(bottom.lines[0].get_ydata(),
                                  comparison.curves[0].gamma["2%/2mm"])
    # The TMR is drawn times 100, on the PDD's axis.
    np.testing.assert_allclose(top.lines[5].get_ydata(), 100 * comparison.curves[2].measured)


def run_example(library_folder, tmp_path, *args):
    figure = tmp_path / "fit.png"
    r = subprocess.run([sys.executable, str(ROOT / "examples" / "fit_depth_dose.py"),
                        "--library", str(library_folder), "--figure", str(figure), *args],
                       capture_output=True, text=True, cwd=library_folder)
    return r, figure


def test_example_fits_the_measured_file_and_saves_its_figure(library_folder, measured, tmp_path):
    r, figure = run_example(library_folder, tmp_path, "--scans", MEASURED_FILE, "--energy", "10")
    assert r.returncode == 0, r.stderr
    assert "energy   = 10.000 MeV held" in r.stdout
    scale = re.search(r"PDD 10 x 10 cm at SSD 100 cm \(measured.csv:1\): 9 points, scale (\S+),",
                      r.stdout)
    assert float(scale.group(1)) == pytest.approx(0.0123, rel=3e-3)
    assert "measured.csv:4 skipped: field side 20 mm" in r.stdout
    assert r.stdout.count("gamma 2%/2mm pass 100.00 %") == 3
    assert figure.stat().st_size > 10000
    assert Path(figure).read_bytes()[:4] == b"\x89PNG"


def test_example_fits_the_projects_example_session(library_folder, tmp_path):
    # The project's own example scan of the agreement report's tests: a PDD and a TMR of a 2 MeV
    # beam beside a profile and a 2 cm field, which are left aside with the reason.
    session = FIXTURES / "report" / "session.mcc"
    r, figure = run_example(library_folder, tmp_path, "--scans", str(session), "--energy", "2",
                            "--z", "74")
    assert r.returncode == 0, r.stderr
    assert "energy   = 2.000 MeV held" in r.stdout
    assert "session.mcc:3 skipped: profile" in r.stdout
    assert "session.mcc:4 skipped: field side 20 mm" in r.stdout
    assert r.stdout.count("gamma 2%/2mm pass") == 2
    assert Path(figure).read_bytes()[:4] == b"\x89PNG"


@pytest.mark.parametrize("scans", [FIXTURES / "scans" / "photons.mcc",
                                   FIXTURES / "scans" / "curves.csv"])
def test_example_says_why_a_file_cannot_be_fitted(library_folder, tmp_path, scans):
    r, figure = run_example(library_folder, tmp_path, "--scans", str(scans))
    assert r.returncode == 1
    assert f"{scans} holds no usable photon depth curve" in r.stderr
    assert "Traceback" not in r.stderr
    assert "depth curves" in r.stdout and not figure.exists()
