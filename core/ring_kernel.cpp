/*
 * Stores a RingKernel as one binary file and reads it back with checks. encodeRingKernel writes an
 * 8-byte magic, then four 32-bit words: layout version, ring count, depth rows and a zero. These
 * are followed by the 64-bit history count, the raw 4-byte values and an FNV-1a 64-bit hash of all
 * bytes before it. writeRingKernel hands that string to replaceFileDurably. readRingKernel checks
 * magic, length, checksum, version, shape and history count in that order, and then rejects any
 * value that is not finite.
 */
#include "core/ring_kernel.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/durable_file.h"
#include "core/file_safety.h"

static_assert(std::endian::native == std::endian::little,
              "the kernel file is read and written as little-endian bytes");

namespace core {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'V', 'K', 'R', 'N', '0', '1'};

// put and get copy a value's native bytes, so the assertion above fixes the file's byte order.
// Using memcpy in get avoids reading through a misaligned pointer.
template <class T>
void put(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

template <class T>
T get(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// english names the file, reason holds the Japanese cause alone, and message prefixes that cause
// with the file.
Failure kernelFailure(FailureKind kind, const std::string& file, const std::string& english,
                      const std::string& japanese) {
  Failure f;
  f.kind = kind;
  f.file = file;
  f.english = "the kernel file " + file + " " + english;
  f.reason = japanese;
  f.message = file + ": " + japanese;
  return f;
}

}  // namespace

// FNV-1a: starting from the offset basis, each byte is XORed into the hash, which is then
// multiplied by the 64-bit FNV prime.
std::uint64_t fnv1a64(const void* data, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string encodeRingKernel(const RingKernel& kernel) {
  std::string out(kMagic, 8);
  put<std::uint32_t>(out, kRingKernelLayoutVersion);
  put<std::uint32_t>(out, kKernelRings);
  put<std::uint32_t>(out, kDepthRows);
  // Offset 20 is written as zero and never checked on read; it places histories at offset 24 and
  // the values at 32.
  put<std::uint32_t>(out, 0);
  put<std::int64_t>(out, kernel.histories);
  // Four bytes per value, copied straight from the vector's storage.
  out.append(reinterpret_cast<const char*>(kernel.values.data()), 4 * kRingValues);
  // The hash also covers the magic and the header, so only its own last 8 bytes are outside it.
  put<std::uint64_t>(out, fnv1a64(out.data(), out.size()));
  return out;
}

Status writeRingKernel(const std::filesystem::path& file, const RingKernel& kernel) {
  // Guards the raw copy in encodeRingKernel, which always takes 4 × kRingValues bytes.
  if (kernel.values.size() != static_cast<std::size_t>(kRingValues))
    return kernelFailure(
        FailureKind::output, file.string(),
        "is not written: the kernel has " + std::to_string(kernel.values.size()) + " values",
        "カーネルファイルを書き込めません");
  if (auto error = replaceFileDurably(file, encodeRingKernel(kernel)))
    return kernelFailure(
        FailureKind::output, file.string(), describe(*error, Language::english),
        "カーネルファイルを書き込めません（" + describe(*error, Language::japanese) + "）");
  return {};
}

Result<RingKernel> readRingKernel(const std::filesystem::path& file) {
  const std::string name = file.string();
  auto text = readRegularFile(file, kRingKernelFileBytes);
  if (!text) {
    Failure f = text.failure();
    // Keeps the reader's kind, file and Japanese texts; only the English text is reworded for the
    // kernel file.
    f.english = "cannot read the kernel file " + render(f, Language::english);
    return f;
  }
  const std::string& b = text.value();
  // The magic is checked before the length, so a foreign file is reported as a mismatch and not as
  // a content failure.
  if (b.size() < 8 || std::memcmp(b.data(), kMagic, 8) != 0)
    return kernelFailure(FailureKind::mismatch, name, "is not a kernel file (no DRVKRN01 magic)",
                         "カーネルファイルではありません");
  if (b.size() != kRingKernelFileBytes)
    return kernelFailure(FailureKind::content, name,
                         "is cut short or too long (" + std::to_string(b.size()) + " of " +
                             std::to_string(kRingKernelFileBytes) + " bytes)",
                         "カーネルファイルの長さが違います");
  // The checksum is compared before any header field is trusted.
  if (fnv1a64(b.data(), b.size() - 8) != get<std::uint64_t>(b.data() + b.size() - 8))
    return kernelFailure(FailureKind::content, name, "is damaged (its checksum does not match)",
                         "カーネルファイルが壊れています（チェックサムが一致しません）");
  const auto version = get<std::uint32_t>(b.data() + 8);
  if (version != kRingKernelLayoutVersion)
    return kernelFailure(FailureKind::mismatch, name,
                         "has layout version " + std::to_string(version) +
                             ", this program reads version " +
                             std::to_string(kRingKernelLayoutVersion),
                         "カーネルファイルの版が違います");
  if (get<std::uint32_t>(b.data() + 12) != kKernelRings ||
      get<std::uint32_t>(b.data() + 16) != kDepthRows)
    return kernelFailure(FailureKind::mismatch, name, "has an unknown shape",
                         "カーネルファイルの形が違います");
  RingKernel kernel;
  kernel.histories = get<std::int64_t>(b.data() + 24);
  if (kernel.histories < 1)
    return kernelFailure(FailureKind::content, name,
                         "holds " + std::to_string(kernel.histories) + " histories",
                         "カーネルファイルのヒストリー数が正しくありません");
  std::memcpy(kernel.values.data(), b.data() + 32, 4 * kRingValues);
  // Rings and depth bins are indexed from 1 through ringIndex; the first value that is not finite
  // is reported with its ring and depth bin.
  for (int d = 1; d <= kDepthRows; ++d)
    for (int i = 1; i <= kKernelRings; ++i) {
      const float v = kernel.values[ringIndex(i, d)];
      if (std::isfinite(v)) continue;
      return kernelFailure(FailureKind::content, name,
                           "is damaged: ring " + std::to_string(i) + " at depth bin " +
                               std::to_string(d) + " holds " + std::to_string(v) +
                               " keV per history",
                           "カーネルファイルが壊れています（有限でない値があります）");
    }
  return kernel;
}

}  // namespace core
