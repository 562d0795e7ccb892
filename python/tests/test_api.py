"""Arrays of the right shape and units, the readers, the library's build and resume, Ctrl-C."""

import _thread
import shutil
import threading

import numpy as np
import pytest

import beamfit
from conftest import FIXTURES, SMALL_PLAN, copy_data


def test_default_prediction_is_the_ten_field_table(library):
    p = library.predict(energy=10, z=29, filter=13)
    assert p.tmr.shape == p.tmr_sigma.shape == (10, 300)
    np.testing.assert_array_equal(p.depth, np.arange(300) + 0.5)
    np.testing.assert_array_equal(p.sides, [40, 60, 80, 100, 120, 150, 200, 250, 300, 350])
    np.testing.assert_array_equal(p.tmr, p.table.tmr)
    np.testing.assert_array_equal(p.tmr_sigma, p.table.sigma)
    assert p.pdd is None and p.ssd is None
    at = library.predict(energy=10, z=29, filter=13, depth=beamfit.DEPTHS)
    np.testing.assert_allclose(at.tmr, p.table.tmr, rtol=1e-12, atol=0)
    np.testing.assert_allclose(at.tmr_sigma, p.table.sigma, rtol=1e-12, atol=0)
    # TMR is 1 at each field's maximum; TPR20,10 is the 10 cm field's 200 mm over 100 mm row.
    np.testing.assert_allclose(p.tmr.max(axis=1), 1.0)
    assert p.tpr == pytest.approx(p.table.tmr[3, 199] / p.table.tmr[3, 99], rel=1e-12)
    assert 0 < p.tpr_sigma < 0.1


def test_pdd_at_an_ssd_in_percent_with_sigma(library):
    depth = np.arange(0, 301, 10.0)
    p = library.predict(energy=10, z=29, filter=13, ssd=1000, sides=[50, 100, 200], depth=depth)
    assert p.pdd.shape == p.pdd_sigma.shape == p.tmr.shape == (3, len(depth))
    np.testing.assert_array_equal(p.sides, [50, 100, 200])
    np.testing.assert_array_equal(p.depth, depth)
    # Percent at the maximum (the grid may miss the maximum by up to half a bin's change).
    assert np.all(p.pdd.max(axis=1) > 90) and np.all(p.pdd.max(axis=1) <= 100.0 + 1e-9)
    assert np.all((p.pdd_depth_of_maximum > 5) & (p.pdd_depth_of_maximum < 60))
    # Divergence and inverse square: a PDD falls faster than the TMR of its side.
    assert np.all(p.pdd[:, -5] < 100 * p.tmr[:, -5])
    assert np.all(p.pdd_sigma[:, 5:] > 0) and np.all(p.pdd_sigma < 5)
    # A side stated at 1000 mm from the source is smaller at an SSD of 900 mm: less scatter.
    near = library.predict(energy=10, z=29, filter=13, ssd=900, sides=[200], depth=depth)
    stated = library.predict(energy=10, z=29, filter=13, ssd=900, sides=[200], depth=depth,
                             isocentre=1000)
    assert stated.pdd[0, -10] < near.pdd[0, -10]


def test_tmr_of_a_stored_side_agrees_with_the_table(library):
    table = library.predict(energy=10, z=29, filter=13)
    side = library.predict(energy=10, z=29, filter=13, sides=[100])
    s = np.hypot(side.tmr_sigma[0], table.tmr_sigma[3]) + 1e-12
    assert np.all(np.abs(side.tmr[0] - table.tmr[3]) < 3 * s + 1e-9)


def test_spectrum_has_the_400_bins():
    s = beamfit.spectrum(10, 29, 13)
    assert s.photon_energy.shape == s.fluence.shape == (400,)
    assert s.photon_energy[0] == pytest.approx(0.025) and s.photon_energy[-1] == pytest.approx(19.975)
    assert s.fluence.max() == pytest.approx(1.0)
    assert np.all(s.fluence[s.photon_energy > 10.0] == 0)
    assert 1.0 < s.mean_energy < 5.0
    harder = beamfit.spectrum(10, 29, 30)
    assert harder.mean_energy > s.mean_energy  # more filter, harder beam


def test_read_scans_gives_curves_in_mm_and_skipped_scans_with_reasons():
    scans = beamfit.read_scans(FIXTURES / "scans" / "photons.mcc")
    assert scans.format == "mcc"
    first = scans[0]
    assert first.kind == "PDD" and first.field == 100 and first.ssd == 1000
    np.testing.assert_array_equal(first.depth, [0, 10, 15, 50, 100])
    assert first.value[2] == pytest.approx(100.1)  # two readings at 15 mm averaged
    assert first.normalised().max() == pytest.approx(100)
    assert first.metadata["detector"] == "CHAMBER_A"
    assert [s.scan for s in scans.skipped] == [3]
    assert "profile" in scans.skipped[0].reason


