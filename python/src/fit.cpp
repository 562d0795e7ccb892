// The fit for Python: energy and filter thickness fitted to a reference TMR table or to
// measured depth curves (each with its own free scale) with the library (one material, or each
// with the best chosen), run off the interpreter's lock and stopped by Ctrl-C. The result comes
// back with its covariance, the deviations per field or per curve, the points used, the
// valley's profile and the summary JSON of 'beamfit fit --json'.
#include "tuning/fit.h"

#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/reference_file.h"
#include "python/src/binding.h"
#include "python/src/library.h"
#include "python/src/scans.h"
#include "tuning/measured_fit.h"

namespace beamfit_python {

namespace {

py::dict interval(const tuning::ParameterInterval& i) {
  // Indexed by the enum value of i.kind, so this order must follow the order of
  // ParameterInterval's kinds.
  static const char* kinds[] = {"two-sided", "at least", "at most", "unbounded"};
  py::dict d;
  d["kind"] = kinds[static_cast<int>(i.kind)];
  d["low"] = i.low;
  d["high"] = i.high;
  return d;
}

// Everything of a fit but its JSON summary (the caller's: a reference's or measured curves').
py::dict fitDict(const tuning::FitResult& fit, const tuning::FitOptions& options, double seconds) {
  py::dict d;
  d["energy"] = fit.energy;
  d["energy_sigma"] = fit.energySigma;
  d["filter"] = fit.filter;
  d["filter_sigma"] = fit.filterSigma;
  d["correlation"] = fit.correlation;
  // The covariance of (energy [MeV], filter [mm]) the sigmas and the correlation come from: the
  // reference's scatter plus the library's part.
  const double Et = fit.correlation * fit.energySigma * fit.filterSigma;
  d["covariance"] = array(std::vector<double>{fit.energySigma * fit.energySigma, Et, Et,
                                              fit.filterSigma * fit.filterSigma},
                          2, 2);
  // The library's own part is returned apart, in the same (energy, filter) order.
  d["library_covariance"] =
      array(std::vector<double>{fit.libraryEnergyVariance, fit.libraryCovariance,
                                fit.libraryCovariance, fit.libraryFilterVariance},
            2, 2);
  d["energy_held"] = fit.energyHeld;
  d["filter_held"] = fit.filterHeld;
  d["energy_at_bound"] = fit.energyAtBound;
  d["filter_at_bound"] = fit.filterAtBound;
  d["chi2"] = fit.chi2;
  d["chi2_reduced"] = fit.chi2Reduced;
  d["degrees_of_freedom"] = fit.degreesOfFreedom;
  d["covariance_scaled"] = fit.covarianceScaled;
  d["tpr_reference"] = fit.tprReference;
  d["evaluations"] = fit.evaluations;
  d["seconds"] = seconds;
  d["material"] = materialName(fit.material);
  d["z"] = options.Z;
  d["table"] = tableDict(fit.prediction);
  std::vector<int> points, maxima;
  std::vector<double> rms, largest;
  // fit.fields is indexed from 1, so entry 0 of each list is field 1, and each list has kFields
  // entries.
  for (int f = 1; f <= core::kFields; ++f) {
    points.push_back(fit.fields[f].points);
    rms.push_back(fit.fields[f].rmsPercent);
    largest.push_back(fit.fields[f].maxPercent);
  }
  d["field_points"] = points;
  d["field_rms_percent"] = array(rms);
  d["field_max_percent"] = array(largest);
  std::vector<double> field, depth, ref, predicted, sigma;
  std::vector<int> curve;
  for (const auto& p : fit.points) {
    // Ten times core::fieldSides of the point's field; for a measured fit, addSelection later
    // replaces these sides with each curve's own side.
    field.push_back(10.0 * core::fieldSides[p.field]);
    curve.push_back(p.curve);
    depth.push_back(p.depth);
    ref.push_back(p.reference);
    predicted.push_back(p.predicted);
    sigma.push_back(p.sigma);
  }
  py::dict used;
  used["side"] = array(field);
  used["depth"] = array(depth);
  used["reference"] = array(ref);
  used["predicted"] = array(predicted);
  used["sigma"] = array(sigma);
  used["curve"] = curve;  // 1, 2 ... the measured curve of the point; 0 for a table's row
  d["points"] = used;
  std::vector<double> vE, vt, vchi2, vdelta, vtpr, vmean;
  // The valley's columns are parallel arrays, one entry per profile point in fit.valley's order.
  for (const auto& v : fit.valley) {
    vE.push_back(v.energy);
    vt.push_back(v.filter);
    vchi2.push_back(v.chi2);
    vdelta.push_back(v.deltaChi2);
    vtpr.push_back(v.tpr);
    vmean.push_back(v.meanEnergy);
  }
  py::dict valley;
  valley["energy"] = array(vE);
  valley["filter"] = array(vt);
  valley["chi2"] = array(vchi2);
  valley["delta_chi2"] = array(vdelta);
  valley["tpr"] = array(vtpr);
  valley["mean_energy"] = array(vmean);
  d["valley"] = valley;
  py::dict open;
  open["open"] = fit.openValley.open;
  open["energy"] = interval(fit.openValley.energy);
  open["filter"] = interval(fit.openValley.filter);
  // The tpr and mean energy of an open valley are (value, sigma) tuples.
  open["tpr"] = py::make_tuple(fit.openValley.tpr.value, fit.openValley.tpr.sigma);
  open["mean_energy"] =
      py::make_tuple(fit.openValley.meanEnergy.value, fit.openValley.meanEnergy.sigma);
  d["open_valley"] = open;
  py::dict reach;
  // How far the measurement lies beyond what the model can reach: the highest TPR found and the
  // filter at which it was found.
  reach["beyond"] = fit.outOfReach.beyond;
  reach["highest_tpr"] = fit.outOfReach.highestTpr;
  reach["at_filter"] = fit.outOfReach.atFilter;
  d["out_of_reach"] = reach;
  return d;
}

// The fit's conditions as 'beamfit fit' takes them (the tolerance in percent).
tuning::FitOptions fitOptions(double Z, std::optional<double> energy, std::optional<double> filter,
                              std::optional<std::pair<double, double>> prior,
                              std::optional<double> depthMin, double depthMax,
                              double tolerancePercent, std::pair<double, double> energyRange,
                              std::pair<double, double> filterRange) {
  tuning::FitOptions options;
  options.Z = Z;
  options.fixedEnergy = energy;
  options.fixedFilter = filter;
  // The energy prior is set only when one is given, as (first, second) of the pair.
  if (prior) options.energyPrior = tuning::EnergyPrior{prior->first, prior->second};
  options.depthMin = depthMin;
  options.depthMax = depthMax;
  // The tolerance comes in percent and is stored as a fraction, so 0.5 becomes 0.005; zero or a
  // negative value becomes 1e-9.
  options.tolerance = tolerancePercent > 0.0 ? tolerancePercent / 100.0 : 1e-9;
  options.energyLow = energyRange.first;
  options.energyHigh = energyRange.second;
  options.filterLow = filterRange.first;
  options.filterHigh = filterRange.second;
  return options;
}

// The attenuation coefficients of every material a fit needs, in the order of
// core::materials() (the others left empty).
std::vector<core::LeadCoefficients> fitFilters(Library& library, bool automatic,
                                               core::Material chosen) {
  // One entry per material, in core::materials() order, so filters[material] picks a material's
  // coefficients. With "auto" every material is loaded; otherwise only the chosen one is, and the
  // rest stay default-constructed.
  std::vector<core::LeadCoefficients> filters;
  for (const auto& m : core::materials())
    filters.push_back(automatic || m.id == chosen ? library.filter(m.id)
                                                  : core::LeadCoefficients{});
  return filters;
}

// Lists every material tried by the automatic choice, with its fit figures, its failure text, its
// delta chi-square and whether it was ruled out, plus whether the materials could be told apart.
void addCandidates(py::dict& d, const tuning::MaterialChoice& choice) {
  py::list candidates;
  for (const auto& c : choice.candidates) {
    py::dict k;
    k["material"] = materialName(c.material);
    k["ok"] = c.ok;
    k["failure"] = c.failure;
    k["energy"] = c.energy;
    k["filter"] = c.filter;
    k["chi2"] = c.chi2;
    k["chi2_reduced"] = c.chi2Reduced;
    k["tpr"] = c.tpr;
    k["delta_chi2"] = c.deltaChi2;
    k["ruled_out"] = c.ruledOut;
    candidates.append(k);
  }
  d["candidates"] = candidates;
  d["materials_distinguished"] = choice.distinguished;
}

// Fits `referenceText` (the .std layout, `name` naming it) with the library.
py::dict fitReference(Library& library, const std::string& referenceText, const std::string& name,
                      double Z, const std::string& materialWord, std::optional<double> energy,
                      std::optional<double> filter, std::optional<std::pair<double, double>> prior,
                      std::optional<double> depthMin, double depthMax, double tolerancePercent,
                      std::pair<double, double> energyRange,
                      std::pair<double, double> filterRange) {
  // Parses the text, so no file on disk is needed; a parse failure goes through take before any
  // fit starts.
  const tuning::Reference reference = take(core::parseReferenceTable(referenceText, name));
  const auto kernel = library.kernel();
  tuning::FitOptions options = fitOptions(Z, energy, filter, prior, depthMin, depthMax,
                                          tolerancePercent, energyRange, filterRange);
  // With "auto", options.material keeps its default while the filters are loaded; the chosen
  // material replaces it after the fit.
  const bool automatic = materialWord == "auto";
  if (!automatic) options.material = material(materialWord);
  const std::vector<core::LeadCoefficients> filters =
      fitFilters(library, automatic, options.material);
  // The same flag goes to interruptible and, through options.cancel, to the fit, so an
  // interruption can stop the fit; the flag lives on this stack until interruptible has returned.
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  std::optional<tuning::MaterialChoice> choice;
  // The timing starts after parsing, so seconds covers only the fit or the material choice.
  const auto start = std::chrono::steady_clock::now();
  // The automatic branch stores the whole choice through the captured reference and returns its
  // best fit, while a failed choice passes its failure up as the Result.
  auto fitted = interruptible(
      [&]() -> core::Result<tuning::FitResult> {
        if (!automatic)
          return tuning::fitReference(*kernel, filters[static_cast<std::size_t>(options.material)],
                                      reference, options);
        auto chosen = tuning::chooseMaterial(*kernel, filters, reference, options);
        if (!chosen) return chosen.failure();
        choice = chosen.take();
        return choice->fit;
      },
      cancel);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // take is applied only after the time is measured, so a failed fit still ends the timing before
  // anything is unwrapped.
  const tuning::FitResult fit = take(std::move(fitted));
  // The best material replaces the default so that fitDict and fitJson report the material
  // actually fitted.
  if (choice) options.material = choice->best;
  py::dict d = fitDict(fit, options, seconds);
  d["json"] = tuning::fitJson(fit, reference, options, seconds);
  if (choice) addCandidates(d, *choice);
  return d;
}

// The per-curve and per-file account of a measured fit: each curve used with its geometry,
// points, fitted scale and deviations; each file's scans used or skipped with the reason.
void addSelection(py::dict& d, const tuning::FitResult& fit,
                  const tuning::CurveSelection& selection) {
  // One deviation entry per selected curve, in selection.curves order, so deviations[c] belongs to
  // curve c.
  const auto deviations = tuning::curveDeviations(fit, selection.curves.size());
  py::list curves;
  for (std::size_t c = 0; c < selection.curves.size(); ++c) {
    const auto& scan = selection.curves[c].scan;
    const auto& dev = deviations[c];
    py::dict k;
    k["file"] = scan.sourceFile;
    k["scan"] = scan.scan;
    k["line"] = scan.line;
    k["kind"] = core::scans::kindName(scan.kind);
    k["field"] = scan.fieldSide;
    k["ssd"] = scan.ssd ? py::object(py::float_(*scan.ssd)) : py::object(py::none());
    k["isocentre"] =
        scan.isocentre ? py::object(py::float_(*scan.isocentre)) : py::object(py::none());
    k["description"] = tuning::curveDescription(scan);
    k["points"] = dev.points;
    k["scale"] = dev.scale;
    k["rms_percent"] = dev.rmsPercent;
    k["max_percent"] = dev.maxPercent;
    k["depth"] = array(selection.curves[c].depths);
    k["value"] = array(selection.curves[c].values);
    curves.append(k);
  }
  d["curves"] = curves;
  py::list files;
  for (const auto& f : selection.files) {
    py::dict k;
    k["file"] = f.file;
    k["format"] = f.format;
    py::list used, skipped;
    // Each verdict goes to used, with its point count, or to skipped, with its English and
    // Japanese reason.
    for (const auto& v : f.verdicts) {
      py::dict s;
      s["scan"] = v.scan;
      s["line"] = v.line;
      if (v.used) {
        s["description"] = v.description;
        s["points"] = v.points;
        used.append(s);
      } else {
        s["description"] = v.description;
        s["reason"] = v.english;
        s["reason_ja"] = v.japanese;
        skipped.append(s);
      }
    }
    k["used"] = used;
    k["skipped"] = skipped;
    files.append(k);
  }
  d["files"] = files;
  // The side of each point is its curve's (a table's rows have the stored fields' sides).
  py::array_t<double> side = d["points"]["side"].cast<py::array_t<double>>();
  std::size_t i = 0;
  for (const auto& p : fit.points) {
    // Points of curve n take selection.curves[n - 1]'s side (curve 2 reads index 1); curve 0, a
    // table row, or a number beyond the selection keeps the side fitDict gave it.
    if (p.curve >= 1 && static_cast<std::size_t>(p.curve) <= selection.curves.size())
      side.mutable_at(static_cast<py::ssize_t>(i)) =
          selection.curves[static_cast<std::size_t>(p.curve) - 1].scan.fieldSide;
    // i advances for every point, so it stays in step with the order fitDict used to build the
    // array.
    ++i;
  }
}

// Fits the measured curves of `files` (scanInputs) with the library, every scan of them judged
// as 'beamfit fit --measured' judges it; a file without a usable curve is refused.
py::dict fitScans(Library& library, const py::list& files, double Z,
                  const std::string& materialWord, std::optional<double> energy,
                  std::optional<double> filter, std::optional<std::pair<double, double>> prior,
                  std::optional<double> depthMin, double depthMax, double tolerancePercent,
                  std::pair<double, double> energyRange, std::pair<double, double> filterRange) {
  // Here the timing starts before the scans are read and judged, so seconds includes the selection
  // as well as the fit.
  const auto start = std::chrono::steady_clock::now();
  std::vector<core::scans::ScanFile> read;
  std::vector<std::string> names;
  for (ScanInput& in : scanInputs(files)) {
    names.push_back(std::move(in.name));
    read.push_back(std::move(in.scans));
  }
  tuning::FitOptions options = fitOptions(Z, energy, filter, prior, depthMin, depthMax,
                                          tolerancePercent, energyRange, filterRange);
  const bool automatic = materialWord == "auto";
  if (!automatic) options.material = material(materialWord);
  // Judges every scan of every file, giving the curves to fit and a verdict for each scan.
  const tuning::CurveSelection selection = tuning::selectCurves(read, names, options);
  // A single file without a used curve refuses the whole fit, even when the other files have
  // usable curves.
  for (const auto& f : selection.files)
    if (f.used() == 0)
      raise(core::failureAt(core::FailureKind::entry, f.file, 0,
                            f.file + " holds no usable photon depth curve (PDD, TPR or TMR)",
                            "使える光子の深部線量曲線 (PDD, TPR, TMR) がありません"));
  const auto kernel = library.kernel();
  const std::vector<core::LeadCoefficients> filters =
      fitFilters(library, automatic, options.material);
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  std::optional<tuning::MaterialChoice> choice;
  auto fitted = interruptible(
      [&]() -> core::Result<tuning::FitResult> {
        // The single-material path indexes the filters by the chosen material, as fitReference
        // does.
        if (!automatic)
          return tuning::fitMeasuredCurves(*kernel,
                                           filters[static_cast<std::size_t>(options.material)],
                                           selection.curves, options);
        auto chosen = tuning::chooseMaterialMeasured(*kernel, filters, selection.curves, options);
        if (!chosen) return chosen.failure();
        choice = chosen.take();
        return choice->fit;
      },
      cancel);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const tuning::FitResult fit = take(std::move(fitted));
  // As in fitReference, the material the choice found best is what gets reported.
  if (choice) options.material = choice->best;
  py::dict d = fitDict(fit, options, seconds);
  // The JSON is built from the selection as well as the fit, so it gives the per-curve account.
  d["json"] = tuning::measuredFitJson(fit, selection, options, seconds);
  // addSelection must run after fitDict, since it reads and rewrites the points' side array that
  // fitDict made.
  addSelection(d, fit, selection);
  if (choice) addCandidates(d, *choice);
  return d;
}

}  // namespace

void registerFit(py::module_& m) {
  // The Python keyword names differ from the C++ ones in places: z for Z, energy_prior for prior
  // and tolerance for tolerancePercent.
  m.def("fit_reference", &fitReference, py::arg("library"), py::arg("reference_text"),
        py::arg("name"), py::arg("z"), py::arg("material"), py::arg("energy"), py::arg("filter"),
        py::arg("energy_prior"), py::arg("depth_min"), py::arg("depth_max"), py::arg("tolerance"),
        py::arg("energy_range"), py::arg("filter_range"));
  m.def("fit_scans", &fitScans, py::arg("library"), py::arg("files"), py::arg("z"),
        py::arg("material"), py::arg("energy"), py::arg("filter"), py::arg("energy_prior"),
        py::arg("depth_min"), py::arg("depth_max"), py::arg("tolerance"), py::arg("energy_range"),
        py::arg("filter_range"));
}

}  // namespace beamfit_python
