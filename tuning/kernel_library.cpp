#include "tuning/kernel_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/durable_file.h"
#include "core/file_safety.h"
#include "simulation/engine.h"
#include "simulation/physics_data.h"
#include "simulation/process_group.h"
#include "simulation/square_fields.h"
#include "tuning/tuning_failure.h"

static_assert(std::endian::native == std::endian::little,
              "the kernel library is read and written as little-endian bytes");

namespace tuning {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'V', 'K', 'L', 'I', 'B', '1'};
constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr const char* kRebuild = "; run `beamfit library` to build it";

std::uint64_t fnv1a(const void* data, std::size_t n, std::uint64_t h = kFnvOffset) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

template <class T>
void put(std::vector<unsigned char>& out, const T& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

template <class T>
T get(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// A bin with histories must give each of its batches at least this many: a batch mean of one
// history has no spread to speak of, and the jackknife over such batches would claim a precision
// the library does not have.
constexpr std::int32_t kMinBatchHistories = 2;

// The first bin of `plan` that has histories but fewer than kMinBatchHistories per batch.
std::optional<int> sparseBin(const LibraryPlan& plan) {
  for (int bin = 1; bin <= kBins; ++bin)
    if (plan.histories[bin] > 0 &&
        plan.histories[bin] < static_cast<std::int64_t>(kMinBatchHistories) * plan.batches)
      return bin;
  return std::nullopt;
}

std::size_t blockFloats(int batches) { return static_cast<std::size_t>(batches) * kCurveValues; }

int filledCount(const LibraryPlan& plan) {
  int n = 0;
  for (int bin = 1; bin <= kBins; ++bin) n += plan.histories[bin] > 0;
  return n;
}

std::size_t fileBytes(const LibraryPlan& plan) {
  return kHeadBytes +
         filledCount(plan) * (blockFloats(plan.batches) + kRingValues) * sizeof(float) +
         sizeof(std::uint64_t);
}

// The 1728-byte head shared by the library and its partial file.
std::vector<unsigned char> encodeHead(const LibraryIdentity& id, const LibraryPlan& plan) {
  std::vector<unsigned char> out;
  out.reserve(kHeadBytes);
  out.insert(out.end(), kMagic, kMagic + 8);
  put<std::uint32_t>(out, kLibraryLayoutVersion);
  put<std::uint32_t>(out, kHeaderBytes);
  char engine[32] = {};
  std::strncpy(engine, id.engineVersion.c_str(), sizeof(engine) - 1);
  out.insert(out.end(), engine, engine + 32);
  put<std::uint64_t>(out, id.waterChecksum);
  put<std::uint64_t>(out, id.eldatChecksum);
  put<std::uint64_t>(out, plan.seed);
  put<std::uint32_t>(out, kBins);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(plan.batches));
  put<std::uint32_t>(out, kFields);
  put<std::uint32_t>(out, kDepths);
  out.resize(96, 0);
  put<std::uint32_t>(out, kRings);
  out.resize(kHeaderBytes, 0);
  for (int b = 1; b <= kBins; ++b) put<std::int32_t>(out, plan.histories[b]);
  return out;
}

// The largest library or partial file a header can describe (1000 batches of every bin, and the
// records' heads and checksums), and the largest data file read for its checksum: bounds that
// keep a link to a device from being read without end.
constexpr std::uintmax_t kMaxLibraryBytes =
    kHeadBytes +
    std::uintmax_t{kBins} * ((1000 * kCurveValues + kRingValues) * sizeof(float) + 24) + 8;
constexpr std::uintmax_t kMaxDataFileBytes = 16u << 20;

std::vector<unsigned char> asBytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Reads the partial file of a build: it must be a regular file of the build's own, neither a
// link of any kind (a symbolic or a hard link to another file would let the build append to
// that file) nor larger than a library; nothing otherwise, and the build then starts afresh.
std::optional<std::vector<unsigned char>> readPartialBytes(const std::filesystem::path& file);

// A whole file (a fragment, a finished library) read as a bounded regular file; nothing when it
// is missing, irregular or larger than a library can be.
std::optional<std::vector<unsigned char>> readBytes(const std::filesystem::path& file) {
  auto text = core::readRegularFile(file, kMaxLibraryBytes);
  if (!text) return std::nullopt;
  return asBytes(text.value());
}

std::optional<std::vector<unsigned char>> readPartialBytes(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                   static_cast<std::uintmax_t>(st.st_size) <= kMaxLibraryBytes;
  ::close(fd);
  if (!own) return std::nullopt;
  auto text = core::readRegularFile(file, kMaxLibraryBytes);
  if (!text) return std::nullopt;
  return asBytes(text.value());
}

// Writes all bytes to a POSIX descriptor and flushes them to the disk.
bool writeAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Relative cost of one history of bin `bin`: the transport follows more and longer secondary
// tracks at higher energies (measured with bench/library_bench: about 1 + E / 14 MeV).
double historyCost(int bin) { return 1.0 + (50.0 * bin - 25.0) / 14000.0; }

// Histories of a bin of weight 1 and cost 1 in the default plan: about 1.1e8 histories in all,
// which puts the 1 sigma of TPR20,10 of the 10 MV preset near 0.0013.
constexpr double kDefaultHistoriesScale = 400000.0;

}  // namespace

std::int32_t KernelLibrary::batchHistories(int bin, int b) const {
  return dravik::batchShare(plan.histories[bin], b, plan.batches);
}

void KernelLibrary::derive() {
  filledBins.clear();
  slot.fill(-1);
  for (int bin = 1; bin <= kBins; ++bin) {
    if (plan.histories[bin] <= 0) continue;
    slot[bin] = static_cast<int>(filledBins.size());
    filledBins.push_back(bin);
  }
  binMeans.assign(filledBins.size() * kCurveValues, 0.0);
  for (int bin : filledBins) {
    const std::int32_t n = plan.histories[bin];
    double* m = binMeans.data() + static_cast<std::size_t>(slot[bin]) * kCurveValues;
    for (int b = 0; b < plan.batches; ++b) {
      const double w = static_cast<double>(batchHistories(bin, b)) / n;
      const float* x = batch(bin, b);
      for (int v = 0; v < kCurveValues; ++v) m[v] += w * x[v];
    }
  }
}

LibraryPlan defaultPlan(double scale) {
  // Histories per bin by the cost-weighted (Neyman) allocation n ~ a / sqrt(c): a bin's share
  // of a prediction's variance is its spectral weight times its per-history spread, and for the
  // Schiff spectra of 2 ... 20 MV the two together are about flat in energy (the fluence falls
  // as the deposit per photon rises), so a = 1 below 10 MeV, falling as 10 MeV / E above (fewer
  // beams reach those bins), and low below 0.3 MeV, whose photons deposit little in depth. The
  // cost c is 1 + E / 14 MeV per history (bench/library_bench).
  LibraryPlan plan;
  for (int bin = 1; bin <= kBins; ++bin) {
    const double E = (50.0 * bin - 25.0) / 1000.0;  // [MeV]
    double a = E < 0.3 ? std::max(0.1, E / 0.3) : 1.0;
    if (E > 10.0) a *= 10.0 / E;
    const double n = kDefaultHistoriesScale * a / std::sqrt(historyCost(bin));
    plan.histories[bin] = static_cast<std::int32_t>(std::lround(n * scale));
  }
  return plan;
}

