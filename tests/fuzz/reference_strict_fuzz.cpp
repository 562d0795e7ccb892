// A reference TMR file (*.std) as the tuning tools read it: strictly, every row on its line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/reference_file.h"
#include "fuzz_support.h"

// The text is parsed from memory under the name fuzz.std, so no scratch file is written; a refused
// input passes unless its failure names a negative line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto table = core::parseReferenceTable(text, "fuzz.std");
  if (!table.ok()) {
    if (table.failure().line < 0) fuzz::fail("a failure at a negative line");
    return 0;
  }
  const core::ReferenceTable& t = table.value();
  if (t.rows < 1 || t.rows > core::kMaxReferenceRows) fuzz::fail("rows outside 1 ... 30");
  for (int k = 1; k <= t.rows; ++k) {
    // Negated ranges catch NaN too, since every comparison with it is false; depths must rise
    // strictly, and each field's TMR is read at the same row k.
    if (!(t.depth[k] >= 0.0 && t.depth[k] <= 300.0)) fuzz::fail("a depth outside 0 ... 300");
    if (k > 1 && !(t.depth[k] > t.depth[k - 1])) fuzz::fail("depths not rising");
    for (int f = 1; f <= core::kFields; ++f)
      if (!(t.tmr[f][k] > 0.0 && t.tmr[f][k] <= 1.5)) fuzz::fail("a TMR outside (0, 1.5]");
  }
  return 0;
}
