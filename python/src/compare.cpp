// The agreement of measured depth curves with the model for Python: each curve of the scans set
// beside the model's curve of one beam in its own geometry (tuning/compare.h), scaled by the
// least-squares rule of 'beamfit compare' or by a fit's own scale per curve, and analysed
// (gamma, dose difference beyond the maximum and in the build-up, beam-quality figures). The
// report stays with the result, so that it can be written as the HTML (and JSON) of the program.
#include "tuning/compare.h"

#include <pybind11/stl.h>

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/src/binding.h"
#include "python/src/library.h"
#include "python/src/scans.h"
#include "tuning/fit_steps.h"
#include "tuning/report_html.h"

namespace beamfit_python {

namespace {

// The report of a comparison, kept for writing.
struct Comparison {
  tuning::AgreementReport report;
};

py::dict gammaDict(const tuning::GammaSummary& g, const tuning::GammaCriterion& c) {
  py::dict d;
  d["dose_percent"] = c.dosePercent;
  d["distance_mm"] = c.distanceMm;
  d["points"] = g.points;
  d["passed"] = g.passed;
  d["pass_rate"] = g.passRate;
  d["mean"] = g.mean;
  d["max"] = g.max;
  return d;
}

py::dict differenceDict(const tuning::DoseDifference& x) {
  py::dict d;
  d["points"] = x.points;
  d["max_abs_percent"] = x.maxAbs;
  d["at_depth"] = x.atDepth;
  d["rms_percent"] = x.rms;
  d["within_tolerance"] = x.points == 0 ? py::object(py::none()) : py::object(py::bool_(x.pass));
  return d;
}

py::dict qualityDict(double measured, const tuning::Estimate& model) {
  py::dict d;
  d["measured"] = measured;
  d["model"] = model.value;
  d["sigma"] = model.sigma;
  return d;
}

py::object optionalNumber(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::dict curveDict(const tuning::ComparedCurve& c) {
  const tuning::CurveAgreement& a = c.agreement;
  py::dict d;
  d["file"] = c.file;
  d["scan"] = c.scan;
  d["line"] = c.line;
  d["kind"] = core::scans::kindName(c.kind);
  d["field"] = c.sideMm;
  d["ssd"] = optionalNumber(c.ssdMm);
  d["isocentre"] = optionalNumber(c.isocentreMm);
  d["energy"] = c.energy;
  d["detector"] = c.detector;
  d["scale"] = c.scale;
  d["normalisation"] = c.normalisation;
  d["left_out"] = c.leftOut;
  d["depth"] = array(c.depths);
  d["measured"] = array(c.values);
  std::vector<double> model;
  for (double z : c.depths) model.push_back(tuning::interpolate(c.model.depths, c.model.values, z));
  d["model"] = array(model);
  d["dose_difference"] = array(a.doseDifference);
  py::list gamma, all, buildUp;
  for (std::size_t k = 0; k < tuning::kGammaCriteria.size(); ++k) {
    gamma.append(array(a.gamma[k]));
    all.append(gammaDict(a.gammaAll[k], tuning::kGammaCriteria[k]));
    buildUp.append(gammaDict(a.gammaBuildUp[k], tuning::kGammaCriteria[k]));
  }
  d["gamma"] = gamma;
  d["gamma_summary"] = all;
  d["gamma_build_up"] = buildUp;
  d["dose_difference_beyond_dmax"] = differenceDict(a.beyondMaximum);
  d["dose_difference_build_up"] = differenceDict(a.buildUp);
  d["reference_maximum"] = a.referenceMaximum;
  d["build_up_end"] = a.buildUpEnd;
  py::dict q;
  q["dmax"] = qualityDict(a.measured.dmax, a.model.dmax);
  q["r50"] = qualityDict(a.measured.r50, a.model.r50);
  q["d10"] = qualityDict(a.measured.d10, a.model.d10);
  q["tpr"] = qualityDict(a.measured.tpr, a.model.tpr);
  d["quality"] = q;
  d["model_depth"] = array(c.model.depths);
  d["model_value"] = array(c.model.values);
  d["model_sigma"] = array(c.modelSigma);
  return d;
}

// A fitted beam's figures for the report: (value, sigma, held) of energy and filter, TPR20,10
// with its sigma, the reduced chi-square and its degrees of freedom.
struct Fitted {
  double energySigma = 0.0, filterSigma = 0.0;
  bool energyHeld = false, filterHeld = false;
  double tpr = 0.0, tprSigma = 0.0, chi2Reduced = 0.0;
  int degreesOfFreedom = 0;
  // Per curve used by the fit: its file, scan and the fit's scale (of the model).
  std::vector<std::tuple<std::string, int, double>> scales;
};

std::pair<Comparison, py::dict> compare(Library& library, const py::list& files, double energy,
                                        double Z, double filter, const std::string& materialWord,
                                        std::optional<py::dict> fitted,
                                        const std::string& command) {
  std::vector<tuning::MeasuredFile> measured;
  for (ScanInput& in : scanInputs(files)) {
    tuning::MeasuredFile f;
    f.name = in.name;
    f.checksum = tuning::fileChecksum(in.name);
    f.scans = std::move(in.scans);
    measured.push_back(std::move(f));
  }
  const core::Material m = material(materialWord);
  const auto kernel = library.kernel();
  const tuning::BinWeights weights =
      take(tuning::spectrumWeights(library.filter(m), energy, Z, filter));
  const std::string name = materialName(m);

  Comparison result;
  tuning::AgreementReport& report = result.report;
  report.command = command;
  report.date = tuning::utcNow();
  report.library =
      tuning::reportLibrary(*kernel, library.file(), library.file().filename().string());
  tuning::CurveScale scaleOf;
  if (!fitted) {
    // As 'beamfit compare' states a beam given by its parameters.
    report.title = "beamfit compare";
    report.normalisation = tuning::kLeastSquaresRule;
    report.spectrum = "Schiff thin-target spectrum through the filter, from the parameters given";
    report.beam = {{"energy", energy, tuning::kNoValue, "MeV", 3, "given"},
                   {"target Z", Z, tuning::kNoValue, "", 0, "given"},
                   {"filter (" + name + ")", filter, tuning::kNoValue, "mm", 2, "given"}};
    if (auto table = tuning::predict(*kernel, weights); table)
      report.beam.push_back({"TPR20,10 of the model's TMR table", table->tpr, table->tprSigma, "",
                             tuning::kTprDecimals, "predicted"});
  } else {
    // As 'beamfit fit --measured --report' states the fitted beam: each curve the fit used keeps
    // the fit's scale (which multiplies the model; the report's multiplies the measurement).
    Fitted f;
    const py::dict& k = *fitted;
    f.energySigma = k["energy_sigma"].cast<double>();
    f.filterSigma = k["filter_sigma"].cast<double>();
    f.energyHeld = k["energy_held"].cast<bool>();
    f.filterHeld = k["filter_held"].cast<bool>();
    f.tpr = k["tpr"].cast<double>();
    f.tprSigma = k["tpr_sigma"].cast<double>();
    f.chi2Reduced = k["chi2_reduced"].cast<double>();
    f.degreesOfFreedom = k["degrees_of_freedom"].cast<int>();
    f.scales = k["scales"].cast<std::vector<std::tuple<std::string, int, double>>>();
    report.title = "beamfit fit";
    // A fit to a reference table has no scale of a measured curve: the least-squares rule.
    report.normalisation = f.scales.empty()
                               ? std::string(tuning::kLeastSquaresRule)
                               : std::string(
                                     "each measured curve scaled by the fit's own scale "
                                     "for it");
    report.spectrum = "Schiff thin-target spectrum through the filter, fitted";
    report.beam = {
        {"energy", energy, f.energyHeld ? tuning::kNoValue : f.energySigma, "MeV", 3,
         f.energyHeld ? "held" : "fitted"},
        {"filter (" + name + ")", filter, f.filterHeld ? tuning::kNoValue : f.filterSigma, "mm", 2,
         f.filterHeld ? "held" : "fitted"},
        {"target Z", Z, tuning::kNoValue, "", 0, "held"},
        {"TPR20,10 of the model's TMR table", f.tpr, f.tprSigma, "", tuning::kTprDecimals,
         "predicted"},
        {"reduced chi-square", f.chi2Reduced, tuning::kNoValue, "", 3,
         std::to_string(f.degreesOfFreedom) + " degrees of freedom"}};
    scaleOf = [scales = f.scales](const core::scans::DepthCurve& c) -> std::optional<double> {
      for (const auto& [file, scan, scale] : scales)
        if (file == c.sourceFile && scan == c.scan && scale > 0.0) return 1.0 / scale;
      return std::nullopt;
    };
  }
  std::atomic<bool> cancel{false};
  interruptible(
      [&] {
        tuning::compareFiles(*kernel, weights, std::move(measured), report, scaleOf);
        return 0;
      },
      cancel);
  if (report.curves.empty())
    raise(core::failureAt(core::FailureKind::entry, "", 0,
                          "no curve of the measured files can be compared with the model",
                          "モデルと比べられる実測曲線がありません"));
  py::dict d;
  py::list curves, skipped, inputs;
  for (const auto& c : report.curves) curves.append(curveDict(c));
  for (const auto& s : report.skipped) {
    py::dict k;
    k["file"] = s.file;
    k["scan"] = s.scan;
    k["line"] = s.line;
    k["reason"] = s.reason;
    skipped.append(k);
  }
  for (const auto& f : report.inputs) {
    py::dict k;
    k["file"] = f.name;
    k["format"] = f.scans.format;
    k["checksum"] = f.checksum ? py::object(py::int_(*f.checksum)) : py::object(py::none());
    inputs.append(k);
  }
  d["curves"] = curves;
  d["skipped"] = skipped;
  d["inputs"] = inputs;
  d["json"] = tuning::reportJson(report);
  return {std::move(result), d};
}

}  // namespace

void registerCompare(py::module_& m) {
  py::class_<Comparison>(m, "Comparison")
      .def("json", [](const Comparison& c) { return tuning::reportJson(c.report); })
      .def(
          "write_report",
          [](const Comparison& c, const std::string& folder, const std::string& html,
             std::optional<std::string> json) {
            check(tuning::writeReport(c.report, folder, html, json));
          },
          py::arg("folder"), py::arg("html"), py::arg("json"));
  m.def("compare", &compare, py::arg("library"), py::arg("files"), py::arg("energy"), py::arg("z"),
        py::arg("filter"), py::arg("material"), py::arg("fitted"), py::arg("command"));
}

}  // namespace beamfit_python
