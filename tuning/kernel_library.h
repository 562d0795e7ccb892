// The kernel library: for every 50 keV spectrum bin, the mean energy each of the ten square
// fields receives per source history in each of the 300 depth bins (the square-field synthesis
// of that bin's pencil-beam kernel, before normalisation), and the ring-resolved kernel itself
// (both layers summed, 125 rings of 0.2 cm x 300 depth bins), from whose ring sums the curve of a
// square of any side follows exactly as the synthesis forms the stored ten. Every result of a
// run is linear in these per-bin tables, so the library predicts the TMR table of any spectrum,
// and the depth curve of any field, without a run.
//
// Each bin is simulated in `batches` independent batches, each with its own generator stream
// (seed, stream id (bin - 1) * batches + batch); the batch means of the ten fields are kept, so
// the spread between batches gives the statistical uncertainty (jackknife over the batches, see
// prediction.h). The ring kernel is kept as the history-weighted mean over the batches only: it
// is 12 times the size of the ten fields, and the sides between the stored ones take their
// uncertainty from the stored fields around them (depth_dose.h).
// The streams belong to the (bin, batch) units, never to threads; a bin's ring mean is formed
// from its batches in batch order once all are in, and the bins are written in bin order: any
// thread count builds the same bytes.
//
// File layout (little-endian throughout), version 3:
//   offset  size  content
//        0     8  magic "DRVKLIB1"
//        8     4  uint32 layout version (3)
//       12     4  uint32 header size in bytes (128)
//       16    32  engine version, NUL-padded ASCII
//       48     8  uint64 FNV-1a 64 checksum of water20.dat
//       56     8  uint64 FNV-1a 64 checksum of ELDAT.dat
//       64     8  uint64 generator seed of the streams
//       72     4  uint32 spectrum bins (400)
//       76     4  uint32 batches per bin B
//       80     4  uint32 fields (10)
//       84     4  uint32 depth bins (300)
//       88     8  reserved, zero
//       96     4  uint32 rings of the kernel (125)
//      100    28  reserved, zero
//      128  1600  int32 histories of bin 1 ... 400 (a bin's batches share them by batchShare)
//     1728     …  per bin with histories (ascending), per batch 0 ... B-1: 10 x 300 float32,
//                 the batch's mean energy per history [keV] of field 1 ... 10 (outer) at depth
//                 bin 1 ... 300
//        …     …  then per bin with histories (ascending): 300 x 125 float32, the
//                 history-weighted mean over its batches of the energy per history [keV] of
//                 depth bin 1 ... 300 (outer), ring 1 ... 125 (core::ringIndex)
//     end-8    8  uint64 FNV-1a 64 checksum of every byte before it
// Version 1 (without the ring kernels) is refused with the message to rebuild.
// The default plan's library is about 108 MB (48 MB of batch means, 60 MB of ring kernels).
//
// The partial file of an interrupted build (NAME.partial) and a shard's fragment
// (NAME.shard-I-of-N) share one layout, version 4 (2 was the layout of unit records without
// ring kernels): the same 1728-byte head but for the layout version (4) at offset 8 and the
// shard at offset 88 (uint32 index I, uint32 count N; 0, 0 for the partial file of a whole
// build), then one record per completed bin, in any order: uint32 bin, uint32 batches B, uint64
// plan hash (planHash), B x 3000 float32 (the bin's batch means, batch-major as in the library),
// 37500 float32 (its ring mean, as in the library), uint64 FNV-1a 64 of the record before it. A
// bin's record is formed once all its batches are in (the batches' own ring kernels, 150 kB
// each, stay in memory until then), appended and flushed to disk about once a second while bins
// complete, and when the build ends or is interrupted; the batches of a bin not complete at an
// interruption are run again on resumption. A shard builds whole bins, so each fragment holds
// complete records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/grid.h"
#include "core/ring_kernel.h"

namespace dravik {
class ProcessGroup;
}