def test_reference_and_results_read(library_folder, tmp_path):
    ref = beamfit.read_reference(library_folder / "10MV-standardTMR.std")
    rows = len(ref.depth)
    assert ref.tmr.shape == (10, rows) and ref.line.shape == (rows,)
    assert ref.tpr == pytest.approx(0.737)
    assert beamfit.read_reference(_write(tmp_path / "copy.std", ref.to_text())).tpr == ref.tpr


def _write(path, text):
    path.write_bytes(text.encode())
    return path


ERRORS = [
    # (what, call, exception class, built-in class, line)
    ("missing reference", lambda d: beamfit.read_reference(d / "none.std"),
     beamfit.errors.MissingFileError, FileNotFoundError, 0),
    ("bad row", lambda d: beamfit.read_reference(
        _write(d / "bad.std", "0.7\ncaption\n10,1,1,1,1,1,1,1,1,1,1\n20,1,1,x,1,1,1,1,1,1,1\n")),
     beamfit.errors.ContentError, ValueError, 4),
    ("bad scan", lambda d: beamfit.read_scans(_write(d / "bad.csv", "# kind=PDD, field_mm=100, "
                                                     "ssd_mm=1000\n0,50\n10,abc\n")),
     beamfit.errors.ContentError, ValueError, 3),
    ("no library", lambda d: beamfit.Library(d).predict(energy=10, z=29, filter=1),
     beamfit.errors.BeamfitError, Exception, 0),
    ("unknown material", lambda d: beamfit.spectrum(10, 29, 1, material="cheese"),
     beamfit.errors.EntryError, ValueError, 0),
]


@pytest.mark.parametrize("what,call,cls,builtin,line", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_carry_the_message_file_and_line(tmp_path, what, call, cls, builtin, line):
    copy_data(tmp_path)
    with pytest.raises(cls) as caught:
        call(tmp_path)
    e = caught.value
    assert isinstance(e, builtin)
    assert e.line == line
    assert e.message and str(e) == e.message
    if e.file:
        assert e.file.split("/")[-1] in e.message
    if line:
        assert f"line {line}" in e.message


def test_prediction_outside_the_library_names_the_cause(library):
    with pytest.raises(beamfit.BeamfitError):
        library.predict(energy=25, z=29, filter=1)


def test_library_is_shared_not_copied(library):
    before = library.batch_means()
    assert not before.flags.writeable and not before.flags.owndata
    library.predict(energy=10, z=29, filter=13)
    library.predict(energy=8, z=29, filter=5, ssd=1000, sides=[100])
    after = library.batch_means()
    assert np.shares_memory(before, after)
    assert before.__array_interface__["data"][0] == after.__array_interface__["data"][0]
    assert before.shape[1:] == (5, 10, 300)


def test_build_reports_progress_stops_on_an_exception_and_resumes(tmp_path):
    copy_data(tmp_path)
    seen = []

    def progress(p):
        seen.append(p)
        raise RuntimeError("stop here")

    plan = dict(histories_per_bin=300, max_energy=12, batches=4)
    with pytest.raises(RuntimeError, match="stop here"):
        beamfit.Library(tmp_path).build(threads=1, progress=progress, **plan)
    assert (tmp_path / "beam_kernels.lib.partial").exists()
    assert not (tmp_path / "beam_kernels.lib").exists()
    assert seen and seen[0].bins_total == 240 and seen[0].bins_done < 240
    report = beamfit.Library(tmp_path).build(threads=2, **plan)
    assert report.complete and report.units_resumed > 0
    again = beamfit.Library(tmp_path).build(threads=2, **plan)
    assert again.already_complete
    with pytest.raises(beamfit.errors.MismatchError):
        beamfit.Library(tmp_path).build(threads=2, **SMALL_PLAN)


def test_ctrl_c_stops_a_build_and_keeps_its_units(tmp_path):
    copy_data(tmp_path)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        beamfit.Library(tmp_path).build(threads=1, histories_per_bin=400, batches=2)
    timer.cancel()
    assert (tmp_path / "beam_kernels.lib.partial").exists()
    assert not (tmp_path / "beam_kernels.lib").exists()


def test_fit_releases_the_interpreter_and_stops_on_ctrl_c(library, library_folder):
    reference = beamfit.read_reference(library_folder / "10MV-standardTMR.std")
    done = threading.Event()
    result = {}

    def work():
        result["fit"] = library.fit(reference, z=29)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    ticks = 0
    while not done.wait(0.001):
        ticks += 1  # runs only while the fit has let go of the interpreter
    worker.join()
    assert ticks > 20 and result["fit"].evaluations > 0

    timer = threading.Timer(0.05, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        library.fit(reference, z=29)
    timer.cancel()
