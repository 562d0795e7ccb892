#include "tuning/kernel_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/durable_file.h"
#include "core/file_safety.h"
#include "simulation/engine.h"
#include "simulation/physics_data.h"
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
  return kHeadBytes + filledCount(plan) * blockFloats(plan.batches) * sizeof(float) +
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
  out.resize(kHeaderBytes, 0);
  for (int b = 1; b <= kBins; ++b) put<std::int32_t>(out, plan.histories[b]);
  return out;
}

// The largest library a header can describe (1000 batches of every bin), and the largest data
// file read for its checksum: bounds that keep a link to a device from being read without end.
constexpr std::uintmax_t kMaxLibraryBytes =
    kHeadBytes + std::uintmax_t{kBins} * 1000 * kCurveValues * sizeof(float) + 8;
constexpr std::uintmax_t kMaxDataFileBytes = 16u << 20;

std::vector<unsigned char> asBytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Reads the partial file of a build: it must be a regular file of the build's own, neither a
// link of any kind (a symbolic or a hard link to another file would let the build append to
// that file) nor larger than a library; nothing otherwise, and the build then starts afresh.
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

// Everything a build works on: the inputs, the plan and the batch means gathered so far.
struct Build {
  LibraryPlan plan;
  std::unique_ptr<dravik::SharedTables> shared;
  std::vector<unsigned char> head;
  std::size_t block = 0;        // floats of one bin: B x 3000
  std::size_t recordBytes = 0;  // one record of the partial file
  std::vector<float> data;      // per bin (1-based, slot bin - 1) its block of batch means
  std::vector<char> done;       // per bin: its block is complete
  int binsResumed = 0;
  std::filesystem::path partial;
};

core::Failure buildFailure(core::FailureKind kind, std::string english, std::string japanese) {
  return failure(kind, std::move(english), std::move(japanese));
}

// Identity, physics tables and the empty state of a build of `plan` into `file`.
core::Result<std::unique_ptr<Build>> prepareBuild(const std::filesystem::path& dataFolder,
                                                  const std::filesystem::path& file,
                                                  const LibraryPlan& plan) {
  auto id = currentIdentity(dataFolder);
  if (!id) return id.failure();
  auto build = std::make_unique<Build>();
  build->shared = std::make_unique<dravik::SharedTables>();
  if (auto e = dravik::readPhysicsData(build->shared->tables, dataFolder))
    return buildFailure(core::FailureKind::content, e->message(),
                        "物理データを読めません: " + e->what);
  dravik::setUpPhantom(build->shared->phantom);
  if (plan.batches < 2)
    return buildFailure(core::FailureKind::entry,
                        "a library needs at least 2 batches per bin for its uncertainty",
                        "ライブラリには 1 ビンあたり 2 バッチ以上が必要です");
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
  build->head = encodeHead(id.value(), plan);
  build->block = blockFloats(plan.batches);
  build->recordBytes = 4 + build->block * sizeof(float) + 8;
  build->data.assign(static_cast<std::size_t>(kBins) * build->block, 0.0f);
  build->done.assign(kBins + 1, 0);
  build->partial = file;
  build->partial += ".partial";
  return build;
}

