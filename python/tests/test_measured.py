"""The fit on measured scans and the agreement of measured curves with the model: the numbers
of beamfit fit --measured and beamfit compare, the free scales found, what is skipped and why."""

import json
import math
import subprocess

import numpy as np
import pytest

import beamfit
from conftest import (FIXTURES, MEASURED_BEAM, MEASURED_FILE, MEASURED_UNITS, program,
                      working_folder)


def run(folder, *args):
    return subprocess.run([program("BEAMFIT_PROGRAM"), *args], cwd=folder, check=True,
                          capture_output=True, text=True)


def test_fit_on_scans_is_beamfit_fit_measured(measured_fit, library_folder):
    run(library_folder, "fit", "--measured", MEASURED_FILE, "--z", "29", "--energy", "10",
        "--json", "measured_fit.json", "--output", "measured_fit")
    cli = json.loads((library_folder / "measured_fit.json").read_text())
    mine = measured_fit.to_dict()
    assert set(cli) - {"seconds"} <= set(mine)
    for key, value in cli.items():
        if key != "seconds":
            assert mine[key] == value, key
    assert [c["scan"] for c in cli["curves"]] == [1, 2, 3]
    assert measured_fit.filter == pytest.approx(cli["filter_mm"], rel=1e-5)


def test_fit_on_scans_finds_the_beam_and_each_curves_scale(measured_fit):
    fit = measured_fit
    assert fit.measured and fit.energy_held and fit.energy == MEASURED_BEAM["energy"]
    # Made from the model at 13 mm with a +-0.3 % ripple: the fit lands well within its sigma.
    assert abs(fit.filter - MEASURED_BEAM["filter"]) < fit.filter_sigma
    assert 0 < fit.filter_sigma < 10
    described = [c["description"] for c in fit.curves]
    assert described == ["PDD 10 x 10 cm at SSD 100 cm", "PDD 20 x 20 cm at SSD 100 cm",
                         "TMR 10 x 10 cm"]
    # Each PDD's detector units come back as its scale; the ripple leaves the rms near 0.2 %.
    for curve, (side, unit) in zip(fit.curves, MEASURED_UNITS.items()):
        assert curve["field"] == side
        assert curve["scale"] == pytest.approx(unit, rel=3e-3)
    assert fit.curves[2]["scale"] == pytest.approx(1.0, rel=3e-3)
    np.testing.assert_array_equal(fit.deviations["curve"], [1, 2, 3])
    np.testing.assert_array_equal(fit.deviations["side"], [100, 200, 100])
    assert np.all((fit.deviations["rms_percent"] > 0.05) & (fit.deviations["rms_percent"] < 0.5))
    assert np.all(fit.deviations["max_percent"] >= fit.deviations["rms_percent"])
    # Every point used belongs to a curve and carries the curve's side.
    assert sorted(set(fit.points["curve"])) == [1, 2, 3]
    assert int(fit.deviations["points"].sum()) == len(fit.points["depth"])
    np.testing.assert_array_equal(np.asarray(fit.points["side"])[np.asarray(fit.points["curve"]) == 2],
                                  200.0)
    # The 2 cm field is named as skipped, with the reason.
    (skipped,) = fit.files[0]["skipped"]
    assert skipped["scan"] == 4 and "30" in skipped["reason"]
    assert "measured.csv:4 skipped: field side 20 mm" in str(fit)
    assert f"scale {fit.curves[0]['scale']:.5g}, rms" in str(fit)


def test_fit_on_the_curves_alone_is_the_fit_on_the_file(library, library_folder, measured,
                                                        measured_fit):
    with working_folder(library_folder):
        again = library.fit([c for c in measured if c.field >= 30], z=29, energy=10)
    assert again.filter == measured_fit.filter
    assert again.chi2 == measured_fit.chi2
    assert [c["scale"] for c in again.curves] == [c["scale"] for c in measured_fit.curves]
    assert again.files[0]["skipped"] == []


def test_scans_without_a_usable_curve_are_refused_naming_the_file(library):
    scans = beamfit.read_scans(FIXTURES / "scans" / "photons.mcc")
    with pytest.raises(beamfit.errors.EntryError) as e:
        library.fit(scans, z=29)
    assert "photons.mcc holds no usable photon depth curve" in str(e.value)
    assert e.value.file.endswith("photons.mcc")
    with pytest.raises(TypeError):
        library.fit([1, 2], z=29)


def rounded(value, decimals):
    """A number as the report writes it (None for NaN)."""
    return None if math.isnan(value) else float(f"{value:.{decimals}f}")


