"""beamfit: the beam model's kernel library, prediction and fit, for notebooks.

Units throughout: energies in MeV, depths, field sides, SSD and filter thickness in mm,
TMR as a fraction of its maximum (1 at the maximum), PDD in percent (100 at the maximum);
every uncertainty ("sigma") is one standard deviation. Arrays are numpy arrays.

    import beamfit
    library = beamfit.Library("build/run")           # holds beam_kernels.lib
    p = library.predict(energy=10, z=29, filter=13)  # TMR of the ten fields, TPR20,10 +- sigma
    fit = library.fit(beamfit.read_reference("10MV-standardTMR.std"), z=29)
    print(fit)
    scans = beamfit.read_scans("pdd.mcc")             # measured PDD, TPR, TMR curves
    fit = library.fit(scans, z=29)                    # each curve with a free scale of its own
    print(beamfit.compare(library, scans, fit=fit))   # gamma, dose difference, dmax, R50 ...

Failures raise beamfit.errors.BeamfitError (with the message, file and line); long calls
(Library.build, Library.fit) release the interpreter and stop on Ctrl-C.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, Sequence

import numpy as np

from . import errors
from ._beamfit import FIELD_SIDES_MM as _FIELD_SIDES_MM
from ._beamfit import MATERIALS
from . import _beamfit
from .errors import BeamfitError

__all__ = [
    "BeamfitError", "errors", "MATERIALS", "FIELD_SIDES", "DEPTHS", "data_folder",
    "ScanCurve", "SkippedScan", "ScanSet", "read_scans", "Reference", "read_reference",
    "ResultTable", "read_result", "Spectrum", "spectrum", "BuildProgress", "BuildReport",
    "Prediction", "FitResult", "Library", "CurveAgreement", "Comparison", "compare",
]

#: Sides of the ten square fields of a TMR table [mm] (4 ... 35 cm).
FIELD_SIDES = np.array(_FIELD_SIDES_MM)
FIELD_SIDES.flags.writeable = False
#: Centres of the 300 depth bins of a TMR table [mm]: bin d covers d - 1 ... d mm.
DEPTHS = np.arange(300) + 0.5
DEPTHS.flags.writeable = False

LIBRARY_FILE = "beam_kernels.lib"


def data_folder() -> Path:
    """The folder of the data files shipped with the package (water20.dat, ELDAT.dat, the filter
    materials' attenuation files, 10MV-standardTMR.std)."""
    return Path(__file__).resolve().parent / "data"


def _path(p) -> str:
    return os.fspath(p)


# ------------------------------------------------------------------------------------ scans


@dataclass(frozen=True)
class ScanCurve:
    """One measured photon depth curve.

    Attributes:
        depth: depths from the water surface [mm], ascending.
        value: the signal as measured (not renormalised), one per depth.
        kind: "PDD", "TPR" or "TMR".
        field: square field side [mm] (the equivalent square of a rectangle).
        ssd: source-surface distance [mm], or None when the file does not give it.
        isocentre: source-axis distance [mm], or None.
        energy: the beam energy as the file writes it ("6.00", "18 MV").
        detector: the detector as the file names it.
        source_file, scan, line: where the curve was read (scan number and its first line).
    """

    depth: np.ndarray
    value: np.ndarray
    kind: str
    field: float
    ssd: Optional[float]
    isocentre: Optional[float]
    energy: str
    detector: str
    source_file: str
    scan: int
    line: int

    @property
    def metadata(self) -> dict:
        """Everything but the arrays, as a dictionary."""
        return {k: getattr(self, k) for k in ("kind", "field", "ssd", "isocentre", "energy",
                                              "detector", "source_file", "scan", "line")}

    def normalised(self) -> np.ndarray:
        """The values scaled to 100 (PDD) or 1 (TPR, TMR) at their maximum."""
        top = 100.0 if self.kind == "PDD" else 1.0
        return self.value * (top / self.value.max())

    def __repr__(self):
        ssd = f", SSD {self.ssd:g} mm" if self.ssd is not None else ""
        return (f"ScanCurve({self.kind}, field {self.field:g} mm{ssd}, {len(self.depth)} points "
                f"{self.depth[0]:g} ... {self.depth[-1]:g} mm, scan {self.scan} of "
                f"{self.source_file})")


@dataclass(frozen=True)
class SkippedScan:
    """A scan of the file that is not an open photon depth curve, and why."""

    scan: int
    line: int
    reason: str
    reason_ja: str


@dataclass(frozen=True)
class ScanSet:
    """Everything read from one scan file: the depth curves, the scans left aside with their
    reasons, and the notes the reading made (an equivalent square, a turned depth axis...)."""

    file: str
    format: str
    curves: list
    skipped: list
    notes: list

    def __iter__(self):
        return iter(self.curves)

    def __len__(self):
        return len(self.curves)

    def __getitem__(self, i):
        return self.curves[i]


def _scan_files(scans) -> list:
    """The measured files of ``scans`` (a ScanSet, a ScanCurve, the path of a scan file, or a
    sequence of these) as the compiled module takes them: per file its curves and, for a
    ScanSet, the scans its reader left aside. ScanCurves are grouped by their source file in
    the order they come."""
    if isinstance(scans, (ScanSet, ScanCurve, str, os.PathLike)):
        scans = [scans]
    files = {}
    for item in scans:
        if isinstance(item, (str, os.PathLike)):
            item = read_scans(item)
        if isinstance(item, ScanSet):
            entry = files.setdefault(item.file, {"file": item.file, "format": item.format,
                                                 "curves": [], "skipped": []})
            entry["format"] = item.format
            entry["curves"].extend(_curve_dict(c) for c in item.curves)
            entry["skipped"].extend(vars(k) for k in item.skipped)
        elif isinstance(item, ScanCurve):
            entry = files.setdefault(item.source_file, {"file": item.source_file, "format": "",
                                                        "curves": [], "skipped": []})
            entry["curves"].append(_curve_dict(item))
        else:
            raise TypeError("measured curves are a ScanSet (read_scans), ScanCurve objects or "
                            f"scan file paths, not {type(item).__name__}")
    if not files:
        raise ValueError("no measured curve given")
    return list(files.values())


def _curve_dict(c: ScanCurve) -> dict:
    d = {k: getattr(c, k) for k in ("kind", "field", "ssd", "isocentre", "energy", "detector",
                                    "source_file", "scan", "line")}
    d["depth"] = np.asarray(c.depth, dtype=float)
    d["value"] = np.asarray(c.value, dtype=float)
    return d


def _is_scans(x) -> bool:
    if isinstance(x, (ScanSet, ScanCurve)):
        return True
    return (isinstance(x, (list, tuple)) and len(x) > 0
            and all(isinstance(i, (ScanSet, ScanCurve)) for i in x))


def read_scans(path) -> ScanSet:
    """Reads a water-tank scan export (mcc, RFA300 ASCII, w2CAD or CSV, told from its content).

    Returns a ScanSet: its ``curves`` (ScanCurve: depth [mm], value, kind, field [mm], SSD
    [mm]...), the ``skipped`` scans (profiles, electrons, fields wider than 35 cm...) with their
    reasons, and the ``notes``. A malformed file raises ContentError naming the file and line.
    """
    d = _beamfit.read_scans(_path(path))
    curves = [ScanCurve(**c) for c in d["curves"]]
    skipped = [SkippedScan(**s) for s in d["skipped"]]
    notes = [n["text"] for n in d["notes"]]
    return ScanSet(_path(path), d["format"], curves, skipped, notes)


# ------------------------------------------------------------------------------- references


@dataclass(frozen=True)
class Reference:
    """A reference TMR table (.std): measured TMR of the ten fields at up to 30 depths.

    Attributes:
        file: the file read.
        tpr: the TPR20,10 stated on its first line.
        depth: the rows' depths [mm], shape (rows,).
        tmr: TMR of field i (side FIELD_SIDES[i]) at depth j, shape (10, rows).
        line: the file line of each row.
        warnings: what the reader warns about (a shallow deepest row, a stated TPR20,10 the
            table disagrees with).
        table_tpr: TPR20,10 from the table itself (negative when it lacks 100 or 200 mm).
    """

    file: str
    tpr: float
    depth: np.ndarray
    tmr: np.ndarray
    line: np.ndarray
    warnings: list
    table_tpr: float

    @property
    def sides(self) -> np.ndarray:
        """Field sides [mm] of the rows of ``tmr``."""
        return FIELD_SIDES

    def to_text(self) -> str:
        """The table in the .std layout, every number in full precision."""
        lines = [f"{self.tpr!r}", "reference TMR, depth [mm] then ten fields"]
        for j, z in enumerate(self.depth):
            lines.append(",".join(repr(float(v)) for v in [z, *self.tmr[:, j]]))
        return "\r\n".join(lines) + "\r\n"

    def __repr__(self):
        return (f"Reference({self.file}: TPR20,10 {self.tpr:.4f}, {len(self.depth)} rows "
                f"{self.depth[0]:g} ... {self.depth[-1]:g} mm)")


def _reference(d) -> Reference:
    return Reference(d["file"], d["tpr"], d["depth"], d["tmr"], d["line"], d["warnings"],
                     d["table_tpr"])


def read_reference(path) -> Reference:
    """Reads a reference TMR file (.std) strictly: depths in mm, ten fields per row, at most 30
    rows. Anything malformed raises ContentError with the file, line and column."""
    return _reference(_beamfit.read_reference(_path(path)))


# ---------------------------------------------------------------------------------- results


@dataclass(frozen=True)
class ResultTable:
    """A result table of a run or a prediction (.tmr), or its uncertainty file (.unc).

    Attributes:
        file, kind: the file and "tmr" or "unc".
        histories, energy, z, filter: the header (history total, electron energy [MeV], target
            Z, filter thickness [mm]).
        depth: centres of the 300 depth rows [mm] (row d covers d - 1 ... d mm).
        values: the table, shape (10, 300): TMR for .tmr, their 1 sigma for .unc.
        sigma: for a .tmr with its NAME.unc and matching NAME.sum beside it, the 1 sigma table;
            otherwise None.
        tpr: TPR20,10 of the table (None for .unc); tpr_sigma from NAME.sum when present.
        summary: the run summary NAME.sum as a dictionary, or None.
    """

    file: str
    kind: str
    histories: float
    energy: float
    z: float
    filter: float
    values: np.ndarray
    sigma: Optional[np.ndarray]
    tpr: Optional[float]
    summary: Optional[dict]
    header: list

    depth = DEPTHS
    sides = FIELD_SIDES

    @property
    def tpr_sigma(self) -> Optional[float]:
        return self.summary["tpr_sigma"] if self.summary else None


def read_result(path) -> ResultTable:
    """Reads a result table (.tmr, with NAME.unc and NAME.sum when they belong to it) or an
    uncertainty table (.unc)."""
    d = _beamfit.read_result(_path(path))
    return ResultTable(d["file"], d["kind"], d["histories"], d["energy"], d["z"], d["filter"],
                       d["values"], d["sigma"], d["tpr"], d["summary"], d["header"])


# --------------------------------------------------------------------------------- spectrum


@dataclass(frozen=True)
class Spectrum:
    """The photon spectrum of the model in its 400 bins of 50 keV.

    Attributes:
        photon_energy: bin centres [MeV] (0.025 ... 19.975).
        fluence: relative fluence per bin, 1 at the maximum.
        energy, z, filter, material: the parameters as a run reads them back (electron energy
            [MeV], target Z, filter thickness [mm] and material).
        mean_energy: fluence-weighted mean photon energy [MeV].
    """

    photon_energy: np.ndarray
    fluence: np.ndarray
    energy: float
    z: float
    filter: float
    material: str
    mean_energy: float


def spectrum(energy: float, z: float, filter: float, material: str = "lead",
             data=None) -> Spectrum:
    """The spectrum of electrons of ``energy`` [MeV] on a target of atomic number ``z``
    through ``filter`` [mm] of ``material`` ("lead"/"Pb", "copper"/"Cu", "iron"/"steel"/"Fe",
    "tungsten"/"W", "aluminium"/"Al"), with the attenuation data of ``data`` (default: the
    package's data folder)."""
    d = _beamfit.spectrum(float(energy), float(z), float(filter), material,
                          _path(data) if data is not None else str(data_folder()))
    return Spectrum(**d)


# ---------------------------------------------------------------------------------- library


@dataclass(frozen=True)
class BuildProgress:
    """Progress of a library build, passed to the ``progress`` callback."""

    bins_done: int
    bins_total: int
    seconds_elapsed: float
    seconds_left: Optional[float]  # None while unknown


@dataclass(frozen=True)
class BuildReport:
    """How a build ended: ``complete``; ``already_complete`` when nothing had to be run;
    bins and units taken over from an interrupted build's partial file; notes; seconds."""

    complete: bool
    already_complete: bool
    bins_resumed: int
    units_resumed: int
    notes: list
    seconds: float


@dataclass(frozen=True)
class TmrTable:
    """The TMR table of the ten fields as a run writes it.

    Attributes:
        tmr, sigma: shape (10, 300), row d covering d - 1 ... d mm.
        tpr, tpr_sigma: TPR20,10 = TMR(10 x 10, 200 mm) / TMR(10 x 10, 100 mm) and its 1 sigma.
        depth_of_maximum: the depth row of each field's maximum [mm], shape (10,).
        batches: the library's batches (the jackknife's replicas).
    """

    tmr: np.ndarray
    sigma: np.ndarray
    tpr: float
    tpr_sigma: float
    depth_of_maximum: np.ndarray
    batches: int

    depth = DEPTHS
    sides = FIELD_SIDES


def _table(d) -> TmrTable:
    return TmrTable(d["tmr"], d["sigma"], d["tpr"], d["tpr_sigma"],
                    np.asarray(d["depth_of_maximum"]), d["batches"])


@dataclass(frozen=True)
class Prediction:
    """Depth curves predicted from the kernel library, each with its 1 sigma (jackknife over
    the library's batches).

    Attributes:
        energy, z, filter, material: the spectrum's parameters as a run reads them.
        depth: depths of the curves [mm].
        sides: square field sides of the curves [mm] (the ten stored fields by default).
        tmr, tmr_sigma: TMR, shape (len(sides), len(depth)).
        tmr_depth_of_maximum: depth of each TMR curve's maximum [mm].
        ssd: source-surface distance of the PDDs [mm], or None.
        pdd, pdd_sigma: PDD [%] at ``ssd``, shape (len(sides), len(depth)); None without ssd.
        pdd_depth_of_maximum: [mm], or None.
        tpr, tpr_sigma: TPR20,10 and its 1 sigma.
        table: the ten-field table as ``beamfit predict`` writes it (TmrTable).
    """

    energy: float
    z: float
    filter: float
    material: str
    depth: np.ndarray
    sides: np.ndarray
    tmr: np.ndarray
    tmr_sigma: np.ndarray
    tmr_depth_of_maximum: np.ndarray
    ssd: Optional[float]
    pdd: Optional[np.ndarray]
    pdd_sigma: Optional[np.ndarray]
    pdd_depth_of_maximum: Optional[np.ndarray]
    table: TmrTable

    @property
    def tpr(self) -> float:
        return self.table.tpr

    @property
    def tpr_sigma(self) -> float:
        return self.table.tpr_sigma

    def __repr__(self):
        return (f"Prediction({self.energy:g} MeV, Z {self.z:g}, {self.filter:.2f} mm of "
                f"{self.material}: TPR20,10 = {self.tpr:.4f} ± {self.tpr_sigma:.4f})")


def _prediction(d) -> Prediction:
    return Prediction(d["energy"], d["z"], d["filter"], d["material"], d["depth"], d["sides"],
                      d["tmr"], d["tmr_sigma"], d["tmr_depth_of_maximum"], d.get("ssd"),
                      d.get("pdd"), d.get("pdd_sigma"), d.get("pdd_depth_of_maximum"),
                      _table(d["table"]))


@dataclass(frozen=True)
class FitResult:
    """The fitted electron energy and filter thickness with their uncertainty.

    Attributes:
        energy, energy_sigma: [MeV]; filter, filter_sigma: [mm] (sigma 0 when held).
        correlation: of energy and filter (0 when one is held).
        covariance: 2 x 2 of (energy [MeV], filter [mm]): the reference's scatter plus the
            library's statistics (library_covariance alone).
        chi2, chi2_reduced, degrees_of_freedom; covariance_scaled: the region widened by a
            reduced chi-square above 1.
        energy_held, filter_held, energy_at_bound, filter_at_bound: flags.
        material, z: the filter material and the target Z.
        tpr, tpr_sigma: TPR20,10 predicted at the optimum; tpr_reference: the reference's.
        deviations: per field (side [mm]): points used, rms and largest |deviation| [%] of
            prediction against reference (arrays of shape (10,)); for measured curves per
            curve (curve 1, 2 ..., side [mm], points, scale, rms_percent, max_percent).
        points: the reference values used (side, depth [mm], reference, predicted, sigma,
            curve: the measured curve of the point, 0 for a table's row).
        table: the prediction at the optimum (TmrTable).
        valley: chi-square along the valley of equal beam hardness (energy, filter, chi2,
            delta_chi2, tpr, mean_energy arrays).
        open_valley, out_of_reach: what the reference determines when the region reaches an
            edge of the range; whether the beam is harder than the material reaches.
        candidates: with material="auto", each material's fit.
        reference: the reference (or the scans) fitted; seconds: the fit's time; evaluations.
        curves: for measured curves, each curve used (file, scan, kind, field [mm], ssd [mm],
            description, points, scale: measured value per unit of the model (PDD 100, TMR 1
            at the maximum), rms_percent, max_percent, and the depth [mm] and value arrays of
            the points used); None for a reference table.
        files: for measured curves, per file the scans used and those skipped with the reason.
    """

    energy: float
    energy_sigma: float
    filter: float
    filter_sigma: float
    correlation: float
    covariance: np.ndarray
    library_covariance: np.ndarray
    chi2: float
    chi2_reduced: float
    degrees_of_freedom: int
    covariance_scaled: bool
    energy_held: bool
    filter_held: bool
    energy_at_bound: bool
    filter_at_bound: bool
    material: str
    z: float
    tpr_reference: float
    deviations: dict
    points: dict
    table: TmrTable
    valley: dict
    open_valley: dict
    out_of_reach: dict
    candidates: Optional[list]
    evaluations: int
    seconds: float
    reference: object = field(repr=False)
    _json: str = field(repr=False)
    curves: Optional[list] = None
    files: Optional[list] = None

    @property
    def measured(self) -> bool:
        """Whether the fit is to measured curves (each with a free scale)."""
        return self.curves is not None

    @property
    def tpr(self) -> float:
        return self.table.tpr

    @property
    def tpr_sigma(self) -> float:
        return self.table.tpr_sigma

    @property
    def values(self) -> dict:
        """The fitted parameters: {"energy": MeV, "filter": mm}."""
        return {"energy": self.energy, "filter": self.filter}

    @property
    def sigmas(self) -> dict:
        return {"energy": self.energy_sigma, "filter": self.filter_sigma}

    def to_dict(self) -> dict:
        """The summary of ``beamfit fit --json`` (or ``beamfit fit --measured --json``: same
        keys and numbers), with the covariance matrix and the points used added as lists."""
        d = json.loads(self._json)
        d["covariance"] = self.covariance.tolist()
        d["library_covariance"] = self.library_covariance.tolist()
        d["points_used"] = {k: np.asarray(v).tolist() for k, v in self.points.items()}
        if self.candidates is not None:
            d["candidates"] = self.candidates
        return d

    def __str__(self):
        e = ("held" if self.energy_held else f"± {self.energy_sigma:.3f}")
        t = ("held" if self.filter_held else f"± {self.filter_sigma:.2f}")
        lines = [
            f"energy   = {self.energy:.3f} MeV {e}",
            f"filter   = {self.filter:.2f} mm {t} of {self.material}",
            f"correlation = {self.correlation:.3f}",
            f"chi2/dof = {self.chi2_reduced:.3f} ({self.degrees_of_freedom} degrees of freedom)",
            f"TPR20,10 = {self.tpr:.4f} ± {self.tpr_sigma:.4f}" + (
                f" ({'measured' if self.measured else 'reference'} {self.tpr_reference:.4f})"
                if self.tpr_reference > 0 else ""),
        ]
        for c in self.curves or ():
            lines.append(f"  {c['description']} ({c['file']}:{c['scan']}): {c['points']} points, "
                         f"scale {c['scale']:.5g}, rms {c['rms_percent']:.3f} %, "
                         f"max {c['max_percent']:.3f} %")
        for f in self.files or ():
            for k in f["skipped"]:
                lines.append(f"  {f['file']}:{k['scan']} skipped: {k['reason']}")
        return "\n".join(lines)


def _fit_result(d, reference) -> FitResult:
    curves = d.get("curves")
    if curves is None:
        deviations = {"side": FIELD_SIDES, "points": np.asarray(d["field_points"]),
                      "rms_percent": d["field_rms_percent"],
                      "max_percent": d["field_max_percent"]}
    else:
        deviations = {"curve": np.arange(1, len(curves) + 1),
                      "side": np.array([c["field"] for c in curves], dtype=float),
                      "points": np.array([c["points"] for c in curves], dtype=int),
                      "scale": np.array([c["scale"] for c in curves], dtype=float),
                      "rms_percent": np.array([c["rms_percent"] for c in curves], dtype=float),
                      "max_percent": np.array([c["max_percent"] for c in curves], dtype=float)}
    return FitResult(
        d["energy"], d["energy_sigma"], d["filter"], d["filter_sigma"], d["correlation"],
        d["covariance"], d["library_covariance"], d["chi2"], d["chi2_reduced"],
        d["degrees_of_freedom"], d["covariance_scaled"], d["energy_held"], d["filter_held"],
        d["energy_at_bound"], d["filter_at_bound"], d["material"], d["z"], d["tpr_reference"],
        deviations, d["points"], _table(d["table"]), d["valley"], d["open_valley"],
        d["out_of_reach"], d.get("candidates"), d["evaluations"], d["seconds"], reference,
        d["json"], curves, d.get("files"))


class Library:
    """The kernel library beam_kernels.lib: per 50 keV bin, the depth curves of the ten fields,
    from which any spectrum's TMR and PDD curves are predicted without a simulation run.

    ``path`` is the library file or the folder holding beam_kernels.lib (it need not exist
    yet: build() makes it). ``data`` is the folder of water20.dat, ELDAT.dat and the filter
    materials' files the library is checked against and built from: by default the library's
    folder when it holds water20.dat, otherwise the package's data folder.

    The library is read once, on first use, and shared by every call (never copied).
    """

    def __init__(self, path, data=None):
        path = Path(path)
        if path.is_dir() or path.suffix != ".lib":
            path = path / LIBRARY_FILE
        if data is None:
            data = path.parent if (path.parent / "water20.dat").is_file() else data_folder()
        self._lib = _beamfit.Library(str(path), _path(data))

    @property
    def path(self) -> Path:
        return Path(self._lib.file)

    @property
    def data(self) -> Path:
        return Path(self._lib.data)

    @property
    def complete(self) -> bool:
        """Whether the file holds a complete library built from the current data files."""
        return self._lib.complete()

    def info(self) -> dict:
        """Batches, seed, scale (of the default plan), histories per bin and the bins held."""
        return self._lib.info()

    def batch_means(self) -> np.ndarray:
        """The library's batch means [keV per history], shape (bins held, batches, 10, 300):
        a read-only view of the loaded library, not a copy."""
        return self._lib.batch_means()

    def build(self, threads: Optional[int] = None, scale: float = 1.0,
              progress: Optional[Callable[[BuildProgress], None]] = None, rebuild: bool = False,
              *, histories_per_bin: Optional[int] = None, max_energy: Optional[float] = None,
              batches: Optional[int] = None) -> BuildReport:
        """Builds the library (on all cores unless ``threads`` is given). ``scale`` multiplies
        the default plan's histories (smaller is faster and less precise). ``progress`` is
        called with a BuildProgress as bins complete (at most every 50 ms). Ctrl-C
        (KeyboardInterrupt) stops the build and keeps the finished units in
        beam_kernels.lib.partial; building again resumes them.
        A complete, current library is left as it is; one of another plan is rebuilt only with
        ``rebuild=True``. ``histories_per_bin`` (with ``max_energy`` [MeV] and ``batches``)
        gives a plain plan instead: that many histories in every bin up to ``max_energy``.
        """
        callback = None
        if progress is not None:
            def callback(d):
                progress(BuildProgress(**d))
        report = self._lib.build(threads, float(scale), histories_per_bin, max_energy, batches,
                                 rebuild, callback)
        return BuildReport(**report)

    def predict(self, *, energy: float, z: float, filter: float, material: str = "lead",
                ssd: Optional[float] = None, sides: Optional[Sequence[float]] = None,
                depth: Optional[Sequence[float]] = None,
                isocentre: Optional[float] = None) -> Prediction:
        """Predicts the depth curves of the spectrum of electrons of ``energy`` [MeV] on a target
        of atomic number ``z`` through ``filter`` [mm] of ``material``.

        Returns TMR curves of the ten stored fields (or of square ``sides`` [mm], 30 ... 350,
        defined at depth), and with ``ssd`` [mm] PDD curves [%] of the same sides at that
        source-surface distance, at ``depth`` [mm] (default the 300 depth-bin centres), each with
        its 1 sigma; and TPR20,10 with its sigma. A PDD's sides are stated at the surface, or
        at ``isocentre`` [mm] from the source when given (the field then scales to the SSD). The TMR table (``table``) has the numbers of
        ``beamfit predict``.
        """
        d = self._lib.predict(float(energy), float(z), float(filter), material,
                              None if ssd is None else float(ssd),
                              None if isocentre is None else float(isocentre),
                              None if sides is None else [float(s) for s in np.atleast_1d(sides)],
                              None if depth is None else [float(x) for x in np.atleast_1d(depth)])
        return _prediction(d)

    def fit(self, reference, *, z: float, material: str = "lead",
            energy: Optional[float] = None, filter: Optional[float] = None,
            energy_prior: Optional[tuple] = None, depth_min: Optional[float] = None,
            depth_max: float = 295.0, tolerance: float = 0.5,
            energy_range: tuple = (0.5, 20.0), filter_range: tuple = (0.0, 99.99)) -> FitResult:
        """Fits the electron energy [MeV] and the filter thickness [mm] to a reference TMR table
        (a Reference or the path of a .std file), as ``beamfit fit`` does, or to measured depth
        curves (a ScanSet of read_scans, a list of ScanSets or of ScanCurves), as
        ``beamfit fit --measured`` does: every PDD (at its SSD), TPR and TMR in its own geometry,
        each with a free scale of its own (its normalisation), and the result says per curve
        its scale and deviations and per file the scans used and skipped with the reason.

        ``z``: target atomic number (held). ``material``: the filter's, or "auto" to fit each and
        choose the best. ``energy`` or ``filter`` given: held at that value. ``energy_prior``:
        (mean, sigma) [MeV], a Gaussian prior. Rows deeper than ``depth_min`` [mm] (default:
        deeper than each field's maximum) and not deeper than ``depth_max`` [mm] are used;
        ``tolerance`` is the measurement tolerance [% of the value]. ``energy_range`` [MeV] and
        ``filter_range`` [mm] bound the search. Ctrl-C stops the fit (KeyboardInterrupt).
        """
        conditions = (
            float(z), material,
            None if energy is None else float(energy), None if filter is None else float(filter),
            None if energy_prior is None else (float(energy_prior[0]), float(energy_prior[1])),
            None if depth_min is None else float(depth_min), float(depth_max), float(tolerance),
            (float(energy_range[0]), float(energy_range[1])),
            (float(filter_range[0]), float(filter_range[1])))
        if _is_scans(reference):
            d = _beamfit.fit_scans(self._lib, _scan_files(reference), *conditions)
            return _fit_result(d, reference)
        if isinstance(reference, (str, os.PathLike)):
            reference = read_reference(reference)
        if not isinstance(reference, Reference):
            raise TypeError("fit takes a Reference (read_reference), the path of a .std file, or "
                            "measured curves (a ScanSet of read_scans, ScanSets or ScanCurves), "
                            f"not {type(reference).__name__}")
        d = _beamfit.fit_reference(self._lib, reference.to_text(), reference.file, *conditions)
        return _fit_result(d, reference)

    def __repr__(self):
        return f"Library({str(self.path)!r}, data={str(self.data)!r})"


# -------------------------------------------------------------------------------- agreement


@dataclass(frozen=True)
class CurveAgreement:
    """One measured curve set beside the model's curve in its geometry, on one scale.

    Attributes:
        file, scan, line, kind ("PDD", "TPR", "TMR"), field [mm], ssd [mm] or None,
            isocentre [mm] or None, energy, detector: the curve as read.
        scale: the factor the measured values were multiplied by; normalisation: how it was
            chosen (least squares beyond the maximum, or the fit's scale).
        left_out: measured points deeper than the model's 300 mm, not compared.
        depth: measured depths [mm]; measured: the values times ``scale``; model: the model's
            curve at those depths (PDD in %, TMR 1 at the maximum); dose_difference: model -
            measured [% of the measured maximum].
        gamma: {"2%/2mm": array, "1%/1mm": array}, the global gamma per point (NaN below the
            10 % cut-off).
        gamma_summary, gamma_build_up: per criterion the points, passed, pass_rate [%], mean
            and max gamma, of all points and of those before the measured maximum.
        dose_difference_beyond_dmax, dose_difference_build_up: points, max_abs_percent,
            at_depth [mm], rms_percent, within_tolerance (|difference| <= 2 %).
        quality: dmax [mm], r50 [mm], d10 (PDD10 or TMR10 [%]) and tpr (TPR20,10), each
            {"measured", "model", "sigma"} (NaN where the curve gives none).
        model_depth, model_value, model_sigma: the model's whole curve (0 ... 300 mm) with its
            1 sigma.
    """

    file: str
    scan: int
    line: int
    kind: str
    field: float
    ssd: Optional[float]
    isocentre: Optional[float]
    energy: str
    detector: str
    scale: float
    normalisation: str
    left_out: int
    depth: np.ndarray
    measured: np.ndarray
    model: np.ndarray
    dose_difference: np.ndarray
    gamma: dict
    gamma_summary: dict
    gamma_build_up: dict
    dose_difference_beyond_dmax: dict
    dose_difference_build_up: dict
    reference_maximum: float
    build_up_end: float
    quality: dict
    model_depth: np.ndarray
    model_value: np.ndarray
    model_sigma: np.ndarray

    def __str__(self):
        g2, g1 = self.gamma_summary["2%/2mm"], self.gamma_summary["1%/1mm"]
        b = self.dose_difference_beyond_dmax
        q = self.quality
        ssd = f" at SSD {self.ssd:g} mm" if self.kind == "PDD" and self.ssd is not None else ""
        return (f"{self.kind} {self.field:g} mm{ssd} ({self.file}:{self.scan}): gamma 2%/2mm "
                f"pass {g2['pass_rate']:.2f} % (mean {g2['mean']:.3f}, max {g2['max']:.3f}), "
                f"1%/1mm pass {g1['pass_rate']:.2f} %; beyond dmax max |diff| "
                f"{b['max_abs_percent']:.2f} %, RMS {b['rms_percent']:.2f} %; dmax "
                f"{q['dmax']['measured']:.1f} / {q['dmax']['model']:.1f} mm, R50 "
                f"{q['r50']['measured']:.1f} / {q['r50']['model']:.1f} mm (measured / model)")


def _criterion(d) -> str:
    return f"{d['dose_percent']:g}%/{d['distance_mm']:g}mm"


def _curve_agreement(d) -> CurveAgreement:
    d = dict(d)
    names = [_criterion(g) for g in d["gamma_summary"]]
    d["gamma"] = dict(zip(names, d["gamma"]))
    d["gamma_summary"] = {_criterion(g): g for g in d["gamma_summary"]}
    d["gamma_build_up"] = {_criterion(g): g for g in d["gamma_build_up"]}
    return CurveAgreement(**d)


class Comparison:
    """Measured curves set beside the model's curves of one beam (compare()).

    Attributes:
        curves: a CurveAgreement per curve compared.
        skipped: the scans not compared, each {file, scan, line, reason}.
        inputs: the measured files, each {file, format, checksum (FNV-1a 64 of its bytes)}.
        beam: {"energy": MeV, "z", "filter": mm, "material"}.
    """

    def __init__(self, handle, d, beam):
        self._handle = handle
        self.curves = [_curve_agreement(c) for c in d["curves"]]
        self.skipped = d["skipped"]
        self.inputs = d["inputs"]
        self.beam = beam
        self._json = d["json"]

    def to_dict(self) -> dict:
        """The report's numbers as ``beamfit compare --json`` writes them (rounded as printed)."""
        return json.loads(self._json)

    def write_report(self, path, json_path=None) -> None:
        """Writes the agreement report as one self-contained HTML file ``path`` and, when
        given, its numbers as JSON to ``json_path`` (both with CR LF line ends)."""
        path = Path(path)
        folder = path.parent
        if json_path is not None:
            json_path = Path(json_path)
            if json_path.parent.resolve() != folder.resolve():
                raise ValueError("the report's HTML and JSON go in one folder")
            json_path = json_path.name
        self._handle.write_report(str(folder), path.name, json_path)

    def __len__(self):
        return len(self.curves)

    def __iter__(self):
        return iter(self.curves)

    def __str__(self):
        lines = [str(c) for c in self.curves]
        lines += [f"{s['file']}:{s['scan']} not compared: {s['reason']}" for s in self.skipped]
        return "\n".join(lines)

    def __repr__(self):
        return (f"Comparison({len(self.curves)} curves, {len(self.skipped)} skipped, "
                f"{self.beam['energy']:g} MeV, {self.beam['filter']:.2f} mm of "
                f"{self.beam['material']})")


def compare(library: Library, scans, *, energy: Optional[float] = None,
            z: Optional[float] = None, filter: Optional[float] = None, material: str = "lead",
            fit: Optional[FitResult] = None) -> Comparison:
    """Sets measured depth curves beside the model's curves of one beam, each predicted in its
    own geometry, as ``beamfit compare`` does: per curve the global 1D gamma (2 %/2 mm and
    1 %/1 mm, 10 % low-dose cut-off), the dose difference at and beyond the measured depth of
    maximum (against 2 %) and in the build-up, and dmax, R50, PDD10 (TMR10) and TPR20,10 of
    measurement and model (with the model's 1 sigma).

    ``scans``: a ScanSet (read_scans), ScanCurves, scan file paths, or a list of these.
    The beam: ``energy`` [MeV], ``z`` and ``filter`` [mm] of ``material``; or a ``fit`` (a
    FitResult of measured curves or of a reference), whose beam is taken and whose own scale
    is kept for each curve it used. Otherwise each curve is scaled to the model by least
    squares over its points at and beyond its depth of maximum.
    """
    fitted = None
    if fit is not None:
        if energy is not None or z is not None or filter is not None:
            raise ValueError("give a fit or energy, z and filter, not both")
        energy, z, filter, material = fit.energy, fit.z, fit.filter, fit.material
        fitted = {"energy_sigma": fit.energy_sigma, "filter_sigma": fit.filter_sigma,
                  "energy_held": fit.energy_held, "filter_held": fit.filter_held,
                  "tpr": fit.tpr, "tpr_sigma": fit.tpr_sigma, "chi2_reduced": fit.chi2_reduced,
                  "degrees_of_freedom": fit.degrees_of_freedom,
                  "scales": [(c["file"], c["scan"], c["scale"]) for c in fit.curves or ()]}
    elif energy is None or z is None or filter is None:
        raise ValueError("give energy, z and filter (or a fit)")
    files = _scan_files(scans)
    command = "beamfit.compare " + " ".join(f["file"] for f in files)
    handle, d = _beamfit.compare(library._lib, files, float(energy), float(z), float(filter),
                                 material, fitted, command)
    beam = {"energy": float(energy), "z": float(z), "filter": float(filter),
            "material": _beamfit.material_name(material)}
    return Comparison(handle, d, beam)
