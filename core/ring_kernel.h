// The ring-resolved pencil-beam kernel of a run as a file (NAME.krn): the energy per source
// history each 0.2 cm ring about the beam axis receives in each 1 mm depth bin, both kernel
// layers (primary and scatter) summed. Square fields of any side are ring sums of it, so a run's
// kernel file gives the depth curve of any field the kernel holds.
//
// File layout (binary, little-endian), version 1:
//   offset  size  content
//        0     8  magic "DRVKRN01"
//        8     4  uint32 layout version (1)
//       12     4  uint32 rings (125: ring i spans radii 0.2 (i - 1) ... 0.2 i cm)
//       16     4  uint32 depth bins (300: bin d spans depths d - 1 ... d mm)
//       20     4  uint32 reserved, zero
//       24     8  int64 source histories of the run (at least 1)
//       32 150000  float32 energy per history [keV], depth bin 1 ... 300 (outer), ring 1 ... 125
//     end-8    8  uint64 FNV-1a 64 checksum of every byte before it
// Single precision, as the kernel is scored; 150 kB per run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/failure.h"
#include "core/grid.h"

namespace core {

constexpr int kKernelRings = 125;     // 0.2 cm rings out to 25 cm
constexpr double kRingWidthCm = 0.2;  // [cm]
constexpr int kRingValues = kKernelRings * kDepthRows;
constexpr std::uint32_t kRingKernelLayoutVersion = 1;
constexpr std::size_t kRingKernelFileBytes = 32 + 4 * kRingValues + 8;

// Index of ring i (1 ... 125) at depth bin d (1 ... 300): depth-major.
constexpr int ringIndex(int ring, int depth) { return (depth - 1) * kKernelRings + (ring - 1); }

struct RingKernel {
  std::int64_t histories = 0;
  std::vector<float> values = std::vector<float>(kRingValues, 0.0f);  // [keV per history]
};

// FNV-1a 64 of `n` bytes.
std::uint64_t fnv1a64(const void* data, std::size_t n);

// The file's bytes.
std::string encodeRingKernel(const RingKernel& kernel);

// Writes `file` durably (beside it, then renamed over it); a failure names the file.
Status writeRingKernel(const std::filesystem::path& file, const RingKernel& kernel);

// Reads a kernel file: a regular file of exactly the layout's size, its checksum matching,
// magic, version and shape as above, a positive history count and every value finite (a single
// cell may hold a slightly negative energy, as the kernel does). The failure names the file and
// what is wrong.
Result<RingKernel> readRingKernel(const std::filesystem::path& file);

}  // namespace core