def test_compare_is_beamfit_compare(library, library_folder, measured):
    run(library_folder, "compare", "--measured", MEASURED_FILE, "--energy", "10", "--z", "29",
        "--filter", "13", "--report", "agreement.html", "--json", "agreement.json")
    cli = json.loads((library_folder / "agreement.json").read_text())
    with working_folder(library_folder):
        c = beamfit.compare(library, measured, **MEASURED_BEAM)
    mine = c.to_dict()
    for key in cli:
        if key not in ("date", "command"):
            assert mine[key] == cli[key], key
    assert len(c.curves) == 3 and [s["scan"] for s in c.skipped] == [4]
    # The unrounded numbers are those the program prints to its decimals.
    for curve, written in zip(c.curves, cli["curves"]):
        for k, name in enumerate(("2%/2mm", "1%/1mm")):
            g = curve.gamma_summary[name]
            assert rounded(g["pass_rate"], 2) == written["gamma"][k]["pass_rate_percent"]
            assert rounded(g["mean"], 3) == written["gamma"][k]["mean"]
            assert rounded(g["max"], 3) == written["gamma"][k]["max"]
            assert g["points"] == written["gamma"][k]["points"]
        b = curve.dose_difference_beyond_dmax
        assert rounded(b["max_abs_percent"], 2) == written["dose_difference_beyond_dmax"][
            "max_abs_percent"]
        assert rounded(b["rms_percent"], 2) == written["dose_difference_beyond_dmax"]["rms_percent"]
        q = written["quality"]
        assert rounded(curve.quality["dmax"]["measured"], 1) == q["dmax"]["measured"]
        assert rounded(curve.quality["dmax"]["model"], 1) == q["dmax"]["model"]
        assert rounded(curve.quality["r50"]["model"], 1) == q["R50"]["model"]
        assert rounded(curve.quality["tpr"]["model"], 4) == q["TPR20,10"]["model"]
        assert rounded(curve.quality["tpr"]["sigma"], 4) == q["TPR20,10"]["sigma"]
        assert rounded(curve.scale, 6) == written["scale"]


def test_comparison_arrays_and_figures(library, library_folder, measured, tmp_path):
    with working_folder(library_folder):
        c = beamfit.compare(library, measured, **MEASURED_BEAM)
    pdd = c.curves[0]
    n = len(pdd.depth)
    assert pdd.measured.shape == pdd.model.shape == pdd.dose_difference.shape == (n,)
    assert pdd.gamma["2%/2mm"].shape == pdd.gamma["1%/1mm"].shape == (n,)
    # Scaled to the model by least squares: the measured PDD lies on the model within its ripple.
    np.testing.assert_allclose(pdd.measured, pdd.model, rtol=0.006)
    np.testing.assert_allclose(pdd.dose_difference,
                               100 * (pdd.model - pdd.measured) / pdd.measured.max(), atol=1e-9)
    # Made of the same model with a 0.3 % ripple: every point above the cut-off passes 2 %/2 mm.
    g = pdd.gamma["2%/2mm"]
    assert np.all(g[~np.isnan(g)] <= 1.0)
    assert pdd.gamma_summary["2%/2mm"]["pass_rate"] == 100.0
    # TPR20,10 comes of the 10 cm field only; the model's figures carry their sigma.
    assert 0.6 < pdd.quality["tpr"]["measured"] < 0.8 and pdd.quality["tpr"]["sigma"] > 0
    assert math.isnan(c.curves[1].quality["tpr"]["measured"])
    assert math.isnan(c.curves[1].quality["tpr"]["model"])
    assert pdd.model_value.shape == pdd.model_sigma.shape == pdd.model_depth.shape
    assert np.all(pdd.model_sigma >= 0)
    # Another beam agrees worse.
    soft = beamfit.compare(library, measured, energy=6, z=29, filter=13)
    assert (soft.curves[0].dose_difference_beyond_dmax["rms_percent"]
            > pdd.dose_difference_beyond_dmax["rms_percent"] + 1.0)
    c.write_report(tmp_path / "agreement.html", tmp_path / "agreement.json")
    html = (tmp_path / "agreement.html").read_bytes()
    assert html.startswith(b"<!DOCTYPE html>") and b"\r\n" in html
    assert json.loads((tmp_path / "agreement.json").read_text())["curves"] == c.to_dict()["curves"]
    with pytest.raises(ValueError):
        beamfit.compare(library, measured, energy=10, z=29)


def test_compare_with_a_fit_keeps_the_fits_scales(library, library_folder, measured,
                                                  measured_fit):
    with working_folder(library_folder):
        c = beamfit.compare(library, measured, fit=measured_fit)
    assert c.to_dict()["report"] == "beamfit fit"
    assert c.beam["filter"] == measured_fit.filter
    for curve, used in zip(c.curves, measured_fit.curves):
        assert (curve.file, curve.scan) == (used["file"], used["scan"])
        assert curve.scale == pytest.approx(1.0 / used["scale"], rel=1e-12)
        assert curve.normalisation == "the fit's scale"
    beam = {p["name"]: p for p in c.to_dict()["beam"]}
    assert beam["energy"]["note"] == "held" and beam["filter (lead)"]["note"] == "fitted"


def test_compare_with_a_reference_fit_scales_by_least_squares(library, library_folder, measured,
                                                              fit):
    with working_folder(library_folder):
        c = beamfit.compare(library, measured, fit=fit)
        given = beamfit.compare(library, measured, energy=fit.energy, z=fit.z, filter=fit.filter)
    assert c.to_dict()["normalisation"] == given.to_dict()["normalisation"]
    assert [k.normalisation for k in c.curves] == ["least squares beyond the maximum"] * 3
    assert [k.scale for k in c.curves] == [k.scale for k in given.curves]
    with pytest.raises(ValueError):
        beamfit.compare(library, measured, fit=fit, energy=10)
