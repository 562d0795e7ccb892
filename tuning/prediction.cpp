/*
 * Predicts the depth curves and TPR20,10 of a spectrum from the kernel library, and builds and
 * writes the spectra and files around that prediction. predict adds up the mean curves of each
 * weighted bin, optionally without one batch, normalises them, and on request adds jackknife
 * 1-sigma values over the batches. A spectrum comes either from parameters, rounded by asEntered
 * to ten digits, or from a spectrum file; both go through the simulation's run-input reader, so a
 * SpectrumCase holds the RunInput that writePrediction needs for its headers. readLead and
 * readFilter load the filter's attenuation data that the parameter route uses.
 */
#include "tuning/prediction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "core/durable_file.h"
#include "core/file_safety.h"
#include "core/run_files.h"
#include "core/run_summary.h"
#include "core/schiff.h"
#include "core/statistics.h"
#include "simulation/engine.h"
#include "simulation/result_output.h"
#include "simulation/run_input.h"
#include "simulation/square_fields.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// %.10g matches the ten significant digits that asEntered keeps.
std::string numberText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.10g", v);
  return buffer;
}

// A parameter at the ten significant digits a spectrum entry holds (the value nearest to its
// ten-digit decimal): the fit's trial parameters are taken as they would be entered, so that a
// spectrum computed here is the one the spectrum window computes from the same numbers.
double asEntered(double v) {
  // Writes the value with 10 significant digits and parses it back. Example: 6.123456789012
  // becomes "6.123456789" and then the double nearest to it. If parsing fails, `entered` keeps v.
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::general, 10);
  double entered = v;
  std::from_chars(buffer, written.ptr, entered);
  return entered;
}

// The normalised spectrum of the parameters as entered.
core::Result<core::SchiffSpectrum> spectrumOf(const core::LeadCoefficients& lead, double energy,
                                              double Z, double filter) {
  // Energy, Z and filter are all rounded, so equal entered numbers always give the same spectrum.
  return core::schiffSpectrum(asEntered(energy), asEntered(Z), asEntered(filter), lead);
}

// The run input from the bytes of the spectrum file and a B2F.dat with `histories`, read by the
// simulation's reader; the failure in the reader's words.
core::Result<dravik::RunInput> runInputOf(const std::string& spectrumText, double histories) {
  // The number of histories is also rounded as entered before it goes into the parameters text.
  auto parameters = core::runParametersText("prediction", asEntered(histories));
  if (!parameters) return parameters.failure();
  dravik::RunInput input;
  // On failure the reader's message becomes the English text, its `what` goes after a Japanese
  // prefix, and the failure names the reader's file.
  if (auto e = dravik::readRunInputText(input, spectrumText, parameters.value()))
    return failure(core::FailureKind::content, e->message(), "スペクトルを読めません: " + e->what,
                   e->file);
  return input;
}

// Replica j of the jackknife: the sums without batch j of every bin, normalised like the
// estimate, with the TPR20,10 as value kCurveValues. False when a field holds no energy.
bool jackknifeReplica(const KernelLibrary& library, const BinWeights& weights,
                      const std::vector<int>& bins, const std::array<double, kCurveValues>& sums,
                      int j, std::vector<double>& r) {
  // Each replica starts from the full sums and receives one correction per bin.
  std::copy(sums.begin(), sums.end(), r.begin());
  for (int bin : bins) {
    const double n = library.plan.histories[bin];
    const double nj = library.batchHistories(bin, j);
    // A batch with no histories, or with all of a bin's histories, is skipped and leaves the sums
    // unchanged; this also keeps n - nj from reaching zero.
    if (nj <= 0.0 || nj >= n) continue;
    // The mean without batch j is (n m - nj x) / (n - nj) = m + nj / (n - nj) (m - x). Example:
    // 1000 histories in 10 equal batches give c = w × 100 / 900 = w / 9.
    const double c = weights[bin] * nj / (n - nj);
    const double* m = library.mean(bin);
    const float* x = library.batch(bin, j);
    for (int v = 0; v < kCurveValues; ++v) r[v] += c * (m[v] - x[v]);
  }
  // Only the first kCurveValues entries are normalised in place; `r` must hold one more entry, the
  // TPR slot.
  std::span<double, kCurveValues> table(r.data(), kCurveValues);
  if (!core::normaliseFields(table)) return false;
  // Putting the TPR in the last slot lets the jackknife give its sigma as well.
  r[kCurveValues] = core::tprOf(std::span<const double, kCurveValues>(table));
  return true;
}

