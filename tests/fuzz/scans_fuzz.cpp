// Measured water-tank scans (mcc, RFA300, w2CAD, CSV), read by readScans with the layout told
// from the content.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/scans/read_scans.h"
#include "fuzz_support.h"

// The scratch name fuzz.scan names no layout, so readScans has to tell mcc, RFA300, w2CAD or CSV
// from the bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::writeScratchFile("fuzz.scan", data, size);
  const auto read = core::scans::readScans(file);
  // A refusal passes only if it carries both its English text and its reason and names no negative
  // line.
  if (!read.ok()) {
    if (read.failure().english.empty() || read.failure().reason.empty())
      fuzz::fail("a failure without its English and Japanese reason");
    if (read.failure().line < 0) fuzz::fail("a failure at a negative line");
    return 0;
  }
  for (const auto& curve : read->curves) {
    if (curve.depths.size() != curve.values.size()) fuzz::fail("depths and values differ in count");
    if (curve.depths.size() < 2) fuzz::fail("a curve of fewer than two depths");
    if (!(curve.fieldSide >= 0.0 && curve.fieldSide <= core::scans::kMaxFieldSide))
      fuzz::fail("field side outside 0 ... 350 mm");
    if (curve.ssd && !(std::isfinite(*curve.ssd) && *curve.ssd > 0.0))
      fuzz::fail("SSD not finite and positive");
    // Negated comparisons also catch NaN; each point must be finite, at or below the surface
    // (depth not negative), strictly deeper than the one before, and not negative in value.
    for (std::size_t i = 0; i < curve.depths.size(); ++i) {
      if (!std::isfinite(curve.depths[i]) || curve.depths[i] < 0.0)
        fuzz::fail("depth not finite or above the surface");
      if (i > 0 && !(curve.depths[i] > curve.depths[i - 1])) fuzz::fail("depths not ascending");
      if (!std::isfinite(curve.values[i]) || curve.values[i] < 0.0)
        fuzz::fail("value not finite or negative");
    }
  }
  return 0;
}