std::optional<std::uint64_t> fileChecksum(const std::filesystem::path& file) {
  auto text = core::readRegularFile(file, kMaxDataFileBytes);
  if (!text) return std::nullopt;
  return fnv1a(text.value().data(), text.value().size());
}

core::Result<LibraryIdentity> currentIdentity(const std::filesystem::path& folder) {
  LibraryIdentity id;
  for (const char* name : {"water20.dat", "ELDAT.dat"}) {
    // Read as a regular file of bounded size: a folder or a device under the name is named as
    // such, not taken for another data file.
    auto text = core::readRegularFile(folder / name, kMaxDataFileBytes);
    if (!text)
      return failure(
          text.failure().kind,
          "cannot read the data file " + core::render(text.failure(), core::Language::english),
          std::string("データファイル ") + name + " を読めません: " + text.failure().reason,
          (folder / name).string());
    const std::uint64_t sum = fnv1a(text.value().data(), text.value().size());
    (std::string(name) == "water20.dat" ? id.waterChecksum : id.eldatChecksum) = sum;
  }
  return id;
}

namespace {

constexpr std::size_t kRecordHead = 4 + 4 + 8;  // bin, batches, plan hash
// Message tags between the ranks of a build: a unit's batch means, a rank's end.
constexpr int kUnitTag = 11;
constexpr int kEndTag = 12;
constexpr int kUnitDataTag = 13;
// A checkpoint is flushed to disk at most this often [s] (and when the build ends).
constexpr double kCheckpointInterval = 1.0;

// A (bin, batch) unit: bin 1 ... 400, batch 0 ... B-1.
struct Unit {
  int bin = 0;
  int batch = 0;
};

// Everything a build works on: the inputs, the plan and the batch means gathered so far.
struct Build {
  LibraryPlan plan;
  LibraryIdentity identity;
  std::unique_ptr<dravik::SharedTables> shared;
  std::vector<unsigned char> head;         // of the library
  std::vector<unsigned char> partialHead;  // of the partial or fragment file
  std::uint64_t planHash = 0;
  std::size_t block = 0;        // floats of one bin: B x 3000
  std::size_t recordBytes = 0;  // one bin record of the partial file
  std::vector<float> data;      // per bin (1-based, slot bin - 1) its block of batch means
  std::vector<float> rings;     // per bin (slot bin - 1) its ring mean, kRingValues floats
  std::vector<char> unitDone;   // per unit (bin - 1) * B + batch: its batch means are in
  // Per unit the ring kernel of its batch [keV per history], held from the unit's end until its
  // bin is complete and reduced into `rings` (then released).
  std::vector<std::vector<float>> unitRings;
  int binsResumed = 0;
  int unitsResumed = 0;
  std::filesystem::path partial;
  std::vector<std::string> notes;

