"""Plots of beamfit's results with matplotlib (optional: ``import beamfit.plots`` needs it).

Each function draws into ``ax`` (a matplotlib Axes, or a pair for plot_fit) when given, otherwise
into a new figure, and returns the figure.
"""

from __future__ import annotations

import numpy as np
import matplotlib.pyplot as plt

from . import FIELD_SIDES

__all__ = ["plot_fit", "plot_valley", "plot_spectrum", "plot_depth_curves", "plot_comparison"]


def _figure(ax, **kwargs):
    if ax is None:
        fig, ax = plt.subplots(**kwargs)
        return fig, ax
    return (ax[0] if isinstance(ax, (tuple, list, np.ndarray)) else ax).figure, ax


def plot_fit(fit, ax=None, fields=None):
    """The reference TMR points and the fitted prediction of each field (upper panel) and the
    deviation (predicted - reference) / reference [%] of the points used (lower panel). For a
    fit to measured curves, each curve's points used divided by its fitted scale and the fitted
    model through them.

    ``fields``: the field sides [mm] to draw (default all ten). ``ax``: a pair of Axes.
    """
    if ax is None:
        fig, ax = plt.subplots(2, 1, sharex=True, figsize=(7, 7),
                               gridspec_kw={"height_ratios": [3, 1]})
    else:
        fig = ax[0].figure
    top, bottom = ax
    if fit.curves is not None:
        _plot_measured_fit(fit, top, bottom)
        return fig
    reference = fit.reference
    table = fit.table
    sides = FIELD_SIDES if fields is None else np.atleast_1d(fields)
    colours = plt.cm.viridis(np.linspace(0, 0.9, len(FIELD_SIDES)))
    for i, side in enumerate(FIELD_SIDES):
        if side not in sides:
            continue
        c = colours[i]
        top.plot(table.depth, table.tmr[i], color=c, lw=1,
                 label=f"{side / 10:g} cm")
        top.fill_between(table.depth, table.tmr[i] - table.sigma[i],
                         table.tmr[i] + table.sigma[i], color=c, alpha=0.25, lw=0)
        top.plot(reference.depth, reference.tmr[i], "o", ms=3, color=c)
        used = fit.points["side"] == side
        p = fit.points
        bottom.plot(p["depth"][used],
                    100 * (p["predicted"][used] - p["reference"][used]) / p["reference"][used],
                    ".", color=c)
    top.set_ylabel("TMR")
    top.set_title(f"fit: {fit.energy:.3f} ± {fit.energy_sigma:.3f} MeV, "
                  f"{fit.filter:.2f} ± {fit.filter_sigma:.2f} mm {fit.material}, "
                  f"χ²/dof {fit.chi2_reduced:.2f}", fontsize=9)
    top.legend(fontsize=7, ncol=2, title="field (points: reference)", title_fontsize=7)
    bottom.axhline(0.0, color="grey", lw=0.8)
    bottom.set_xlabel("depth [mm]")
    bottom.set_ylabel("deviation [%]")
    return fig


def _plot_measured_fit(fit, top, bottom):
    p = {k: np.asarray(v) for k, v in fit.points.items()}
    for k, c in enumerate(fit.curves, start=1):
        used = p["curve"] == k
        colour = f"C{(k - 1) % 10}"
        # A PDD in percent, a TMR or TPR times 100: one axis for both.
        top_value = 1.0 if c["kind"] == "PDD" else 100.0
        top.plot(p["depth"][used], top_value * p["predicted"][used] / c["scale"], "-",
                 color=colour, lw=1, label=c["description"])
        top.plot(p["depth"][used], top_value * p["reference"][used] / c["scale"], "o", ms=3,
                 color=colour)
        bottom.plot(p["depth"][used],
                    100 * (p["predicted"][used] - p["reference"][used]) / p["reference"][used],
                    ".", color=colour)
    top.set_ylabel("PDD [%], TMR × 100")
    energy = " MeV (held)" if fit.energy_held else f" ± {fit.energy_sigma:.3f} MeV"
    top.set_title(f"fit: {fit.energy:.3f}{energy}, "
                  f"{fit.filter:.2f} ± {fit.filter_sigma:.2f} mm {fit.material}, "
                  f"χ²/dof {fit.chi2_reduced:.2f}", fontsize=9)
    top.legend(fontsize=7, title="measured / scale (points), fit (lines)", title_fontsize=7)
    bottom.axhline(0.0, color="grey", lw=0.8)
    bottom.set_xlabel("depth [mm]")
    bottom.set_ylabel("deviation [%]")