// The weighted sum of the bins' mean curves (replica `leaveOut` when >= 0).
std::array<double, kCurveValues> weightedSums(const KernelLibrary& library,
                                              const BinWeights& weights,
                                              const std::vector<int>& bins, int leaveOut) {
  std::array<double, kCurveValues> sums{};
  for (int bin : bins) {
    const double w = weights[bin];
    const double* m = library.mean(bin);
    for (int v = 0; v < kCurveValues; ++v) sums[v] += w * m[v];
    // The weighted mean is always added. `continue` skips only the leave-one-out correction for a
    // batch with no histories or all of them.
    if (leaveOut >= 0) {  // the bin's mean without batch `leaveOut`
      const double n = library.plan.histories[bin];
      const double nj = library.batchHistories(bin, leaveOut);
      if (nj <= 0.0 || nj >= n) continue;
      const double c = w * nj / (n - nj);
      const float* x = library.batch(bin, leaveOut);
      for (int v = 0; v < kCurveValues; ++v) sums[v] += c * (m[v] - x[v]);
    }
  }
  return sums;
}

}  // namespace

core::Result<Prediction> predict(const KernelLibrary& library, const BinWeights& weights,
                                 bool withSigma, int leaveOut) {
  // Bins run from 1 to kBins in order, and bins with zero weight are left out. A weighted bin with
  // no histories fails, naming the bin and its energy in keV.
  std::vector<int> bins;
  for (int bin = 1; bin <= kBins; ++bin) {
    if (weights[bin] == 0.0) continue;
    if (library.plan.histories[bin] <= 0)
      return failure(
          core::FailureKind::entry,
          "the kernel library holds no histories for spectrum bin " + std::to_string(bin) + " (" +
              std::to_string(static_cast<int>(core::binEnergy(bin))) + " keV)",
          "カーネルライブラリにビン " + std::to_string(bin) + " のヒストリーがありません");
    bins.push_back(bin);
  }
  // An all-zero weight vector has nothing to predict.
  if (bins.empty())
    return failure(core::FailureKind::entry, "the spectrum is empty", "スペクトルが空です");

  const std::array<double, kCurveValues> sums = weightedSums(library, weights, bins, leaveOut);
  // A leave-one-out prediction is itself a single replica, so no sigma is computed for it.
  if (leaveOut >= 0) withSigma = false;
  Prediction p;
  p.batches = library.plan.batches;
  p.seed = library.plan.seed;
  p.tmr = sums;
  // Normalisation fails when the sums hold no energy; it also sets the depth of maximum.
  if (!core::normaliseFields(p.tmr, &p.depthOfMaximum))
    return failure(core::FailureKind::content, "the predicted curves hold no energy",
                   "予測した曲線にエネルギーがありません");
  p.tpr = core::tprOf(std::span<const double, kCurveValues>(p.tmr));
  if (!withSigma) return p;

  // Jackknife: replica j removes batch j of every bin, S_j = S + sum_b w_b n_bj/(n_b - n_bj)
  // (m_b - x_bj), normalised like the estimate.
  core::Jackknife jackknife(kCurveValues + 1);
  std::vector<double> r(kCurveValues + 1);
  // One replica per batch. A single replica with no energy fails the whole prediction.
  for (int j = 0; j < library.plan.batches; ++j) {
    if (!jackknifeReplica(library, weights, bins, sums, j, r))
      return failure(core::FailureKind::content, "a jackknife replica holds no energy",
                     "ジャックナイフ標本の曲線にエネルギーがありません");
    jackknife.add(r);
  }
  for (int v = 0; v < kCurveValues; ++v) p.sigma[v] = jackknife.sigma(v);
  p.tprSigma = jackknife.sigma(kCurveValues);
  return p;
}

