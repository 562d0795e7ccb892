#include "tuning/prediction.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "core/run_files.h"
#include "core/schiff.h"
#include "core/statistics.h"
#include "simulation/engine.h"
#include "simulation/run_input.h"
#include "simulation/square_fields.h"

namespace tuning {

namespace {

// Normalises each field of `sums` to its maximum over depth, in place; the depth bins of the
// maxima go to `dmax` when given. False when a field has no energy.
bool normalise(std::array<double, kCurveValues>& sums, std::array<int, kFields + 1>* dmax) {
  return core::normaliseFields(sums, dmax);
}

double tprOf(const std::array<double, kCurveValues>& t) {
  return core::tprOf(std::span<const double, kCurveValues>(t));
}

// A fresh scratch folder for the hand-over files of one spectrum.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    static std::atomic<int> serial{0};
    path = std::filesystem::temp_directory_path() /
           ("beamfit_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::string numberText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.10g", v);
  return buffer;
}

// History total as the launch dialog writes it into B2F.dat.
std::string readRunBack(const std::filesystem::path& folder, double histories,
                        dravik::RunInput& input) {
  if (auto s = core::writeRunParameters("prediction", numberText(histories), folder); !s)
    return s.failure().message;
  if (auto e = dravik::readRunInput(input, folder)) return e->message();
  return {};
}

}  // namespace

PredictOutcome predict(const KernelLibrary& library, const BinWeights& weights, bool withSigma,
                       int leaveOut) {
  std::vector<int> bins;
  for (int bin = 1; bin <= kBins; ++bin) {
    if (weights[bin] == 0.0) continue;
    if (library.plan.histories[bin] <= 0)
      return {std::nullopt, "the kernel library holds no histories for spectrum bin " +
                                std::to_string(bin) + " (" +
                                std::to_string(static_cast<int>(core::binEnergy(bin))) + " keV)"};
    bins.push_back(bin);
  }
  if (bins.empty()) return {std::nullopt, "the spectrum is empty"};

  std::array<double, kCurveValues> sums{};
  for (int bin : bins) {
    const double w = weights[bin];
    const double* m = library.mean(bin);
    for (int v = 0; v < kCurveValues; ++v) sums[v] += w * m[v];
    if (leaveOut >= 0) {  // the bin's mean without batch `leaveOut`
      const double n = library.plan.histories[bin];
      const double nj = library.batchHistories(bin, leaveOut);
      if (nj <= 0.0 || nj >= n) continue;
      const double c = w * nj / (n - nj);
      const float* x = library.batch(bin, leaveOut);
      for (int v = 0; v < kCurveValues; ++v) sums[v] += c * (m[v] - x[v]);
    }
  }
  if (leaveOut >= 0) withSigma = false;
  Prediction p;
  p.tmr = sums;
  if (!normalise(p.tmr, &p.depthOfMaximum))
    return {std::nullopt, "the predicted curves hold no energy"};
  p.tpr = tprOf(p.tmr);
  if (!withSigma) return {p, {}};

  // Jackknife: replica j removes batch j of every bin, S_j = S + sum_b w_b n_bj/(n_b - n_bj)
  // (m_b - x_bj), normalised like the estimate; the TPR20,10 of each replica is value
  // kCurveValues of the replica.
  const int B = library.plan.batches;
  core::Jackknife jackknife(kCurveValues + 1);
  std::vector<double> r(kCurveValues + 1);
  for (int j = 0; j < B; ++j) {
    std::copy(sums.begin(), sums.end(), r.begin());
    for (int bin : bins) {
      const double n = library.plan.histories[bin];
      const double nj = library.batchHistories(bin, j);
      if (nj <= 0.0 || nj >= n) continue;
      const double c = weights[bin] * nj / (n - nj);
      const double* m = library.mean(bin);
      const float* x = library.batch(bin, j);
      for (int v = 0; v < kCurveValues; ++v) r[v] += c * (m[v] - x[v]);
    }
    std::span<double, kCurveValues> table(r.data(), kCurveValues);
    if (!core::normaliseFields(table)) return {std::nullopt, "a jackknife replica holds no energy"};
    r[kCurveValues] = core::tprOf(std::span<const double, kCurveValues>(table));
    jackknife.add(r);
  }
  for (int v = 0; v < kCurveValues; ++v) p.sigma[v] = jackknife.sigma(v);
  p.tprSigma = jackknife.sigma(kCurveValues);
  return {p, {}};
}

BinWeights runWeights(const dravik::RunInput& input) {
  const auto counts = dravik::binHistoryCounts(input);
  BinWeights w{};
  for (int bin = 1; bin <= kBins; ++bin) w[bin] = counts[bin];
  return w;
}

