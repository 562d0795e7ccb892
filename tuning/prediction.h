// TMR tables predicted from the kernel library: a run's field curves are the sum over the
// spectrum bins of the bin's history count times the bin's mean per-history curve, each field
// then normalised to its maximum over depth, exactly as the run normalises its own sums.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/lead.h"
#include "core/materials.h"
#include "simulation/state.h"
#include "tuning/kernel_library.h"

namespace tuning {

// Weight of each spectrum bin (index 1 ... 400, slot 0 unused): a run's history count, or any
// multiple of the normalised fluence (the normalisation removes the scale).
using BinWeights = std::array<double, kBins + 1>;

struct Prediction {
  // TMR of field f (1 ... 10) in depth bin d (1 ... 300) at index (f - 1) * 300 + (d - 1), and its
  // 1 sigma from the library's statistics.
  std::array<double, kCurveValues> tmr{};
  std::array<double, kCurveValues> sigma{};
  std::array<int, kFields + 1> depthOfMaximum{};  // depth bin of each field's maximum (= its mm)
  double tpr = 0.0;                               // TMR(10 x 10, 200 mm) / TMR(10 x 10, 100 mm)
  double tprSigma = 0.0;
  int batches = 0;         // the library's batches, the replicas of the jackknife
  std::uint64_t seed = 0;  // the library's generator seed

  double T(int f, int d) const { return tmr[(f - 1) * kDepths + (d - 1)]; }
  double sigmaT(int f, int d) const { return sigma[(f - 1) * kDepths + (d - 1)]; }
};

// The prediction for `weights`. The uncertainty is the jackknife over the library's batches:
// replica j leaves batch j of every bin out (the batches of different bins are independent, so
// the replicas are too), and each replica is normalised like the estimate itself; this carries
// the correlation between a depth and the depth of maximum, and between 10 and 20 cm, into the
// TMR and TPR20,10 uncertainties. With `withSigma` false only the values are computed (the fit's
// coarse search). A weight on a bin the library holds no histories for is an error.
// With `leaveOut` = j >= 0 the prediction of jackknife replica j alone (batch j of every bin
// left out), without sigma: the fit refits each replica to carry the library's own noise, which
// is coherent over depth, into the parameters' uncertainty.
core::Result<Prediction> predict(const KernelLibrary& library, const BinWeights& weights,
                                 bool withSigma = true, int leaveOut = -1);

// The history counts of a run of `input` (binHistoryCounts), as weights.
BinWeights runWeights(const dravik::RunInput& input);

// The normalised spectrum of the model core's Schiff and lead code (core::schiffSpectrum) for
// electrons of `energy` [MeV] on a target of atomic number Z through `filter` [mm] of lead, with
// the input a run would read from it: the bytes of S_SPCTL.dat and B2F.dat as the core's writers
// lay them out, read by the simulation's reader (no file is written), so fluences and history
// counts are those of a real run (four significant digits of each fluence and of the history
// total).
struct SpectrumCase {
  std::array<double, kBins + 2> relativeFluence{};   // the core's spectrum, maximum 1
  dravik::RunInput input;                            // what a run reads from the written files
  double energy = 0.0, Z = 0.0, filter = 0.0;        // lines 401 ... 403 of the spectrum file
  core::Material material = core::kDefaultMaterial;  // the filter's, named after its thickness
};
// `lead` holds the per-bin attenuation coefficients of the filter's material [cm^-1] (those of
// Lead.dat or of readFilter's material): the spectrum's thickness travels with that material.
core::Result<SpectrumCase> spectrumFromParameters(const core::LeadCoefficients& lead, double energy,
                                                  double Z, double filter,
                                                  double histories = 30000000.0,
                                                  core::Material material = core::kDefaultMaterial);

// Only the core's spectrum, without the run input (the fit evaluates it often): weights
// proportional to the normalised fluences.
core::Result<BinWeights> spectrumWeights(const core::LeadCoefficients& lead, double energy,
                                         double Z, double filter);

// A spectrum file read as a run reads it, with `histories` as the history total; it must be a
// regular file of at most 1 MB (a folder, a FIFO or a device is named as such). The filter
// material is the word after the thickness on line 403 (lead when there is none).
core::Result<SpectrumCase> spectrumFromFile(const std::filesystem::path& file,
                                            double histories = 30000000.0);

// Reads Lead.dat of `folder` into per-bin coefficients.
core::Result<core::LeadCoefficients> readLead(const std::filesystem::path& folder);
// Reads the data file of `material` in `folder` into per-bin coefficients (readLead for lead).
core::Result<core::LeadCoefficients> readFilter(const std::filesystem::path& folder,
                                                core::Material material);

// Writes the prediction in the result layout: NAME.tmr with the TMR values and NAME.unc with
// their 1 sigma, both by the simulation's result writer with the run's header, then the run
// summary NAME.sum with the prediction's TPR20,10 and its jackknife sigma.
core::Status writePrediction(const std::filesystem::path& folder, const std::string& name,
                             const Prediction& prediction, const dravik::RunInput& input);

// Writes the spectrum of `spectrum` in the S_SPCTL.dat layout to `file`, durably.
core::Status writeSpectrum(const SpectrumCase& spectrum, const std::filesystem::path& file);

}  // namespace tuning
