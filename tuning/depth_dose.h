// Depth curves of a square photon field in the geometry a water tank measures them in, from the
// kernel library: percentage depth doses (PDD) at a source-surface distance, and tissue-maximum
// ratios (TMR) for any side from 3 to 35 cm, each with its 1 sigma from the library's batches.
//
// The relation between the library's parallel-beam kernel and a divergent field
// -----------------------------------------------------------------------------
// The library holds, per spectrum bin, the energy a parallel square field of side s deposits per
// history in each 1 mm depth bin on its axis, D(d; s) (the ring sum of the pencil-beam kernel,
// depth bin i centred at d = i - 0.5 mm). A TMR is this curve normalised to its maximum:
//     TMR(d; s) = D(d; s) / max_d' D(d'; s).
// A field from a point source at distance f above the surface (the SSD) diverges: at depth d its
// side is s(d) = s_ref (f + d) / f_ref, where s_ref is the side the file states and f_ref the
// distance it is stated at (the SSD when it is defined at the surface, the source-axis distance
// when defined at the isocentre), and the primary fluence on the axis falls as the inverse
// square of the distance from the source. Taking the scatter at depth d as that of a parallel
// field of the side the beam has there,
//     P(d) = D(d; s(d)) (f / (f + d))^2,
//     PDD(d) = 100 P(d) / max_d' P(d').
// Both are evaluated at the depth bins' centres and interpolated linearly to the depths asked.
//
// D(d; s) for any side
// --------------------
// The library keeps, beside the ten stored fields, each bin's ring-resolved kernel K(i, d): the
// energy per history in ring i (radii 0.2 (i - 1) ... 0.2 i cm) at depth bin d. A square of side s
// is the ring sum the synthesis forms for the stored fields,
//     D(d; s) = sum over i <= n(s) of w_i(s) K(i, d),
// with w_i(s) the fraction of ring i's mid-circumference inside the square (dravik::ringWeight)
// and n(s) the whole rings within the half diagonal (dravik::ringCountOfSide, at most the
// kernel's 125), weighted over the spectrum's bins like the fields. At a stored side this is the
// stored field's curve itself; between stored sides the difference between a stored curve and
// its ring sum (single-precision rounding, about 1e-6 of the value) is interpolated linearly in
// the side, so the curve is continuous and within that rounding of the exact ring sum. Beyond
// 35 cm (the divergent side of a PDD at depth) the sum stops at the kernel's edge, 25 cm, as the
// kernel holds nothing beyond it.
//
// Sigma of any side
// -----------------
// The ring kernel is kept as the mean over the batches only, so the jackknife cannot be formed
// from it directly. Replica j of a side s between the stored sides s0 < s < s1 (t = (s - s0) /
// (s1 - s0)) is
//     D_j(d; s) = D(d; s) [(1 - t) D_j(d; s0) / D(d; s0) + t D_j(d; s1) / D(d; s1)],
// the ring-sum curve scaled by the replica's relative deviation at the stored sides around it
// interpolated linearly in the side (the nearest stored side beyond 4 or 35 cm). Before the
// normalisation each replica's relative deviation is so exactly that of the stored fields
// interpolated between them, and the jackknife over the replicas, each normalised like the
// estimate, is the relative jackknife sigma of the neighbouring stored fields interpolated
// (within a few per cent of it, as the normalisation mixes in the spread at the maximum). Sound
// because the relative spread of a ring sum varies slowly and smoothly with the side (more rings,
// more histories contribute), and exact at the stored sides.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/failure.h"
#include "core/ring_kernel.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

// The square sides the library predicts [mm]: 3 to 35 cm. A 35 cm square is the widest the
// kernel's 25 cm radius holds (half-diagonal 24.7 cm).
constexpr double kMinCurveSide = 30.0;
constexpr double kMaxCurveSide = 350.0;

enum class DepthCurveKind { pdd, tmr };

struct CurveGeometry {
  DepthCurveKind kind = DepthCurveKind::pdd;
  double sideMm = 100.0;  // square side (or equivalent square) as the file states it [mm]
  double ssdMm = 1000.0;  // source-surface distance [mm] (PDD only)
  // The distance the side is stated at [mm]: the source-axis distance when the side is defined at
  // the isocentre; none when it is defined at the surface (then the SSD).
  std::optional<double> isocentreMm;
};

struct DepthCurvePrediction {
  std::vector<double> depths;   // [mm], as asked
  std::vector<double> values;   // PDD [%] (100 at the maximum) or TMR (1 at the maximum)
  std::vector<double> sigma;    // 1 sigma from the library's batches (jackknife); empty without
  double depthOfMaximum = 0.0;  // [mm], the depth-bin centre of the maximum
};

// The curve of `geometry` for the spectrum `weights`, at `depths` [mm] (each within 0 ... 300).
// With withSigma the jackknife over the library's batches gives sigma (replica j leaves batch j
// of every bin out and is normalised like the estimate); with leaveOut = j >= 0 only replica j
// is computed (the fit's refits). A side outside kMinCurveSide ... kMaxCurveSide at the surface,
// a depth outside the kernel, or a distance that is not positive is an error, and so is a library
// without ring kernels.
// The spectrum's ring sums at the sides a geometry needs, per depth bin d (0-based): [3 d] at the
// side the beam has there, [3 d + 1] and [3 d + 2] at the stored sides around it (zero where the
// side is a stored one). They are linear in the spectrum, so a fit that evaluates many spectra
// for the same curves projects each bin's ring kernel once (projectRings) and then sums 900
// values per bin (weightedRingSums) instead of the 37500 of its ring kernel.
using CurveRingSums = std::vector<double>;

// `rings`, when given, are the spectrum's ring sums for `geometry` (weightedRingSums), used
// instead of the library's ring kernels (which it then need not hold).
core::Result<DepthCurvePrediction> predictDepthCurve(const KernelLibrary& library,
                                                     const BinWeights& weights,
                                                     const CurveGeometry& geometry,
                                                     std::span<const double> depths,
                                                     bool withSigma = true, int leaveOut = -1,
                                                     const CurveRingSums* rings = nullptr);

// Each bin's ring sums for `geometry` (CurveRingSums of a spectrum of that bin alone), slot by
// slot: 3 x 300 values per bin with histories; empty for a library without ring kernels.
std::vector<double> projectRings(const KernelLibrary& library, const CurveGeometry& geometry);
// The spectrum `weights`' ring sums from a projection of the same library.
CurveRingSums weightedRingSums(const KernelLibrary& library, const std::vector<double>& projection,
                               const BinWeights& weights);

// The curve of `geometry` from the ring kernel of a run (NAME.krn of Dravik --kernel, read by
// core::readRingKernel), at `depths` [mm]: the same relation, D(d; s) the kernel's ring sum for
// every side; no sigma (a run's kernel file holds no batches). Requests are checked as above.
core::Result<DepthCurvePrediction> depthCurveOfKernel(const core::RingKernel& kernel,
                                                      const CurveGeometry& geometry,
                                                      std::span<const double> depths);

}  // namespace tuning