std::string spectrumWeights(const core::LeadCoefficients& lead, double energy, double Z,
                            double filter, BinWeights& weights) {
  core::SpectrumState state;
  state.leadAttenuation = lead;
  state.spectrumCount = 1;
  core::SpectrumEntries entries{numberText(energy), numberText(Z), numberText(filter), false};
  auto computed = core::computeSchiffSpectrum(state, entries);
  if (!computed)
    return "no spectrum for " + numberText(energy) + " MeV, Z " + numberText(Z) + ", " +
           numberText(filter) + " mm of lead";
  weights = {};
  for (int bin = 1; bin <= kBins; ++bin) weights[bin] = state.relativeFluence[bin];
  return {};
}

SpectrumOutcome spectrumFromParameters(const core::LeadCoefficients& lead, double energy, double Z,
                                       double filter, double histories) {
  core::SpectrumState state;
  state.leadAttenuation = lead;
  state.spectrumCount = 1;
  SpectrumCase c;
  c.energyText = numberText(energy);
  c.zText = numberText(Z);
  c.filterText = numberText(filter);
  core::SpectrumEntries entries{c.energyText, c.zText, c.filterText, false};
  if (auto computed = core::computeSchiffSpectrum(state, entries); !computed)
    return {std::nullopt, "no spectrum for " + c.energyText + " MeV, Z " + c.zText + ", " +
                              c.filterText + " mm of lead: " + computed.failure().reason};
  c.relativeFluence = state.relativeFluence;
  ScratchFolder scratch;
  if (auto s = core::writeSpectrumFile(state, entries, scratch.path); !s)
    return {std::nullopt, s.failure().message};
  if (auto e = readRunBack(scratch.path, histories, c.input); !e.empty()) return {std::nullopt, e};
  return {c, {}};
}

SpectrumOutcome spectrumFromFile(const std::filesystem::path& file, double histories) {
  if (!std::filesystem::is_regular_file(file))
    return {std::nullopt, "the spectrum file " + file.string() + " does not exist"};
  ScratchFolder scratch;
  std::error_code ec;
  std::filesystem::copy_file(file, scratch.path / core::kSpectrumFileName,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return {std::nullopt, "cannot read the spectrum file " + file.string()};
  SpectrumCase c;
  if (auto e = readRunBack(scratch.path, histories, c.input); !e.empty())
    return {std::nullopt, file.string() + ": " + e};
  for (int bin = 1; bin <= kBins; ++bin) c.relativeFluence[bin] = c.input.spectrum.fluence[bin];
  c.energyText = numberText(c.input.spectrum.accelerationEnergy);
  c.zText = numberText(c.input.spectrum.targetZ);
  c.filterText = numberText(c.input.spectrum.filterThickness);
  return {c, {}};
}

std::string readLead(const std::filesystem::path& folder, core::LeadCoefficients& lead) {
  core::LeadTable table;
  if (auto s = core::readLeadTable(folder / "Lead.dat", table, lead); !s)
    return "cannot use " + (folder / "Lead.dat").string() + ": " + s.failure().reason;
  return {};
}

std::string writePrediction(const std::filesystem::path& folder, const std::string& name,
                            const Prediction& prediction, const dravik::RunInput& input) {
  auto values = std::make_unique<dravik::TmrTable>();
  auto sigmas = std::make_unique<dravik::TmrTable>();
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepths; ++d) {
      values->T(f, d) = static_cast<float>(prediction.T(f, d));
      sigmas->T(f, d) = static_cast<float>(prediction.sigmaT(f, d));
    }
  if (auto e = dravik::writeResultFile(folder / (name + ".tmr"), *values, input)) return *e;
  if (auto e = dravik::writeResultFile(folder / (name + ".unc"), *sigmas, input)) return *e;
  return {};
}

std::string writeSpectrum(const SpectrumCase& spectrum, const std::filesystem::path& file) {
  core::SpectrumState state;
  state.relativeFluence = spectrum.relativeFluence;
  core::SpectrumEntries entries{spectrum.energyText, spectrum.zText, spectrum.filterText, false};
  ScratchFolder scratch;
  if (auto s = core::writeSpectrumFile(state, entries, scratch.path); !s)
    return s.failure().message;
  std::error_code ec;
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  std::filesystem::copy_file(scratch.path / core::kSpectrumFileName, temporary,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(temporary, file, ec);
  if (ec) return "cannot write the spectrum file " + file.string() + " (" + ec.message() + ")";
  return {};
}

}  // namespace tuning
