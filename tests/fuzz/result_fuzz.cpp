// A result file (*.tmr), read by the results window's header reader and table
// loader, as a click on the file and OK do.
#include <cstddef>
#include <cstdint>

#include "core/results.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::writeScratchFile("fuzz.tmr", data, size);
  (void)core::readResultHeader(file);
  static core::CalculatedTmrTable table;  // lives as long as the window's
  (void)core::loadCalculatedTable(file, table);
  return 0;
}