  std::size_t unitIndex(int bin, int b) const {
    return static_cast<std::size_t>(bin - 1) * plan.batches + b;
  }
  float* means(int bin, int b) { return data.data() + (bin - 1) * block + b * kCurveValues; }
  float* ring(int bin) { return rings.data() + static_cast<std::size_t>(bin - 1) * kRingValues; }
  bool binDone(int bin) const {
    for (int b = 0; b < plan.batches; ++b)
      if (!unitDone[unitIndex(bin, b)]) return false;
    return true;
  }
};

core::Failure buildFailure(core::FailureKind kind, std::string english, std::string japanese) {
  return failure(kind, std::move(english), std::move(japanese));
}

core::Failure partialFailure(const std::filesystem::path& file) {
  return buildFailure(
      core::FailureKind::output,
      "cannot write the partial library file " + file.string() + " (" + std::strerror(errno) + ")",
      "途中のライブラリファイルを書き込めません");
}

// The head of a partial or fragment file: the library's head with the partial layout version
// and the shard (index, count; 0, 0 for a whole build) in the first reserved bytes.
std::vector<unsigned char> encodePartialHead(const std::vector<unsigned char>& head,
                                             const Shard& shard) {
  std::vector<unsigned char> out = head;
  const std::uint32_t version = kPartialLayoutVersion;
  const auto index = static_cast<std::uint32_t>(shard.index);
  const auto count = static_cast<std::uint32_t>(shard.count);
  std::memcpy(out.data() + 8, &version, 4);
  std::memcpy(out.data() + 88, &index, 4);
  std::memcpy(out.data() + 92, &count, 4);
  return out;
}

// Identity, physics tables and the empty state of a build of `plan` into `partial`.
core::Result<std::unique_ptr<Build>> prepareBuild(const std::filesystem::path& dataFolder,
                                                  const std::filesystem::path& partial,
                                                  const LibraryPlan& plan, const Shard& shard) {
  auto id = currentIdentity(dataFolder);
  if (!id) return id.failure();
  if (plan.batches < 2)
    return buildFailure(core::FailureKind::entry,
                        "a library needs at least 2 batches per bin for its uncertainty",
                        "ライブラリには 1 ビンあたり 2 バッチ以上が必要です");
  auto build = std::make_unique<Build>();
  build->shared = std::make_unique<dravik::SharedTables>();
  if (auto e = dravik::readPhysicsData(build->shared->tables, dataFolder))
    return buildFailure(core::FailureKind::content, e->message(),
                        "物理データを読めません: " + e->what);
  dravik::setUpPhantom(build->shared->phantom);
  if (auto few = sparseBin(plan))
    return buildFailure(
        core::FailureKind::entry,
        "bin " + std::to_string(*few) + " would get " + std::to_string(plan.histories[*few]) +
            " histories in " + std::to_string(plan.batches) +
            " batches; a bin with histories needs at least " + std::to_string(kMinBatchHistories) +
            " per batch",
        "ビン " + std::to_string(*few) + " のヒストリー数が少なすぎます（1 バッチ " +
            std::to_string(kMinBatchHistories) + " 以上必要です）");
  build->plan = plan;
  build->identity = id.value();
  build->head = encodeHead(id.value(), plan);
  build->partialHead = encodePartialHead(build->head, shard);
  build->planHash = planHash(id.value(), plan);
  build->block = blockFloats(plan.batches);
  build->recordBytes = kRecordHead + (build->block + kRingValues) * sizeof(float) + 8;
  build->data.assign(static_cast<std::size_t>(kBins) * build->block, 0.0f);
  build->rings.assign(static_cast<std::size_t>(kBins) * kRingValues, 0.0f);
  build->unitDone.assign(static_cast<std::size_t>(kBins) * plan.batches, 0);
  build->unitRings.resize(static_cast<std::size_t>(kBins) * plan.batches);
  build->partial = partial;
  return build;
}

// The bin records of a partial or fragment file after its head, into `build` (bins already in
// are overwritten with the same values); the bytes of whole, valid records read. A record torn by
// an interruption ends the reading. `seen`, when set, gets every bin read (for the merge's
// overlap check).
std::size_t readRecords(Build& build, const std::vector<unsigned char>& bytes,
                        const std::function<bool(int bin)>& seen = {}) {
  std::size_t kept = build.partialHead.size();
  while (kept + build.recordBytes <= bytes.size()) {
    const unsigned char* r = bytes.data() + kept;
    const auto bin = get<std::uint32_t>(r);
    if (bin < 1 || bin > kBins || build.plan.histories[bin] <= 0 ||
        get<std::uint32_t>(r + 4) != static_cast<std::uint32_t>(build.plan.batches) ||
        get<std::uint64_t>(r + 8) != build.planHash ||
        fnv1a(r, build.recordBytes - 8) != get<std::uint64_t>(r + build.recordBytes - 8))
      break;
    const int ibin = static_cast<int>(bin);
    if (seen && !seen(ibin)) break;
    std::memcpy(build.means(ibin, 0), r + kRecordHead, build.block * sizeof(float));
    std::memcpy(build.ring(ibin), r + kRecordHead + build.block * sizeof(float),
                kRingValues * sizeof(float));
    for (int b = 0; b < build.plan.batches; ++b) {
      build.unitDone[build.unitIndex(ibin, b)] = 1;
      build.unitRings[build.unitIndex(ibin, b)] = {};
    }
    kept += build.recordBytes;
  }
  return kept;
}

double totalHistories(const LibraryPlan& plan) {
  double n = 0.0;
  for (int bin = 1; bin <= kBins; ++bin) n += plan.histories[bin];
  return n;
}

// What plan the head of another build's partial file names, in words.
std::string otherPlanText(const std::vector<unsigned char>& bytes, const Build& build) {
  if (bytes.size() < static_cast<std::size_t>(kHeadBytes) || std::memcmp(bytes.data(), kMagic, 8))
    return "it is not a partial library";
  if (get<std::uint32_t>(bytes.data() + 8) != kPartialLayoutVersion)
    return "a partial of layout version " + std::to_string(get<std::uint32_t>(bytes.data() + 8)) +
           ", this program writes version " + std::to_string(kPartialLayoutVersion);
  if (std::memcmp(bytes.data() + 16, build.partialHead.data() + 16, 48) != 0)
    return "another engine or other data files";
  LibraryPlan other;
  for (int bin = 1; bin <= kBins; ++bin)
    other.histories[bin] = get<std::int32_t>(bytes.data() + kHeaderBytes + 4 * (bin - 1));
  char text[160];
  std::snprintf(text, sizeof(text), "scale %.4g, %u batches, seed %llu", planScale(other),
                get<std::uint32_t>(bytes.data() + 76),
                static_cast<unsigned long long>(get<std::uint64_t>(bytes.data() + 64)));
  if (get<std::uint32_t>(bytes.data() + 88) != get<std::uint32_t>(build.partialHead.data() + 88) ||
      get<std::uint32_t>(bytes.data() + 92) != get<std::uint32_t>(build.partialHead.data() + 92))
    return std::string(text) + ", another shard";
  return text;
}

// Takes the units of the partial file when it was left by a build of the same inputs and plan;
// a partial of another plan is set aside as NAME.old (never mixed in). The bytes to keep of it
// (0: start it afresh).
std::size_t resumePartial(Build& build) {
  auto bytes = readPartialBytes(build.partial);
  if (!bytes || bytes->empty()) return 0;
  if (bytes->size() < build.partialHead.size() ||
      !std::equal(build.partialHead.begin(), build.partialHead.end(), bytes->begin())) {
    std::filesystem::path old = build.partial;
    old += ".old";
    std::error_code ec;
    std::filesystem::rename(build.partial, old, ec);
    const std::string name = build.partial.filename().string();
    build.notes.push_back(name + " belongs to a build of another plan (" +
                          otherPlanText(*bytes, build) + "); it is set aside as " +
                          old.filename().string());
    return 0;
  }
  const std::size_t kept = readRecords(build, *bytes);
  for (int bin = 1; bin <= kBins; ++bin) {
    if (build.plan.histories[bin] <= 0) continue;
    for (int b = 0; b < build.plan.batches; ++b)
      build.unitsResumed += build.unitDone[build.unitIndex(bin, b)];
    build.binsResumed += build.binDone(bin);
  }
  return kept;
}

core::Failure partialFailure(const Build& build, const std::string& why) {
  return buildFailure(
      core::FailureKind::output,
      "cannot write the partial library file " + build.partial.string() + " (" + why + ")",
      "途中のライブラリファイルを書き込めません（" + why + "）");
}

// Opens the partial file cut to the kept records (or holding the head alone) and flushed. A
// fresh partial file is created exclusively and without following a link, after whatever stood
// under its name (a file, or a link, removed as a link) is removed; a kept one is reopened only
// when it is still the build's own regular file.
core::Result<int> openPartial(const Build& build, std::size_t kept) {
  int fd = -1;
  if (kept == 0) {
    struct stat st {};
    if (::lstat(build.partial.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        return partialFailure(build, "a folder of that name is in the way; remove it");
      if (::unlink(build.partial.c_str()) != 0) return partialFailure(build, std::strerror(errno));
    }
    fd = ::open(build.partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } else {
    fd = ::open(build.partial.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd);
      return partialFailure(build, "it was replaced by something else while being read");
    }
  }
  if (fd < 0) return partialFailure(build, std::strerror(errno));
  bool ok = true;
  if (kept == 0)
    ok = writeAll(fd, build.partialHead.data(), build.partialHead.size());
  else
    ok = ::ftruncate(fd, static_cast<off_t>(kept)) == 0;
  ok = ok && ::lseek(fd, 0, SEEK_END) >= 0 && ::fsync(fd) == 0;
  if (!ok) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return partialFailure(build, why);
  }
  return fd;
}

// Runs batch b of `bin` on `worker` into the bin's block: the stream of the (bin, batch) unit,
// the bin's share of histories, the mean energy per history of each field and depth, and of each
// ring and depth into `ring`.
void runBinBatch(const Build& build, int bin, int b, dravik::Worker& worker, float* means,
                 std::vector<float>& ring) {
  const LibraryPlan& plan = build.plan;
  const std::int32_t n = dravik::batchShare(plan.histories[bin], b, plan.batches);
  worker = dravik::Worker{};
  worker.rng =
      dravik::makeStream(plan.seed, static_cast<std::uint64_t>(bin - 1) * plan.batches + b);
  dravik::runBinHistories(*build.shared, worker, bin, n);
  auto sums = std::make_unique<dravik::TmrTable>();
  dravik::accumulateSquareFields(worker.kernel, *sums);
  for (int f = 1; f <= kFields; ++f)
    for (int d = 1; d <= kDepths; ++d)
      means[(f - 1) * kDepths + (d - 1)] =
          n > 0 ? static_cast<float>(static_cast<double>(sums->T(f, d)) / n) : 0.0f;
  ring.resize(kRingValues);
  dravik::ringKernelPerHistory(worker.kernel, n, ring.data());
}

// Once every batch of `bin` is in: its ring mean, the history-weighted mean of the batches' ring
// kernels formed in batch order (the same bits whatever order they came in), as derive() forms
// the batch means' mean; the batches' kernels are then released.
void reduceBin(Build& build, int bin) {
  const LibraryPlan& plan = build.plan;
  std::vector<double> sum(kRingValues, 0.0);
  for (int b = 0; b < plan.batches; ++b) {
    std::vector<float>& x = build.unitRings[build.unitIndex(bin, b)];
    if (x.size() != static_cast<std::size_t>(kRingValues))
      throw std::logic_error("bin " + std::to_string(bin) + " batch " + std::to_string(b) +
                             " has no ring kernel");
    const double w = static_cast<double>(dravik::batchShare(plan.histories[bin], b, plan.batches)) /
                     plan.histories[bin];
    for (int v = 0; v < kRingValues; ++v) sum[v] += w * x[v];
    std::vector<float>().swap(x);
  }
  float* out = build.ring(bin);
  for (int v = 0; v < kRingValues; ++v) out[v] = static_cast<float>(sum[v]);
}

// The partial file's writer: bin records are gathered in memory and written and flushed to
// disk together, at most every kCheckpointInterval seconds, so that small bins do not each
// wait for the disk. An interruption loses at most that much work, and the bins in progress.
class Checkpoint {
 public:
  Checkpoint(Build& build, int fd) : build_(build), fd_(fd), last_(clock::now()) {}
  // The record of a complete bin.
  void add(int bin) {
    const auto t0 = clock::now();
    const std::size_t at = pending_.size();
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(bin));
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(build_.plan.batches));
    put<std::uint64_t>(pending_, build_.planHash);
    const auto* p = reinterpret_cast<const unsigned char*>(build_.means(bin, 0));
    pending_.insert(pending_.end(), p, p + build_.block * sizeof(float));
    const auto* q = reinterpret_cast<const unsigned char*>(build_.ring(bin));
    pending_.insert(pending_.end(), q, q + kRingValues * sizeof(float));
    put<std::uint64_t>(pending_, fnv1a(pending_.data() + at, build_.recordBytes - 8));
    if (std::chrono::duration<double>(t0 - last_).count() >= kCheckpointInterval) flush();
    seconds_ += std::chrono::duration<double>(clock::now() - t0).count();
  }
  bool flush() {
    const auto t0 = clock::now();
    if (ok_ && !pending_.empty())
      ok_ = writeAll(fd_, pending_.data(), pending_.size()) && ::fsync(fd_) == 0;
    pending_.clear();
    last_ = clock::now();
    seconds_ += std::chrono::duration<double>(last_ - t0).count();
    return ok_;
  }
  bool ok() const { return ok_; }
  double seconds() const { return seconds_; }

 private:
  using clock = std::chrono::steady_clock;
  Build& build_;
  int fd_;
  clock::time_point last_;
  std::vector<unsigned char> pending_;
  bool ok_ = true;
  double seconds_ = 0.0;
};