// Uses a run's history counts per bin as the weights. Bin 0 stays zero, and predict never reads
// it.
BinWeights runWeights(const dravik::RunInput& input) {
  const auto counts = dravik::binHistoryCounts(input);
  BinWeights w{};
  for (int bin = 1; bin <= kBins; ++bin) w[bin] = counts[bin];
  return w;
}

core::Result<BinWeights> spectrumWeights(const core::LeadCoefficients& lead, double energy,
                                         double Z, double filter) {
  auto spectrum = spectrumOf(lead, energy, Z, filter);
  if (!spectrum)
    return failure(core::FailureKind::entry,
                   "no spectrum for " + numberText(energy) + " MeV, Z " + numberText(Z) + ", " +
                       numberText(filter) + " mm of lead",
                   spectrum.failure().reason);
  BinWeights weights{};
  // The weights are the spectrum's relative fluence in bins 1..kBins; bin 0 stays zero.
  for (int bin = 1; bin <= kBins; ++bin) weights[bin] = spectrum->relativeFluence[bin];
  return weights;
}

core::Result<SpectrumCase> spectrumFromParameters(const core::LeadCoefficients& lead, double energy,
                                                  double Z, double filter, double histories,
                                                  core::Material material) {
  // The reader failure quoted here is the spectrum's own reason; the English text adds the
  // parameters and the material's name.
  auto spectrum = spectrumOf(lead, energy, Z, filter);
  if (!spectrum)
    return failure(core::FailureKind::entry,
                   "no spectrum for " + numberText(energy) + " MeV, Z " + numberText(Z) + ", " +
                       numberText(filter) + " mm of " +
                       std::string(core::materialInfo(material).englishName) + ": " +
                       spectrum.failure().reason,
                   spectrum.failure().reason);
  SpectrumCase c;
  c.relativeFluence = spectrum->relativeFluence;
  // Storing the rounded values keeps the file text, the run input and any later writeSpectrum in
  // agreement.
  c.energy = asEntered(energy);
  c.Z = asEntered(Z);
  c.filter = asEntered(filter);
  c.material = material;
  // The spectrum's file text is generated and then read back through the simulation's reader, so
  // c.input is exactly what the simulation would get from that file.
  auto text = core::spectrumFileText(c.relativeFluence, c.energy, c.Z, c.filter, c.material);
  if (!text) return text.failure();
  auto input = runInputOf(text.value(), histories);
  if (!input) return input.failure();
  c.input = input.take();
  return c;
}

core::Result<SpectrumCase> spectrumFromFile(const std::filesystem::path& file, double histories) {
  // A regular file of a spectrum file's size at most: a folder, a FIFO or a device is named.
  auto read = core::readRegularFile(file, 1u << 20);
  if (!read)
    return failure(read.failure().kind,
                   "the spectrum file " + core::render(read.failure(), core::Language::english),
                   "スペクトルファイルを読めません: " + read.failure().reason, file.string());
  const std::string& text = read.value();
  // The text is parsed twice: once by the run-input reader and once for the material.
  auto input = runInputOf(text, histories);
  if (!input) {
    core::Failure f = input.failure();
    f.english = file.string() + ": " + f.english;
    return f;
  }
  auto material = core::spectrumFileMaterial(text);
  if (!material) {
    core::Failure f = material.failure();
    f.file = file.string();
    f.line = core::kSpectrumFileLines;
    f.english = file.string() + ", line 403: " + f.english;
    return f;
  }
  SpectrumCase c;
  c.material = material.value();
  c.input = input.take();
  // Fluence and parameters come from the parsed input, not from asEntered, so a file keeps the
  // reader's own numbers.
  for (int bin = 1; bin <= kBins; ++bin) c.relativeFluence[bin] = c.input.spectrum.fluence[bin];
  c.energy = c.input.spectrum.accelerationEnergy;
  c.Z = c.input.spectrum.targetZ;
  c.filter = c.input.spectrum.filterThickness;
  return c;
}

