// A reference TMR file (*.std), read by the results window's reference loader.
#include <cstddef>
#include <cstdint>

#include "core/results.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::writeScratchFile("fuzz.std", data, size);
  static core::ReferenceTmrData reference;  // lives as long as the window's
  const auto tpr = core::loadReferenceFile(file, reference);
  if (reference.referenceRowCount < 0 || reference.referenceRowCount > core::kMaxReferenceRows)
    fuzz::fail("referenceRowCount outside 0 ... 30");
  (void)tpr;
  return 0;
}
