// A spectrum's curves condensed into one composite bin. Every curve a spectrum gives (the TMR
// table, a PDD at any SSD, a TMR of any side) is linear in the per-bin curves of the library up
// to its normalisation, so the spectrum's weighted sum over the bins, with the same sums of each
// jackknife replica, is a library of its own: a single bin whose batches reproduce the replicas.
// One pass over the bins then serves every curve of that spectrum.
#pragma once

#include <vector>

#include "core/failure.h"
#include "simulation/engine.h"
#include "simulation/state.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

// The spectrum's curves of every field condensed into one composite bin: a library of a single
// bin whose mean is the spectrum's weighted sum and whose batches give the same jackknife
// replicas (all of them with withSigma, only `replica` when >= 0; then the bin's mean is that
// replica's). A weight on a bin the library holds no histories for is an error, as in predict.
// Linear in the per-bin curves, so every curve of the spectrum, in any geometry, follows from it
// with one pass over the bins.
// Without `withRings` the composite bin holds no ring kernel (its curves then need their ring
// sums given, depth_dose.h).
core::Result<KernelLibrary> condenseSpectrum(const KernelLibrary& library,
                                             const BinWeights& weights, bool withSigma, int replica,
                                             bool withRings = true);
// The weights that select the composite bin.
BinWeights compositeWeights();

// A direct batched run as a library of the composite bin: batch j's mean per history is its
// unnormalised square-field sums over its `batchHistories`[j] histories. Its curves in any
// geometry (predictDepthCurve with compositeWeights) follow by the same relation as the
// library's, with the run's own jackknife over its batches (taken as equal shares).
// The run's kernel summed over its batches gives the ring kernel of the composite bin, so that
// its curves of any side are exact ring sums too.
KernelLibrary libraryOfRun(const dravik::BatchRun& run, const std::vector<double>& batchHistories);

}  // namespace tuning