// Measured engine time per history [µs] of bin `bin` (bench/library_bench on the development
// machine: 0.27 at 25 keV, 4.4 at 20 MeV, close to linear in the energy between).
double microsecondsPerHistory(int bin) { return 0.27 + 0.2066 * (50.0 * bin - 25.0) / 1000.0; }

}  // namespace

double unitCost(const LibraryPlan& plan, int bin, int batch) {
  return 1e-6 * microsecondsPerHistory(bin) *
         dravik::batchShare(plan.histories[bin], batch, plan.batches);
}

std::vector<std::vector<std::pair<int, int>>> assignUnits(
    const LibraryPlan& plan, int parts, const std::function<bool(int, int)>& include,
    bool wholeBins) {
  // Longest processing time first: the costliest unit (or bin) goes to the part with the least
  // work so far. The units are ordered by their bin's mean unit cost, a bin's units together in
  // batch order, so that a part completes its bins one after another and few bins wait for
  // their last batch. Ties are broken by bin and part number, so every rank computes the same
  // assignment.
  struct Item {
    double key;  // the bin's mean cost per unit
    int bin;
    std::vector<int> batches;
  };
  std::vector<Item> items;
  for (int bin = kBins; bin >= 1; --bin) {
    if (plan.histories[bin] <= 0) continue;
    Item item{0.0, bin, {}};
    for (int b = 0; b < plan.batches; ++b) {
      item.key += unitCost(plan, bin, b) / plan.batches;
      if (!include || include(bin, b)) item.batches.push_back(b);
    }
    if (!item.batches.empty()) items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& x, const Item& y) { return x.key > y.key; });
  std::vector<std::vector<std::pair<int, int>>> out(static_cast<std::size_t>(std::max(parts, 1)));
  std::vector<double> load(out.size(), 0.0);
  const auto leastLoaded = [&] {
    return static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
  };
  for (const Item& item : items) {
    if (wholeBins) {
      const std::size_t p = leastLoaded();
      for (int b : item.batches) {
        load[p] += unitCost(plan, item.bin, b);
        out[p].push_back({item.bin, b});
      }
      continue;
    }
    for (int b : item.batches) {
      const std::size_t p = leastLoaded();
      load[p] += unitCost(plan, item.bin, b);
      out[p].push_back({item.bin, b});
    }
  }
  return out;
}

double planScale(const LibraryPlan& plan) {
  return totalHistories(plan) / totalHistories(defaultPlan(1.0));
}

std::uint64_t planHash(const LibraryIdentity& identity, const LibraryPlan& plan) {
  const auto head = encodeHead(identity, plan);
  return fnv1a(head.data(), head.size());
}

std::filesystem::path fragmentFile(const std::filesystem::path& file, const Shard& shard) {
  std::filesystem::path f = file;
  f += ".shard-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
  return f;
}

namespace {

// The progress of a build, counted in bins complete.
class Progress {
 public:
  Progress(const Build& build, const BuildOptions& options)
      : build_(build), options_(options), start_(std::chrono::steady_clock::now()) {
    for (int bin = 1; bin <= kBins; ++bin) {
      if (build.plan.histories[bin] <= 0) continue;
      ++binsTotal_;
      const double cost = build.plan.histories[bin] * historyCost(bin);
      if (build.binDone(bin))
        ++binsDone_;
      else
        costTotal_ += cost;
    }
  }
  // After unit (bin, b) came in: reports when it completed its bin.
  void unitIn(int bin) {
    if (!build_.binDone(bin)) return;
    ++binsDone_;
    costDone_ += build_.plan.histories[bin] * historyCost(bin);
    if (!options_.progress) return;
    BuildProgress report;
    report.binsDone = binsDone_;
    report.binsTotal = binsTotal_;
    report.secondsElapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (costDone_ > 0.0)
      report.secondsLeft = report.secondsElapsed * (costTotal_ - costDone_) / costDone_;
    options_.progress(report);
  }

