// Square-field TMR curves from the pencil-beam kernel, and the result file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/grid.h"
#include "simulation/state.h"

namespace dravik {

// The core grid's field sides [cm] in single precision, 0-based as the synthesis reads them.
constexpr std::array<float, kFields> fieldSides = [] {
  std::array<float, kFields> sides{};
  for (int k = 1; k <= kFields; ++k) sides[k - 1] = static_cast<float>(core::fieldSides[k]);
  return sides;
}();

// Weight of ring i (mid-radius 0.2 i - 0.1 cm) in the square of half side a [cm]:
// the fraction of the ring's circumference inside the square.
float ringWeight(int ring, float halfSide);

// Ring count of a square of side `side` [cm]: whole 0.2 cm rings within the half diagonal.
// It exceeds the kernel's 125 rings beyond a side of 35.36 cm.
int ringCountOfSide(float side);

// Ring count of field k: ringCountOfSide of its side.
int ringCount(int field);

// The ring-resolved kernel per history, both layers summed as the synthesis sums them (in
// single precision), then divided by `histories` in double precision: `out` gets kRadialBins x
// kDepthBins values indexed by core::ringIndex (zeros when no history was run).
void ringKernelPerHistory(const DoseKernel& kernel, std::int64_t histories, float* out);

// Energy of each square field per depth bin from both kernel layers, before
// normalisation: adds to what `sums` holds (zero for a fresh table). Sums are
// formed ring by ring from the axis outwards in single precision.
void accumulateSquareFields(const DoseKernel& kernel, TmrTable& sums);

// Fills tmr from both kernel layers (accumulateSquareFields) and normalises each
// field to its maximum. Returns false when a field has no energy at all; that
// field is left unnormalised (all zero), the others are normalised.
bool synthesizeSquareFields(const DoseKernel& kernel, TmrTable& tmr);

// Writes the 305-line result file through a temporary file renamed over the
// target. Returns an error message, or nothing on success.
std::optional<std::string> writeResultFile(const std::filesystem::path& file, const TmrTable& tmr,
                                           const RunInput& input);

}  // namespace dravik