def plot_comparison(comparison, ax=None, criterion="2%/2mm"):
    """Each measured curve on the model's scale (points) beside the model's curve with its 1
    sigma band (upper panel), and the gamma of ``criterion`` ("2%/2mm" or "1%/1mm") of each
    measured point with the pass level 1 dashed (lower panel). ``ax``: a pair of Axes."""
    if ax is None:
        fig, ax = plt.subplots(2, 1, sharex=True, figsize=(7, 7),
                               gridspec_kw={"height_ratios": [3, 1]})
    else:
        fig = ax[0].figure
    top, bottom = ax
    for k, c in enumerate(comparison.curves):
        colour = f"C{k % 10}"
        label = f"{c.kind} {c.field / 10:g} cm" + (f", SSD {c.ssd / 10:g} cm"
                                                   if c.kind == "PDD" and c.ssd else "")
        # A PDD in percent, a TMR or TPR times 100: one axis for both.
        f = 1.0 if c.kind == "PDD" else 100.0
        top.plot(c.model_depth, f * c.model_value, "-", color=colour, lw=1, label=label)
        top.fill_between(c.model_depth, f * (c.model_value - c.model_sigma),
                         f * (c.model_value + c.model_sigma), color=colour, alpha=0.25, lw=0)
        top.plot(c.depth, f * c.measured, "o", ms=3, color=colour)
        bottom.plot(c.depth, c.gamma[criterion], ".", color=colour)
    top.set_ylabel("PDD [%], TMR × 100")
    top.set_title(f"model {comparison.beam['energy']:.3f} MeV, {comparison.beam['filter']:.2f} mm "
                  f"{comparison.beam['material']} (lines, 1σ band) and measurement (points)",
                  fontsize=9)
    top.legend(fontsize=7)
    bottom.axhline(1.0, color="grey", ls="--", lw=0.8)
    bottom.set_xlabel("depth [mm]")
    bottom.set_ylabel(f"γ {criterion}")
    return fig


def plot_valley(fit, ax=None):
    """The chi-square along the valley of equal beam hardness against the energy [MeV], the best
    thickness along it on a second axis, the optimum marked and the 1 sigma level dashed."""
    fig, ax = _figure(ax)
    v = fit.valley
    if len(v["energy"]) == 0:
        ax.text(0.5, 0.5, "no valley (energy held)", ha="center", transform=ax.transAxes)
        return fig
    ax.plot(v["energy"], v["delta_chi2"], "-", color="C0", label="Δχ² along the valley")
    ax.axhline(max(1.0, fit.chi2_reduced), color="C0", ls="--", lw=0.8, label="1σ level")
    ax.plot([fit.energy], [0.0], "o", color="C3", label="optimum")
    ax.set_xlabel("electron energy [MeV]")
    ax.set_ylabel("Δχ²")
    ax.set_yscale("symlog", linthresh=1.0)
    twin = ax.twinx()
    twin.plot(v["energy"], v["filter"], ":", color="C1")
    twin.set_ylabel(f"best filter [mm {fit.material}]", color="C1")
    ax.legend(fontsize=8)
    return fig


def plot_spectrum(spectrum, ax=None):
    """The relative photon fluence of the 400 bins against the photon energy [MeV]."""
    fig, ax = _figure(ax)
    ax.step(spectrum.photon_energy, spectrum.fluence, where="mid", lw=1)
    ax.set_xlabel("photon energy [MeV]")
    ax.set_ylabel("relative fluence")
    ax.set_xlim(0, max(spectrum.energy, 0.5))
    ax.set_title(f"{spectrum.energy:g} MeV, Z {spectrum.z:g}, {spectrum.filter:.2f} mm "
                 f"{spectrum.material}; mean {spectrum.mean_energy:.2f} MeV", fontsize=9)
    return fig


def plot_depth_curves(prediction, measured=(), ax=None):
    """Predicted PDD [%] (or TMR without an SSD) with its 1 sigma band for each side, and the
    measured curves (ScanCurve, normalised to their maximum) as points."""
    fig, ax = _figure(ax)
    pdd = prediction.pdd is not None
    values = prediction.pdd if pdd else prediction.tmr
    sigma = prediction.pdd_sigma if pdd else prediction.tmr_sigma
    for i, side in enumerate(prediction.sides):
        line, = ax.plot(prediction.depth, values[i], lw=1, label=f"{side / 10:g} cm predicted")
        ax.fill_between(prediction.depth, values[i] - sigma[i], values[i] + sigma[i],
                        color=line.get_color(), alpha=0.25, lw=0)
    for curve in measured:
        ax.plot(curve.depth, curve.normalised(), "o", ms=3,
                label=f"{curve.kind} {curve.field / 10:g} cm measured")
    ax.set_xlabel("depth [mm]")
    ax.set_ylabel("PDD [%]" if pdd else "TMR")
    if pdd:
        ax.set_title(f"SSD {prediction.ssd:g} mm", fontsize=9)
    ax.legend(fontsize=7)
    return fig
