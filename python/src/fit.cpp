// The fit for Python: energy and filter thickness fitted to a reference TMR table with the
// library (one material, or each with the best chosen), run off the interpreter's lock and
// stopped by Ctrl-C. The result comes back with its covariance, the deviations per field, the
// points used, the valley's profile and the summary JSON of 'beamfit fit --json'.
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

namespace beamfit_python {

namespace {

py::dict interval(const tuning::ParameterInterval& i) {
  static const char* kinds[] = {"two-sided", "at least", "at most", "unbounded"};
  py::dict d;
  d["kind"] = kinds[static_cast<int>(i.kind)];
  d["low"] = i.low;
  d["high"] = i.high;
  return d;
}

py::dict fitDict(const tuning::FitResult& fit, const tuning::Reference& reference,
                 const tuning::FitOptions& options, double seconds) {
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
  for (int f = 1; f <= core::kFields; ++f) {
    points.push_back(fit.fields[f].points);
    rms.push_back(fit.fields[f].rmsPercent);
    largest.push_back(fit.fields[f].maxPercent);
  }
  d["field_points"] = points;
  d["field_rms_percent"] = array(rms);
  d["field_max_percent"] = array(largest);
  std::vector<double> field, depth, ref, predicted, sigma;
  for (const auto& p : fit.points) {
    field.push_back(10.0 * core::fieldSides[p.field]);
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
  d["points"] = used;
  std::vector<double> vE, vt, vchi2, vdelta, vtpr, vmean;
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
  open["tpr"] = py::make_tuple(fit.openValley.tpr.value, fit.openValley.tpr.sigma);
  open["mean_energy"] =
      py::make_tuple(fit.openValley.meanEnergy.value, fit.openValley.meanEnergy.sigma);
  d["open_valley"] = open;
  py::dict reach;
  reach["beyond"] = fit.outOfReach.beyond;
  reach["highest_tpr"] = fit.outOfReach.highestTpr;
  reach["at_filter"] = fit.outOfReach.atFilter;
  d["out_of_reach"] = reach;
  d["json"] = tuning::fitJson(fit, reference, options, seconds);
  return d;
}

// Fits `referenceText` (the .std layout, `name` naming it) with the library.
py::dict fitReference(Library& library, const std::string& referenceText, const std::string& name,
                      double Z, const std::string& materialWord, std::optional<double> energy,
                      std::optional<double> filter, std::optional<std::pair<double, double>> prior,
                      std::optional<double> depthMin, double depthMax, double tolerancePercent,
                      std::pair<double, double> energyRange,
                      std::pair<double, double> filterRange) {
  const tuning::Reference reference = take(core::parseReferenceTable(referenceText, name));
  const auto kernel = library.kernel();
  tuning::FitOptions options;
  options.Z = Z;
  options.fixedEnergy = energy;
  options.fixedFilter = filter;
  if (prior) options.energyPrior = tuning::EnergyPrior{prior->first, prior->second};
  options.depthMin = depthMin;
  options.depthMax = depthMax;
  options.tolerance = tolerancePercent > 0.0 ? tolerancePercent / 100.0 : 1e-9;
  options.energyLow = energyRange.first;
  options.energyHigh = energyRange.second;
  options.filterLow = filterRange.first;
  options.filterHigh = filterRange.second;
  const bool automatic = materialWord == "auto";
  if (!automatic) options.material = material(materialWord);
  std::vector<core::LeadCoefficients> filters;
  for (const auto& m : core::materials())
    filters.push_back(automatic || m.id == options.material ? library.filter(m.id)
                                                            : core::LeadCoefficients{});
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  std::optional<tuning::MaterialChoice> choice;
  const auto start = std::chrono::steady_clock::now();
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
  const tuning::FitResult fit = take(std::move(fitted));
  if (choice) options.material = choice->best;
  py::dict d = fitDict(fit, reference, options, seconds);
  if (choice) {
    py::list candidates;
    for (const auto& c : choice->candidates) {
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
    d["materials_distinguished"] = choice->distinguished;
  }
  return d;
}

}  // namespace

void registerFit(py::module_& m) {
  m.def("fit_reference", &fitReference, py::arg("library"), py::arg("reference_text"),
        py::arg("name"), py::arg("z"), py::arg("material"), py::arg("energy"), py::arg("filter"),
        py::arg("energy_prior"), py::arg("depth_min"), py::arg("depth_max"), py::arg("tolerance"),
        py::arg("energy_range"), py::arg("filter_range"));
  // The fit on measured scans (tuning/measured_fit.h) and the agreement analysis
  // (tuning/curve_agreement.h) register here beside fit_reference.
}

}  // namespace beamfit_python