 private:
  const Build& build_;
  const BuildOptions& options_;
  std::chrono::steady_clock::time_point start_;
  int binsTotal_ = 0, binsDone_ = 0;
  double costTotal_ = 0.0, costDone_ = 0.0;
};

// One unit's batch means as a message between ranks: bin, batch, the 3000 floats of the fields,
// then the 37500 of its ring kernel.
using UnitMessage = std::vector<unsigned char>;
constexpr std::size_t kUnitMessageBytes = 8 + (kCurveValues + kRingValues) * sizeof(float);

// After unit (bin, b) came in, on the writing process: when it completed its bin, the bin's ring
// mean is formed and its record goes to the partial file.
void unitIn(Build& build, int bin, Checkpoint& checkpoint, Progress& progress) {
  if (build.binDone(bin)) {
    reduceBin(build, bin);
    checkpoint.add(bin);
  }
  progress.unitIn(bin);
}

// The units of this process and what became of them.
struct RunState {
  std::vector<std::pair<int, int>> mine;  // (bin, batch), costliest first
  std::mutex mutex;                       // guards the build's unit state and what follows
  std::vector<int> outbox;                // units of a rank other than 0 still to send
  double gatherSeconds = 0.0;
};

// Rank 0: takes in every message of units waiting (a count, then the units).
void receiveUnits(Build& build, dravik::ProcessGroup& group, RunState& state,
                  Checkpoint& checkpoint, Progress& progress) {
  for (int from = group.waiting(kUnitTag); from >= 0; from = group.waiting(kUnitTag)) {
    const auto t0 = std::chrono::steady_clock::now();
    std::uint32_t count = 0;
    group.receive(from, kUnitTag, &count, sizeof(count));
    if (count > build.unitDone.size())
      throw std::runtime_error("rank " + std::to_string(from) +
                               " sent more units than the plan has");
    UnitMessage message(count * kUnitMessageBytes);
    group.receive(from, kUnitDataTag, message.data(), message.size());
    std::lock_guard<std::mutex> lock(state.mutex);
    state.gatherSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (std::uint32_t i = 0; i < count; ++i) {
      const unsigned char* m = message.data() + i * kUnitMessageBytes;
      const int bin = static_cast<int>(get<std::uint32_t>(m));
      const int b = static_cast<int>(get<std::uint32_t>(m + 4));
      if (bin < 1 || bin > kBins || b < 0 || b >= build.plan.batches)
        throw std::runtime_error("a unit message from rank " + std::to_string(from) +
                                 " names no unit of the plan");
      if (build.unitDone[build.unitIndex(bin, b)])
        throw std::runtime_error("rank " + std::to_string(from) + " sent bin " +
                                 std::to_string(bin) + " batch " + std::to_string(b) + " twice");
      std::memcpy(build.means(bin, b), m + 8, kCurveValues * sizeof(float));
      std::vector<float>& ring = build.unitRings[build.unitIndex(bin, b)];
      ring.resize(kRingValues);
      std::memcpy(ring.data(), m + 8 + kCurveValues * sizeof(float), kRingValues * sizeof(float));
      build.unitDone[build.unitIndex(bin, b)] = 1;
      unitIn(build, bin, checkpoint, progress);
    }
  }
}

// A rank other than 0: posts the units finished since the last call to rank 0 in one message,
// once the previous one has gone.
void sendUnits(Build& build, dravik::ProcessGroup& group, RunState& state) {
  if (!group.allPosted()) return;
  std::vector<int> units;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    units.swap(state.outbox);
  }
  if (units.empty()) return;
  UnitMessage message;
  message.reserve(units.size() * kUnitMessageBytes);
  for (int k : units) {
    const auto [bin, b] = state.mine[static_cast<std::size_t>(k)];
    put<std::uint32_t>(message, static_cast<std::uint32_t>(bin));
    put<std::uint32_t>(message, static_cast<std::uint32_t>(b));
    const auto* p = reinterpret_cast<const unsigned char*>(build.means(bin, b));
    message.insert(message.end(), p, p + kCurveValues * sizeof(float));
    // This rank's copy of the unit's ring kernel goes with it.
    std::vector<float> ring;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      ring.swap(build.unitRings[build.unitIndex(bin, b)]);
    }
    const auto* q = reinterpret_cast<const unsigned char*>(ring.data());
    message.insert(message.end(), q, q + kRingValues * sizeof(float));
  }
  UnitMessage count;
  put<std::uint32_t>(count, static_cast<std::uint32_t>(units.size()));
  group.post(0, kUnitTag, std::move(count));
  group.post(0, kUnitDataTag, std::move(message));
}

