// The kernel file of a run: written and read back bit for bit, and a file that is not one, is cut
// short, damaged or holds a value that is not a number is refused naming the file.
#include "core/ring_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/core/test_folder.h"

namespace core {
namespace {

RingKernel sample() {
  RingKernel k;
  k.histories = 123456789012;
  for (int d = 1; d <= kDepthRows; ++d)
    for (int i = 1; i <= kKernelRings; ++i)
      k.values[ringIndex(i, d)] = static_cast<float>(std::exp(-0.3 * i - 0.01 * d)) - 1e-6f;
  return k;
}

// The history count 123456789012 is larger than any 32-bit value, so it reads back equal only if
// the file keeps all of its bits; subtracting 1e-6f keeps the decaying ring values off round
// numbers.
TEST(RingKernelFile, WrittenAndReadBackBitForBit) {
  testing::TestFolder folder("krn_");
  const RingKernel k = sample();
  ASSERT_TRUE(writeRingKernel(folder.path() / "a.krn", k));
  const std::string bytes = testing::readBytes(folder.path() / "a.krn");
  // The written file must be exactly kRingKernelFileBytes long and begin with the eight-byte tag.
  EXPECT_EQ(bytes.size(), kRingKernelFileBytes);
  EXPECT_EQ(bytes.substr(0, 8), "DRVKRN01");
  auto read = readRingKernel(folder.path() / "a.krn");
  ASSERT_TRUE(read) << read.failure().english;
  EXPECT_EQ(read->histories, k.histories);
  // Comparing raw bytes rather than float values makes any changed bit fail the test, not only a
  // changed value.
  EXPECT_EQ(std::memcmp(read->values.data(), k.values.data(), 4 * kRingValues), 0);
}

TEST(RingKernelFile, FilesThatAreNoKernelOrDamagedAreRefusedNamingTheFile) {
  testing::TestFolder folder("krn_");
  const auto file = folder.path() / "b.krn";
  // The damaged cases are made either from these good bytes or from a sample kernel with one field
  // altered before encoding.
  const std::string good = encodeRingKernel(sample());
  RingKernel nan = sample();
  nan.values[ringIndex(7, 20)] = std::numeric_limits<float>::quiet_NaN();
  RingKernel none = sample();
  none.histories = 0;
  std::string flipped = good;
  // One flipped bit deep in the body keeps the length and the tag intact, so only the checksum can
  // catch it.
  flipped[5000] ^= 0x04;
  struct Case {
    std::string bytes, says;
  };
  for (const Case& c : {Case{"a text file\r\n", "is not a kernel file"},
                        Case{good.substr(0, good.size() - 4), "is cut short or too long"},
                        Case{flipped, "is damaged (its checksum does not match)"},
                        Case{encodeRingKernel(nan), "is damaged: ring 7 at depth bin 20 holds nan"},
                        Case{encodeRingKernel(none), "holds 0 histories"}}) {
    folder.write("b.krn", c.bytes);
    auto read = readRingKernel(file);
    ASSERT_FALSE(read) << c.says;
    // The expected words must follow "the kernel file " and the full path, so each message names
    // the file.
    EXPECT_NE(read.failure().english.find("the kernel file " + file.string() + " " + c.says),
              std::string::npos)
        << read.failure().english;
    EXPECT_EQ(read.failure().file, file.string());
  }
  // A file that does not exist is refused too, and its message still contains the file name.
  auto missing = readRingKernel(folder.path() / "none.krn");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.failure().english.find("none.krn"), std::string::npos);
}

}  // namespace
}  // namespace core