namespace tuning {

// The grid of the model core: 50 keV spectrum bins, square fields, 1 mm depth bins.
constexpr int kBins = core::kSpectrumBins;
constexpr int kFields = core::kFields;
constexpr int kDepths = core::kDepthRows;
constexpr int kCurveValues = core::kCurveValues;
constexpr int kRings = core::kKernelRings;
constexpr int kRingValues = core::kRingValues;  // one bin's ring kernel: 300 x 125
// The library's and its work files' layouts: distinct numbers, so that neither is taken for the
// other (1 and 2 were the layouts without ring kernels).
constexpr std::uint32_t kLibraryLayoutVersion = 3;
constexpr std::uint32_t kPartialLayoutVersion = 4;
constexpr const char* kLibraryFileName = "beam_kernels.lib";
// Names the transport whose histories the library holds; a library from another engine is
// refused. Raise it whenever a change of the transport changes what a history deposits.
constexpr const char* kEngineVersion = "dravik-transport 1";
constexpr std::uint64_t kLibrarySeed = 20261211;
constexpr int kHeaderBytes = 128;
constexpr int kHeadBytes = kHeaderBytes + 4 * kBins;

// Histories per bin (index 1 ... 400, slot 0 unused) and batches of a library.
struct LibraryPlan {
  std::array<std::int32_t, kBins + 1> histories{};
  int batches = 10;
  std::uint64_t seed = kLibrarySeed;
};

// The default plan: the histories of each bin chosen so that the bins the beams of 2 to 20 MV
// weight most get the most histories for their cost (see kernel_library.cpp). `scale`
// multiplies every count.
LibraryPlan defaultPlan(double scale = 1.0);

// What identifies the inputs a library was built from.
struct LibraryIdentity {
  std::string engineVersion = kEngineVersion;
  std::uint64_t waterChecksum = 0;  // water20.dat
  std::uint64_t eldatChecksum = 0;  // ELDAT.dat
};

// FNV-1a 64 over a file's bytes; nothing when the file cannot be read or is not a regular file
// of at most 16 MB.
std::optional<std::uint64_t> fileChecksum(const std::filesystem::path& file);

// The identity of the data files in `folder`, or a failure naming the one that cannot be read
// and why (missing, a folder, not a regular file, too large).
core::Result<LibraryIdentity> currentIdentity(const std::filesystem::path& folder);

struct KernelLibrary {
  LibraryIdentity identity;
  LibraryPlan plan;
  // Batch means [keV per history] of the bins with histories, in ascending bin order:
  // slot * B + batch blocks of kCurveValues floats.
  std::vector<float> batchMeans;
  // Derived when loaded (derive): the bins with histories, each bin's slot (-1 for none), and
  // per slot the history-weighted mean over the batches [keV per history], kCurveValues doubles.
  std::vector<int> filledBins;
  std::array<int, kBins + 1> slot{};
  std::vector<double> binMeans;
  // Per slot the ring kernel's history-weighted mean over the batches [keV per history],
  // kRingValues floats indexed by core::ringIndex.
  std::vector<float> ringMeans;