core::Result<core::LeadCoefficients> readLead(const std::filesystem::path& folder) {
  core::LeadTable table;
  core::LeadCoefficients lead{};
  // The table is read into a local and dropped; only the coefficients are returned.
  if (auto s = core::readLeadTable(folder / "Lead.dat", table, lead); !s)
    return failure(core::FailureKind::content,
                   "cannot use " + (folder / "Lead.dat").string() + ": " + s.failure().reason,
                   s.failure().reason, (folder / "Lead.dat").string());
  return lead;
}

core::Result<core::LeadCoefficients> readFilter(const std::filesystem::path& folder,
                                                core::Material material) {
  // Lead goes through Lead.dat. Every other material is read by readMaterialAttenuation, and its
  // data file is named in the error.
  if (material == core::Material::lead) return readLead(folder);
  const std::filesystem::path file = folder / core::materialInfo(material).dataFile;
  auto mu = core::readMaterialAttenuation(folder, material);
  if (!mu)
    return failure(
        core::FailureKind::content,
        "cannot use " + file.string() + ": " + core::render(mu.failure(), core::Language::english),
        mu.failure().reason, file.string());
  return mu;
}

core::Status writePrediction(const std::filesystem::path& folder, const std::string& name,
                             const Prediction& prediction, const dravik::RunInput& input) {
  // The two tables are allocated on the heap and freed when the function returns.
  auto values = std::make_unique<dravik::TmrTable>();
  auto sigmas = std::make_unique<dravik::TmrTable>();
  // Fields and depths are 1-based, and values are narrowed to float for the result files.
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepths; ++d) {
      values->T(f, d) = static_cast<float>(prediction.T(f, d));
      sigmas->T(f, d) = static_cast<float>(prediction.sigmaT(f, d));
    }
  // The .tmr file is written before the .unc file; the first write failure returns before any
  // summary is written.
  for (const auto& [suffix, table] : {std::pair{".tmr", values.get()}, {".unc", sigmas.get()}})
    if (auto e = dravik::writeResultFile(folder / (name + suffix), *table, input))
      return failure(core::FailureKind::output, *e, "予測を書き込めません: " + *e,
                     (folder / (name + suffix)).string());
  // The summary is written last and named from summary.result, with the prediction's batches,
  // seed, TPR, its sigma and the depth of maximum.
  core::RunSummary summary = dravik::summaryHeader(name + ".tmr", input);
  summary.batches = prediction.batches;
  summary.seed = prediction.seed;
  summary.tpr = prediction.tpr;
  summary.tprSigma = prediction.tprSigma;
  summary.depthOfMaximum = prediction.depthOfMaximum;
  return core::writeRunSummary(folder / core::runSummaryFileName(summary.result), summary);
}

core::Status writeSpectrum(const SpectrumCase& spectrum, const std::filesystem::path& file) {
  // The text is generated again from the stored values, so it matches what spectrumFromParameters
  // read back when the case came from parameters.
  auto text = core::spectrumFileText(spectrum.relativeFluence, spectrum.energy, spectrum.Z,
                                     spectrum.filter, spectrum.material);
  if (!text) return text.failure();
  // A write failure is reported in both languages, with the file named.
  if (auto error = core::replaceFileDurably(file, text.value()))
    return failure(core::FailureKind::output,
                   "cannot write the spectrum file " + file.string() + " (" +
                       core::describe(*error, core::Language::english) + ")",
                   "スペクトルファイルを書き込めません（" +
                       core::describe(*error, core::Language::japanese) + "）",
                   file.string());
  return {};
}

}  // namespace tuning