// A rank other than 0 at its end: the last units, then the end message, all gone.
void finishSending(Build& build, dravik::ProcessGroup& group, RunState& state) {
  for (;;) {
    sendUnits(build, group, state);
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.outbox.empty() && group.allPosted()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  UnitMessage end(4, 0);
  group.post(0, kEndTag, std::move(end));
  while (!group.allPosted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Rank 0 after its own units: gathers the others' until every rank has ended, or until the
// build is cancelled (an interrupt, or a rank that failed and made the launcher end the job).
void gatherRest(Build& build, dravik::ProcessGroup& group, RunState& state, Checkpoint& checkpoint,
                Progress& progress, const BuildOptions& options) {
  int ended = 0;
  std::int32_t status = 0;
  std::optional<std::chrono::steady_clock::time_point> cancelledAt;
  while (ended < group.size() - 1) {
    receiveUnits(build, group, state, checkpoint, progress);
    if (const int from = group.waiting(kEndTag); from >= 0) {
      group.receive(from, kEndTag, &status, sizeof(status));
      ++ended;
      continue;
    }
    if (options.cancel && options.cancel->load()) {
      // The other ranks were interrupted too: their units in progress may still come in.
      if (!cancelledAt) cancelledAt = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - *cancelledAt > std::chrono::seconds(2)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs this process's units on the engine's unit runner; rank 0 (or a single process) writes each
// finished unit to the partial file, the other ranks send theirs to rank 0.
core::Result<double> runUnitsOfBuild(Build& build, int fd, const BuildOptions& options,
                                     RunState& state, double& checkpointSeconds) {
  dravik::ProcessGroup* group =
      options.group != nullptr && options.group->size() > 1 ? options.group : nullptr;
  const bool writer = group == nullptr || group->rank() == 0;
  Checkpoint checkpoint(build, fd);
  Progress progress(build, options);
  auto work = [&](int k, dravik::Worker& worker) {
    const auto [bin, b] = state.mine[static_cast<std::size_t>(k)];
    runBinBatch(build, bin, b, worker, build.means(bin, b),
                build.unitRings[build.unitIndex(bin, b)]);
  };
  auto finished = [&](int k) {
    const auto [bin, b] = state.mine[static_cast<std::size_t>(k)];
    std::lock_guard<std::mutex> lock(state.mutex);
    build.unitDone[build.unitIndex(bin, b)] = 1;
    if (!writer) {
      state.outbox.push_back(k);
      return;
    }
    unitIn(build, bin, checkpoint, progress);
  };
  auto stop = [&] { return !checkpoint.ok() || (options.cancel && options.cancel->load()); };
  std::function<void()> tick;
  if (group && writer) tick = [&] { receiveUnits(build, *group, state, checkpoint, progress); };
  if (group && !writer) tick = [&] { sendUnits(build, *group, state); };
  try {
    dravik::runUnits(static_cast<int>(state.mine.size()), options.threads, work, finished, stop,
                     tick);
    if (group && !writer) finishSending(build, *group, state);
    if (group && writer) gatherRest(build, *group, state, checkpoint, progress, options);
  } catch (const std::exception& e) {
    checkpoint.flush();
    return buildFailure(core::FailureKind::content,
                        std::string("the library build stopped: ") + e.what(),
                        std::string("ライブラリの作成が止まりました: ") + e.what());
  }
  const bool flushed = checkpoint.flush();
  checkpointSeconds = checkpoint.seconds();
  if (!flushed) return partialFailure(build.partial);
  return state.gatherSeconds;
}

// The library file's bytes from the complete batch means.
std::string libraryBytes(const Build& build) {
  std::string bytes(build.head.begin(), build.head.end());
  bytes.reserve(fileBytes(build.plan));
  for (int bin = 1; bin <= kBins; ++bin) {
    if (build.plan.histories[bin] <= 0) continue;
    const auto* p = reinterpret_cast<const char*>(build.data.data() + (bin - 1) * build.block);
    bytes.append(p, build.block * sizeof(float));
  }
  for (int bin = 1; bin <= kBins; ++bin) {
    if (build.plan.histories[bin] <= 0) continue;
    const auto* p =
        reinterpret_cast<const char*>(build.rings.data() + (bin - 1) * std::size_t{kRingValues});
    bytes.append(p, kRingValues * sizeof(float));
  }
  const std::uint64_t sum = fnv1a(bytes.data(), bytes.size());
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof(sum));
  return bytes;
}

// Writes `bytes` durably over `file`. The library is written whole beside the partial file,
// which is removed only afterwards: the disk must hold both for a moment.
core::Status writeDurably(const std::filesystem::path& file, const std::string& bytes) {
  if (auto error = core::replaceFileDurably(file, bytes)) {
    const bool full = error->step == core::WriteError::Step::write;
    const std::string mb = std::to_string(bytes.size() >> 20);
    const std::string room = full ? "; the final write needs room for a second copy of the "
                                    "library (" +
                                        mb +
                                        " MB) beside its partial file, which keeps the completed "
                                        "units"
                                  : std::string();
    const std::string roomJa =
        full ? "。最後の書き込みには途中のファイルの横にライブラリもう 1 つ分（" + mb +
                   " MB）の空きが必要です"
             : std::string();
    return buildFailure(core::FailureKind::output,
                        "cannot write the library file " + file.string() + " (" +
                            core::describe(*error, core::Language::english) + ")" + room,
                        "ライブラリファイルを書き込めません（" +
                            core::describe(*error, core::Language::japanese) + "）" + roomJa);
  }
  return {};
}

bool allUnitsDone(const Build& build) {
  for (int bin = 1; bin <= kBins; ++bin)
    if (build.plan.histories[bin] > 0 && !build.binDone(bin)) return false;
  return true;
}

// Rank 0 tells the others whether the build goes on, its plan hash and the units already done;
// each other rank checks that it builds the same plan. False: this rank stops (rank 0 has said
// why).
core::Result<bool> agreeOnStart(Build* build, dravik::ProcessGroup& group, bool go) {
  std::uint64_t header[2] = {go ? 1u : 0u, build ? build->planHash : 0};
  group.broadcast(header, sizeof(header));
  if (header[0] == 0) return false;
  if (!build)
    return buildFailure(core::FailureKind::content, "this rank could not prepare the build",
                        "このランクは作成を準備できませんでした");
  if (header[1] != build->planHash)
    return buildFailure(core::FailureKind::mismatch,
                        "this rank's plan or data files differ from rank 0's",
                        "このランクの計画またはデータファイルがランク 0 と違います");
  group.broadcast(build->unitDone.data(), build->unitDone.size());
  return true;
}

// True when `file` already holds a complete library of exactly this build's inputs and plan.
bool alreadyBuilt(const Build& build, const std::filesystem::path& file) {
  auto bytes = readBytes(file);
  return bytes && bytes->size() == fileBytes(build.plan) &&
         std::equal(build.head.begin(), build.head.end(), bytes->begin()) &&
         fnv1a(bytes->data(), bytes->size() - 8) ==
             get<std::uint64_t>(bytes->data() + bytes->size() - 8);
}

// The lock of one builder of a file at a time.
core::Result<core::FolderLock> lockBuild(const std::filesystem::path& lockFile, bool wait) {
  auto locked = core::FolderLock::acquire(lockFile, wait);
  if (!locked)
    return buildFailure(locked.failure().kind,
                        lockFile.filename().string() +
                            " is held: another build of this library is running in this "
                            "folder; wait for it to end (or give --wait)",
                        lockFile.filename().string() +
                            " が使用中です: このフォルダで別のライブラリ作成が実行中です");
  return locked;
}

// The units this process runs. A shard's are those of the whole plan assigned to it (the same
// for every shard whatever it has done) that it has not done yet; a job's rank's are its share of
// the units still to do.
std::vector<std::pair<int, int>> unitsOfThisProcess(const Build& build, const BuildOptions& options,
                                                    dravik::ProcessGroup* group) {
  const bool shard = options.shard.count > 0;
  const int parts = shard ? options.shard.count : group ? group->size() : 1;
  const int part = shard ? options.shard.index - 1 : group ? group->rank() : 0;
  auto mine = assignUnits(
      build.plan, parts,
      [&](int bin, int b) { return shard || !build.unitDone[build.unitIndex(bin, b)]; },
      shard)[static_cast<std::size_t>(part)];
  if (shard)
    std::erase_if(mine, [&](const std::pair<int, int>& u) {
      return build.unitDone[build.unitIndex(u.first, u.second)] != 0;
    });
  return mine;
}

// After the units, on the writing process: a complete fragment takes its final name, a complete
// library is written durably and its partial file removed. False when the work is not complete
// (a cancelled build, whose units stay in the partial file).
core::Result<bool> finishBuild(const Build& build, const RunState& state, bool shard,
                               const std::filesystem::path& partial,
                               const std::filesystem::path& target) {
  const bool complete =
      shard ? std::all_of(state.mine.begin(), state.mine.end(),
                          [&](const std::pair<int, int>& u) {
                            return build.unitDone[build.unitIndex(u.first, u.second)] != 0;
                          })
            : allUnitsDone(build);
  if (!complete) return false;
  std::error_code ec;
  if (shard) {
    std::filesystem::rename(partial, target, ec);
    if (ec)
      return buildFailure(core::FailureKind::output,
                          "cannot rename " + partial.string() + " to " + target.string() + " (" +
                              ec.message() + ")",
                          "断片ファイルの名前を変えられません");
    return true;
  }
  if (auto written = writeDurably(target, libraryBytes(build)); !written) return written.failure();
  std::filesystem::remove(partial, ec);
  return true;
}

}  // namespace

core::Result<BuildReport> buildLibrary(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& file, const LibraryPlan& plan,
                                       const BuildOptions& options) {
  dravik::ProcessGroup* group =
      options.group != nullptr && options.group->size() > 1 ? options.group : nullptr;
  const bool writer = group == nullptr || group->rank() == 0;
  const bool shard = options.shard.count > 0;
  const std::filesystem::path target = shard ? fragmentFile(file, options.shard) : file;
  std::filesystem::path partial = target, lockFile = target;
  partial += ".partial";
  lockFile += ".lock";

  // One builder of a file at a time: rank 0 holds the lock for the whole build.
  std::optional<core::FolderLock> lock;
  auto prepared = prepareBuild(dataFolder, partial, plan, options.shard);
  core::Status ready;
  if (!prepared) ready = prepared.failure();
  if (writer && prepared) {
    auto locked = lockBuild(lockFile, options.waitForLock);
    if (!locked)
      ready = locked.failure();
    else
      lock.emplace(std::move(locked.value()));
  }
  Build* build = prepared ? prepared.value().get() : nullptr;
  BuildReport report;
  if (ready && writer && alreadyBuilt(*build, target)) {
    report.alreadyComplete = true;
    if (!group) return report;
  }
  std::size_t kept = 0;
  if (ready && writer && !report.alreadyComplete) kept = resumePartial(*build);
  if (group && !writer && !ready) return ready.failure();  // the job ends on it
  if (group) {
    auto go = agreeOnStart(build, *group, ready && !report.alreadyComplete);
    if (!go) return go.failure();
    if (!go.value()) {
      if (!ready) return ready.failure();
      return report;
    }
  } else if (!ready) {
    return ready.failure();
  }
  report.notes = build->notes;
  int fd = -1;
  if (writer) {
    auto opened = openPartial(*build, kept);
    if (!opened) return opened.failure();
    fd = opened.value();
  }
  RunState state;
  state.mine = unitsOfThisProcess(*build, options, group);
  double checkpointSeconds = 0.0;
  auto ran = runUnitsOfBuild(*build, fd, options, state, checkpointSeconds);
  if (fd >= 0) ::close(fd);
  if (!ran) return ran.failure();
  report.binsResumed = build->binsResumed;
  report.unitsResumed = build->unitsResumed;
  report.gatherSeconds = ran.value();
  report.checkpointSeconds = checkpointSeconds;
  if (!writer) return report;
  if (auto finished = finishBuild(*build, state, shard, partial, target); !finished)
    return finished.failure();
  else if (!finished.value())
    report.end = BuildEnd::cancelled;
  return report;
}

core::Result<BuildReport> mergeFragments(const std::filesystem::path& dataFolder,
                                         const std::filesystem::path& file,
                                         const std::vector<std::filesystem::path>& fragments) {
  if (fragments.empty())
    return buildFailure(core::FailureKind::entry, "no fragment to merge", "断片がありません");
  auto first = readBytes(fragments.front());
  const std::string firstName = fragments.front().string();
  if (!first || first->size() < static_cast<std::size_t>(kHeadBytes) ||
      std::memcmp(first->data(), kMagic, 8) != 0 ||
      get<std::uint32_t>(first->data() + 8) != kPartialLayoutVersion)
    return buildFailure(core::FailureKind::mismatch,
                        firstName + " is not a library fragment of layout version " +
                            std::to_string(kPartialLayoutVersion),
                        "ライブラリの断片ではありません: " + firstName);
  // The plan of the fragments, read from the first one's head.
  LibraryPlan plan;
  plan.seed = get<std::uint64_t>(first->data() + 64);
  plan.batches = static_cast<int>(get<std::uint32_t>(first->data() + 76));
  for (int bin = 1; bin <= kBins; ++bin)
    plan.histories[bin] =
        std::max(0, get<std::int32_t>(first->data() + kHeaderBytes + 4 * (bin - 1)));
  if (plan.batches < 2 || plan.batches > 1000)
    return buildFailure(core::FailureKind::content, firstName + " has an unknown shape",
                        "断片の形が違います: " + firstName);
  std::filesystem::path lockFile = file;
  lockFile += ".lock";
  auto lock = core::FolderLock::acquire(lockFile, false);
  if (!lock) return lock.failure();
  auto prepared = prepareBuild(dataFolder, file.string() + ".merge", plan, Shard{});
  if (!prepared) return prepared.failure();
  Build& build = *prepared.value();
  const std::string shardCount = std::to_string(get<std::uint32_t>(first->data() + 92));
  for (const auto& fragment : fragments) {
    const std::string name = fragment.string();
    auto bytes = readBytes(fragment);
    if (!bytes)
      return buildFailure(core::FailureKind::missing, "cannot read the fragment " + name,
                          "断片を読めません: " + name);
    // Same inputs and plan: the head equal to the merge's but for the shard's number.
    std::vector<unsigned char> head = build.partialHead;
    if (bytes->size() >= head.size()) std::memcpy(head.data() + 88, bytes->data() + 88, 8);
    if (bytes->size() < head.size() || !std::equal(head.begin(), head.end(), bytes->begin()))
      return buildFailure(core::FailureKind::mismatch,
                          "the fragment " + name +
                              " belongs to a build of another plan or of other data files "
                              "than " +
                              firstName + " and this folder's (" + otherPlanText(*bytes, build) +
                              ")",
                          "断片の計画またはデータファイルが違います: " + name);
    std::string overlap;
    const std::size_t read = readRecords(build, *bytes, [&](int bin) {
      if (!build.unitDone[build.unitIndex(bin, 0)]) return true;
      overlap = "bin " + std::to_string(bin);
      return false;
    });
    if (!overlap.empty())
      return buildFailure(
          core::FailureKind::mismatch,
          "the fragments overlap: " + overlap + " is in " + name + " and in a fragment before it",
          "断片が重なっています: " + name);
    if (read != bytes->size())
      return buildFailure(core::FailureKind::content,
                          "the fragment " + name + " is damaged or cut short after " +
                              std::to_string(read) + " of " + std::to_string(bytes->size()) +
                              " bytes",
                          "断片が壊れているか途中で切れています: " + name);
  }
  int missing = 0;
  std::string firstMissing;
  for (int bin = 1; bin <= kBins; ++bin) {
    if (plan.histories[bin] <= 0) continue;
    for (int b = 0; b < plan.batches; ++b)
      if (!build.unitDone[build.unitIndex(bin, b)] && missing++ == 0)
        firstMissing = "bin " + std::to_string(bin) + " batch " + std::to_string(b);
  }
  if (missing > 0)
    return buildFailure(core::FailureKind::missing,
                        "the fragments leave a gap: " + std::to_string(missing) +
                            " units are in none of them (the first: " + firstMissing +
                            "); merge all " + shardCount + " fragments",
                        "断片に抜けがあります（" + std::to_string(missing) + " 単位）");
  if (auto written = writeDurably(file, libraryBytes(build)); !written) return written.failure();
  return BuildReport{};
}

namespace {

core::Failure libraryFailure(core::FailureKind kind, const std::string& english,
                             const std::string& japanese) {
  return failure(kind, english + kRebuild, japanese + "（beamfit library で作成し直して下さい）");
}

// The trailing checksum, verified before anything of the header is believed: a damaged byte
// anywhere, the header included, is reported as damage, not as whatever the byte now says.
core::Status checkIntact(const std::vector<unsigned char>& b, const std::string& name) {
  using core::FailureKind;
  int magicBytes = 0;
  for (std::size_t i = 0; i < 8 && i < b.size(); ++i) magicBytes += b[i] == kMagic[i];
  if (magicBytes < 7)  // one damaged byte of the magic is still a library
    return libraryFailure(FailureKind::mismatch, "the file " + name + " is not a kernel library",
                          "カーネルライブラリではありません");
  if (b.size() < kHeadBytes + 8)
    return libraryFailure(FailureKind::content,
                          "the kernel library " + name + " is cut short (" +
                              std::to_string(b.size()) + " bytes, less than its " +
                              std::to_string(kHeadBytes + 8) + "-byte head)",
                          "カーネルライブラリが途中で切れています");
  if (fnv1a(b.data(), b.size() - 8) == get<std::uint64_t>(b.data() + b.size() - 8)) return {};
  // The size the header gives, when its shape is plausible, tells a cut-short file apart.
  std::string size;
  const auto batches = get<std::uint32_t>(b.data() + 76);
  if (batches >= 2 && batches <= 1000) {
    LibraryPlan plan;
    plan.batches = static_cast<int>(batches);
    for (int bin = 1; bin <= kBins; ++bin)
      plan.histories[bin] = get<std::int32_t>(b.data() + kHeaderBytes + 4 * (bin - 1));
    if (fileBytes(plan) != b.size())
      size = "; " + std::to_string(b.size()) + " of the " + std::to_string(fileBytes(plan)) +
             " bytes its header gives: cut short or overwritten";
  }
  return libraryFailure(
      FailureKind::content,
      "the kernel library " + name + " is damaged (its checksum does not match" + size + ")",
      "カーネルライブラリが壊れています（チェックサムが一致しません）");
}

// The header of an intact library file: identity, plan and shape, checked; the plan's
// histories too.
core::Status readHeader(const std::vector<unsigned char>& b, const std::string& name,
                        KernelLibrary& lib) {
  using core::FailureKind;
  if (std::memcmp(b.data(), kMagic, 8) != 0)
    return libraryFailure(FailureKind::mismatch, "the file " + name + " is not a kernel library",
                          "カーネルライブラリではありません");
  const auto version = get<std::uint32_t>(b.data() + 8);
  if (version != kLibraryLayoutVersion)
    return libraryFailure(
        FailureKind::mismatch,
        "the kernel library " + name + " has layout version " + std::to_string(version) +
            ", this program reads version " + std::to_string(kLibraryLayoutVersion) +
            (version < kLibraryLayoutVersion ? " (an older library, without the ring kernels)"
                                             : ""),
        "カーネルライブラリの版が違います");
  char engine[33] = {};
  std::memcpy(engine, b.data() + 16, 32);
  lib.identity.engineVersion = engine;
  lib.identity.waterChecksum = get<std::uint64_t>(b.data() + 48);
  lib.identity.eldatChecksum = get<std::uint64_t>(b.data() + 56);
  lib.plan.seed = get<std::uint64_t>(b.data() + 64);
  const auto bins = get<std::uint32_t>(b.data() + 72);
  const auto batches = get<std::uint32_t>(b.data() + 76);
  const auto fields = get<std::uint32_t>(b.data() + 80);
  const auto depths = get<std::uint32_t>(b.data() + 84);
  const auto rings = get<std::uint32_t>(b.data() + 96);
  if (bins != kBins || fields != kFields || depths != kDepths || rings != kRings || batches < 2 ||
      batches > 1000)
    return libraryFailure(FailureKind::mismatch,
                          "the kernel library " + name + " has an unknown shape",
                          "カーネルライブラリの形が違います");
  lib.plan.batches = static_cast<int>(batches);
  for (int bin = 1; bin <= kBins; ++bin) {
    lib.plan.histories[bin] = get<std::int32_t>(b.data() + kHeaderBytes + 4 * (bin - 1));
    if (lib.plan.histories[bin] < 0)
      return libraryFailure(FailureKind::content,
                            "the kernel library " + name + " has a negative history count",
                            "カーネルライブラリのヒストリー数が負です");
  }
  if (auto few = sparseBin(lib.plan))
    return libraryFailure(
        FailureKind::content,
        "the kernel library " + name + " is damaged: bin " + std::to_string(*few) + " holds " +
            std::to_string(lib.plan.histories[*few]) + " histories in " +
            std::to_string(lib.plan.batches) + " batches, fewer than " +
            std::to_string(kMinBatchHistories) + " per batch",
        "カーネルライブラリが壊れています（ヒストリー数が少なすぎるビンがあります）");
  return {};
}

// Size and identity of an intact library whose header has been read.
core::Status checkWhole(const std::vector<unsigned char>& b, const std::string& name,
                        const KernelLibrary& lib, const LibraryIdentity& expected) {
  using core::FailureKind;
  const std::size_t want = fileBytes(lib.plan);
  if (b.size() != want)
    return libraryFailure(FailureKind::content,
                          "the kernel library " + name + " is truncated or incomplete (" +
                              std::to_string(b.size()) + " of " + std::to_string(want) + " bytes)",
                          "カーネルライブラリが途中で切れています");
  if (lib.identity.engineVersion != expected.engineVersion)
    return libraryFailure(FailureKind::mismatch,
                          "the kernel library " + name + " was built by the engine \"" +
                              lib.identity.engineVersion + "\", not the current \"" +
                              expected.engineVersion + "\"",
                          "カーネルライブラリは別の計算エンジンで作られています");
  if (lib.identity.waterChecksum != expected.waterChecksum)
    return libraryFailure(FailureKind::mismatch,
                          "the kernel library " + name + " was built from another water20.dat",
                          "カーネルライブラリは別の water20.dat から作られています");
  if (lib.identity.eldatChecksum != expected.eldatChecksum)
    return libraryFailure(FailureKind::mismatch,
                          "the kernel library " + name + " was built from another ELDAT.dat",
                          "カーネルライブラリは別の ELDAT.dat から作られています");
  return {};
}

// Every batch mean is an energy per history: finite and not negative. A ring mean is finite; a
// single ring's cell may hold a slightly negative energy (a deposit corrected within the
// transport), the fields' sums over rings do not.
core::Status checkMeans(const KernelLibrary& lib, const std::string& name) {
  for (std::size_t i = 0; i < lib.ringMeans.size(); ++i) {
    const float v = lib.ringMeans[i];
    if (std::isfinite(v)) continue;
    const int bin = lib.filledBins[i / kRingValues];
    return libraryFailure(core::FailureKind::content,
                          "the kernel library " + name + " is damaged: the ring kernel of bin " +
                              std::to_string(bin) + " holds " + std::to_string(v) +
                              " keV per history",
                          "カーネルライブラリが壊れています（ビン " + std::to_string(bin) +
                              " のリングカーネルに有限でない値があります）");
  }
  for (std::size_t i = 0; i < lib.batchMeans.size(); ++i) {
    const float v = lib.batchMeans[i];
    if (std::isfinite(v) && v >= 0.0f) continue;
    const std::size_t block = i / kCurveValues;
    const int bin = lib.filledBins[block / static_cast<std::size_t>(lib.plan.batches)];
    return libraryFailure(core::FailureKind::content,
                          "the kernel library " + name + " is damaged: bin " + std::to_string(bin) +
                              " holds a batch mean of " + std::to_string(v) + " keV per history",
                          "カーネルライブラリが壊れています（ビン " + std::to_string(bin) +
                              " に負または有限でない値があります）");
  }
  return {};
}

}  // namespace

core::Result<KernelLibrary> loadLibrary(const std::filesystem::path& file,
                                        const LibraryIdentity& expected) {
  const std::string name = file.string();
  auto text = core::readRegularFile(file, kMaxLibraryBytes);
  if (!text) {
    std::error_code ec;
    if (text.failure().kind == core::FailureKind::missing && !std::filesystem::exists(file, ec))
      return libraryFailure(core::FailureKind::missing,
                            "the kernel library " + name + " does not exist",
                            "カーネルライブラリがありません");
    return libraryFailure(
        text.failure().kind,
        "the kernel library " + core::render(text.failure(), core::Language::english),
        "カーネルライブラリを読めません: " + text.failure().reason);
  }
  const std::vector<unsigned char> bytes = asBytes(text.value());
  KernelLibrary lib;
  if (auto intact = checkIntact(bytes, name); !intact) return intact.failure();
  if (auto header = readHeader(bytes, name, lib); !header) return header.failure();
  if (auto whole = checkWhole(bytes, name, lib, expected); !whole) return whole.failure();
  lib.batchMeans.resize(filledCount(lib.plan) * blockFloats(lib.plan.batches));
  std::memcpy(lib.batchMeans.data(), bytes.data() + kHeadBytes,
              lib.batchMeans.size() * sizeof(float));
  lib.ringMeans.resize(static_cast<std::size_t>(filledCount(lib.plan)) * kRingValues);
  std::memcpy(lib.ringMeans.data(),
              bytes.data() + kHeadBytes + lib.batchMeans.size() * sizeof(float),
              lib.ringMeans.size() * sizeof(float));
  lib.derive();
  if (auto means = checkMeans(lib, name); !means) return means.failure();
  return lib;
}

core::Result<KernelLibrary> loadLibrary(const std::filesystem::path& folder) {
  auto id = currentIdentity(folder);
  if (!id) return id.failure();
  return loadLibrary(folder / kLibraryFileName, id.value());
}

}  // namespace tuning