// Takes the whole records of the partial file when it was left by a build of the same inputs and
// plan; the bytes to keep of it (0: start it afresh).
std::size_t resumePartial(Build& build) {
  auto bytes = readPartialBytes(build.partial);
  if (!bytes || bytes->size() < build.head.size() ||
      !std::equal(build.head.begin(), build.head.end(), bytes->begin()))
    return 0;
  std::size_t kept = build.head.size();
  while (kept + build.recordBytes <= bytes->size()) {
    const unsigned char* r = bytes->data() + kept;
    const auto bin = get<std::uint32_t>(r);
    const auto sum = get<std::uint64_t>(r + build.recordBytes - 8);
    if (bin < 1 || bin > kBins || build.plan.histories[bin] <= 0 ||
        fnv1a(r, build.recordBytes - 8) != sum)
      break;  // a record torn by the interruption: it and anything after it is redone
    std::memcpy(build.data.data() + (bin - 1) * build.block, r + 4, build.block * sizeof(float));
    if (!build.done[bin]) ++build.binsResumed;
    build.done[bin] = 1;
    kept += build.recordBytes;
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
    ok = writeAll(fd, build.head.data(), build.head.size());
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
// the bin's share of histories, the mean energy per history of each field and depth.
void runBinBatch(const Build& build, int bin, int b, dravik::Worker& worker, float* means) {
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
}

// Appends the record of a completed bin to the partial file and flushes it.
bool appendRecord(const Build& build, int fd, int bin) {
  std::vector<unsigned char> record;
  record.reserve(build.recordBytes);
  put<std::uint32_t>(record, static_cast<std::uint32_t>(bin));
  const auto* p =
      reinterpret_cast<const unsigned char*>(build.data.data() + (bin - 1) * build.block);
  record.insert(record.end(), p, p + build.block * sizeof(float));
  put<std::uint64_t>(record, fnv1a(record.data(), record.size()));
  return writeAll(fd, record.data(), record.size()) && ::fsync(fd) == 0;
}

// The bins still to run (costliest first, so that the threads finish together) and the
// progress of the build.
struct BinQueue {
  std::vector<int> todo;
  int binsTotal = 0, binsDone = 0;
  double costTotal = 0.0, costDone = 0.0;
};
BinQueue queueBins(const Build& build) {
  BinQueue q;
  for (int bin = kBins; bin >= 1; --bin) {
    if (build.plan.histories[bin] <= 0) continue;
    ++q.binsTotal;
    if (build.done[bin]) continue;
    q.todo.push_back(bin);
    q.costTotal += build.plan.histories[bin] * historyCost(bin);
  }
  q.binsDone = q.binsTotal - static_cast<int>(q.todo.size());
  return q;
}

// Runs the (bin, batch) units of the bins still to do on the engine's unit runner; each bin's
// record goes to the partial file once its last batch is in. True when every bin is complete.
core::Result<bool> runBins(Build& build, int fd, const BuildOptions& options) {
  BinQueue q = queueBins(build);
  const int B = build.plan.batches;
  std::atomic<bool> writeOk{true};
  const auto start = std::chrono::steady_clock::now();
  auto work = [&](int unit, dravik::Worker& worker) {
    const int bin = q.todo[static_cast<std::size_t>(unit / B)], b = unit % B;
    runBinBatch(build, bin, b, worker,
                build.data.data() + (bin - 1) * build.block + b * kCurveValues);
  };
  auto finished = [&](int unit) {
    if (unit % B != B - 1) return;  // the bin is complete with its last batch
    const int bin = q.todo[static_cast<std::size_t>(unit / B)];
    build.done[bin] = 1;
    if (writeOk && !appendRecord(build, fd, bin)) writeOk = false;
    ++q.binsDone;
    q.costDone += build.plan.histories[bin] * historyCost(bin);
    if (!options.progress) return;
    BuildProgress report;
    report.binsDone = q.binsDone;
    report.binsTotal = q.binsTotal;
    report.secondsElapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (q.costDone > 0.0)
      report.secondsLeft = report.secondsElapsed * (q.costTotal - q.costDone) / q.costDone;
    options.progress(report);
  };
  auto stop = [&] { return !writeOk || (options.cancel && options.cancel->load()); };
  try {
    dravik::runUnits(static_cast<int>(q.todo.size()) * B, options.threads, work, finished, stop);
  } catch (const std::exception& e) {
    return buildFailure(core::FailureKind::content,
                        std::string("the library build stopped: ") + e.what(),
                        std::string("ライブラリの作成が止まりました: ") + e.what());
  }
  if (!writeOk)
    return buildFailure(core::FailureKind::output,
                        "cannot write the partial library file " + build.partial.string(),
                        "途中のライブラリファイルを書き込めません");
  return q.binsDone == q.binsTotal;
}

// Writes the complete library durably over `file` and removes the partial file.
core::Status writeLibrary(const Build& build, const std::filesystem::path& file) {
  std::string bytes(build.head.begin(), build.head.end());
  bytes.reserve(fileBytes(build.plan));
  for (int bin = 1; bin <= kBins; ++bin) {
    if (build.plan.histories[bin] <= 0) continue;
    const auto* p = reinterpret_cast<const char*>(build.data.data() + (bin - 1) * build.block);
    bytes.append(p, build.block * sizeof(float));
  }
  const std::uint64_t sum = fnv1a(bytes.data(), bytes.size());
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof(sum));
  if (auto error = core::replaceFileDurably(file, bytes)) {
    // The library is written whole beside the partial file, which is removed only afterwards:
    // the disk must hold both for a moment.
    const std::string room =
        error->step == core::WriteError::Step::write
            ? "; the final write needs room for a second copy of the library (" +
                  std::to_string(bytes.size() >> 20) +
                  " MB) beside its partial file, which keeps the completed bins"
            : std::string();
    const std::string roomJa =
        error->step == core::WriteError::Step::write
            ? "。最後の書き込みには途中のファイルの横にライブラリもう 1 つ分（" +
                  std::to_string(bytes.size() >> 20) + " MB）の空きが必要です"
            : std::string();
    return buildFailure(core::FailureKind::output,
                        "cannot write the library file " + file.string() + " (" +
                            core::describe(*error, core::Language::english) + ")" + room,
                        "ライブラリファイルを書き込めません（" +
                            core::describe(*error, core::Language::japanese) + "）" + roomJa);
  }
  std::error_code ec;
  std::filesystem::remove(build.partial, ec);
  return {};
}

}  // namespace

core::Result<BuildReport> buildLibrary(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& file, const LibraryPlan& plan,
                                       const BuildOptions& options) {
  auto prepared = prepareBuild(dataFolder, file, plan);
  if (!prepared) return prepared.failure();
  Build& build = *prepared.value();
  const std::size_t kept = resumePartial(build);
  auto fd = openPartial(build, kept);
  if (!fd) return fd.failure();
  auto complete = runBins(build, fd.value(), options);
  ::close(fd.value());
  if (!complete) return complete.failure();
  BuildReport report;
  report.binsResumed = build.binsResumed;
  if (!complete.value()) {
    report.end = BuildEnd::cancelled;
    return report;
  }
  if (auto written = writeLibrary(build, file); !written) return written.failure();
  return report;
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
    return libraryFailure(FailureKind::mismatch,
                          "the kernel library " + name + " has layout version " +
                              std::to_string(version) + ", this program reads version " +
                              std::to_string(kLibraryLayoutVersion),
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
  if (bins != kBins || fields != kFields || depths != kDepths || batches < 2 || batches > 1000)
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

// Every batch mean is an energy per history: finite and not negative.
core::Status checkMeans(const KernelLibrary& lib, const std::string& name) {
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