  // Only for bins with histories.
  const float* batch(int bin, int b) const {
    return batchMeans.data() +
           (static_cast<std::size_t>(slot[bin]) * plan.batches + b) * kCurveValues;
  }
  const double* mean(int bin) const {
    return binMeans.data() + static_cast<std::size_t>(slot[bin]) * kCurveValues;
  }
  // Only for bins with histories, when ringMeans holds every slot's kernel.
  const float* ring(int bin) const {
    return ringMeans.data() + static_cast<std::size_t>(slot[bin]) * kRingValues;
  }
  // Histories of batch b of bin `bin`.
  std::int32_t batchHistories(int bin, int b) const;
  // Fills filledBins, slot and binMeans from plan and batchMeans.
  void derive();
};

struct BuildProgress {
  int binsDone = 0;   // bins complete, those resumed from the partial file included
  int binsTotal = 0;  // bins with histories
  double secondsElapsed = 0.0;
  double secondsLeft = -1.0;  // estimate from the histories still to run; negative when unknown
};

// Part `index` (1 ... count) of a build split into `count` fragments; count 0: the whole build.
struct Shard {
  int index = 0;
  int count = 0;
};

struct BuildOptions {
  int threads = 1;
  std::function<void(const BuildProgress&)> progress;  // called from the building threads
  const std::atomic<bool>* cancel = nullptr;           // set to stop after the units in progress
  // The ranks of a job that share the units (none or one rank: this process alone). Rank 0
  // holds the lock and the partial file, gathers every unit and writes the library.
  dravik::ProcessGroup* group = nullptr;
  Shard shard;               // build only this fragment (no group)
  bool waitForLock = false;  // wait for another builder of the same file instead of failing
};

// How a build that did not fail ended.
enum class BuildEnd { complete, cancelled };
struct BuildReport {
  BuildEnd end = BuildEnd::complete;
  int binsResumed = 0;             // bins all of whose units came from the partial file
  int unitsResumed = 0;            // (bin, batch) units taken from the partial file
  bool alreadyComplete = false;    // the file held this very library already: nothing was run
  double gatherSeconds = 0.0;      // rank 0's time receiving the other ranks' units
  double checkpointSeconds = 0.0;  // time writing and flushing the partial file
  std::vector<std::string> notes;  // what was done with a partial file of another plan
};

// The fragment file of shard `shard` of the library `file`: file.shard-I-of-N.
std::filesystem::path fragmentFile(const std::filesystem::path& file, const Shard& shard);

// FNV-1a 64 of the library head of `identity` and `plan` (engine, data checksums, seed, batches,
// histories per bin): every unit record of a partial file carries it.
std::uint64_t planHash(const LibraryIdentity& identity, const LibraryPlan& plan);

// The plan's history total as a multiple of the default plan's (the --scale it was built with).
double planScale(const LibraryPlan& plan);

// Estimated run time [s] of unit (bin, batch), from the measured engine time per history of the
// bin's energy (bench/library_bench).
double unitCost(const LibraryPlan& plan, int bin, int batch);

// The units (bin, batch) of `plan` accepted by `include` (all when empty) spread over `parts`
// parts by estimated cost, longest first to the least loaded part; each part's units costliest
// first, a bin's units together in batch order (costlier bins first) so that bins complete one
// after another. The same on every process. With `wholeBins` (the shards of a build), every bin
// goes whole to one part, its batches in order.
std::vector<std::vector<std::pair<int, int>>> assignUnits(
    const LibraryPlan& plan, int parts, const std::function<bool(int, int)>& include = {},
    bool wholeBins = false);

// Builds the library `file` from the data files in `dataFolder` by `plan`, holding the lock
// `file`.lock for the whole build (a second builder fails at once, or waits with waitForLock).
// Resumes from `file`.partial when that was left by an interrupted build with the same identity
// and plan; a partial file of another plan (or layout) is renamed to `file`.partial.old, with a
// note in the report. The completed file is written beside the target and renamed over it
// (core::replaceFileDurably), so a reader never sees it half-written; the partial file is then
// removed. When `file` already holds this very library nothing is run. The (bin, batch) units
// run on the engine's unit runner (dravik::runUnits), costliest bins first, spread over the ranks
// of options.group by assignUnits; a cancelled build keeps the bins whose batches all finished in
// the partial file. With options.shard, builds only that shard's whole bins into
// fragmentFile(file, shard) (resumable from its own .partial, renamed to the fragment's name
// when complete; lock fragment.lock). A plan that gives a bin with histories fewer than 2 per
// batch is refused. The partial file is resumed only when it is the build's own regular file;
// anything else under its name (a symbolic or a hard link, a file of other inputs) is removed and
// a fresh one created exclusively, so nothing is ever written through a link; a folder under the
// name is named in the failure.
core::Result<BuildReport> buildLibrary(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& file, const LibraryPlan& plan,
                                       const BuildOptions& options);

// Merges the complete fragments of a sharded build into the library `file`, the same bytes as a
// single-process build: the fragments must hold the same inputs (data checksums, engine) as the
// data files of `dataFolder` and the same plan, and every unit exactly once (no gap, no overlap).
core::Result<BuildReport> mergeFragments(const std::filesystem::path& dataFolder,
                                         const std::filesystem::path& file,
                                         const std::vector<std::filesystem::path>& fragments);

// Reads and checks a library: it must be a regular file (a folder or a device is named as such)
// whose trailing checksum matches, checked before anything of its header is believed (a damaged
// byte is "damaged", wherever it is); then its layout and shape, a size the header agrees with,
// `expected` (engine version and data checksums), every batch mean finite and not negative,
// every ring mean finite, and every bin with histories holding at least 2 per batch. The failure
// says what is wrong and how to rebuild.
core::Result<KernelLibrary> loadLibrary(const std::filesystem::path& file,
                                        const LibraryIdentity& expected);

// Reads the library of `folder` (kLibraryFileName) checked against the data files there.
core::Result<KernelLibrary> loadLibrary(const std::filesystem::path& folder);

}  // namespace tuning
