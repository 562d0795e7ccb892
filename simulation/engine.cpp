#include "simulation/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "simulation/kernel.h"
#include "simulation/square_fields.h"
#include "simulation/transport/photon.h"

namespace dravik {

BinCounts binHistoryCounts(const RunInput& input) {
  BinCounts counts{};
  const double historyTotal = input.parameters.historyTotal;
  for (int i = 1; i <= input.lastBin && i <= kSpectrumBins; ++i) {
    const float fluence = input.spectrum.fluence[i];
    if (fluence == 0.0f) continue;
    // The product of the two single-precision values is exact in double precision.
    counts[i] = static_cast<std::int32_t>(static_cast<double>(fluence) * historyTotal);
  }
  return counts;
}

void runHistories(const SharedTables& shared, Worker& worker, float energy, std::int64_t count) {
  for (std::int64_t h = 0; h < count; ++h) {
    startSourcePhoton(worker.rng, worker.photon, worker.history, energy);
    trackHistory(shared, worker);
  }
}

namespace {

// SplitMix64's finaliser: a bijection of 64-bit words in which every input bit
// changes each output bit with probability close to 1/2.
std::uint64_t mix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

// Seeding of a stream. The key mix64(mix64(seed) + stream) is a different 64-bit
// word for every (seed, stream) of practical size, and it starts a SplitMix64
// sequence whose 55 outputs, cut to their top 14 bits, fill the table: 770
// effectively independent random bits per stream. Lagged additive generators
// x(n) = x(n-55) + x(n-24) mod 2^14 have the period 2^13 (2^55 - 1), about
// 3e20 steps, for every table that holds an odd entry; one is forced odd if
// none is. The state space holds about 2^757 such tables, spread over a vast
// number of disjoint cycles, so two streams usually lie on different cycles and
// cannot meet at all; if they share one, their random starting points are
// about 3e20 steps apart on average. A run of 30 million histories draws about
// 2e9 numbers in all, so the chance that any two of 32 batches overlap is below
// 32^2 x 2 x 2e9 / 3e20, about 1e-8. The 1000 warm-up steps of the fixed set-up
// are kept; they cost nothing and make every stream start the same way.
LaggedAdditiveGenerator makeStream(std::uint64_t seed, std::uint64_t stream) {
  std::array<std::int32_t, LaggedAdditiveGenerator::kLength> values{};
  std::uint64_t state = mix64(mix64(seed) + stream);
  bool anyOdd = false;
  for (auto& v : values) {
    state = mix64(state);
    v = static_cast<std::int32_t>(state >> 50);  // top 14 bits: 0 ... 16383
    anyOdd = anyOdd || (v & 1) != 0;
  }
  if (!anyOdd) values[0] |= 1;
  LaggedAdditiveGenerator g;
  g.setUp(values);
  return g;
}

std::int32_t batchShare(std::int32_t count, int batch, int batches) {
  if (count <= 0 || batches <= 0) return 0;
  const std::int32_t base = count / batches;
  const std::int32_t extra = count % batches;
  return base + (batch < extra ? 1 : 0);
}

std::int64_t runBatch(const SharedTables& shared, const BinCounts& counts, std::uint64_t seed,
                      int batch, int batches, Worker& worker,
                      const std::function<void(std::int32_t)>& afterBin) {
  worker.kernel = DoseKernel{};
  worker.rng = makeStream(seed, static_cast<std::uint64_t>(batch));
  std::int64_t histories = 0;
  for (int i = 1; i <= kSpectrumBins; ++i) {
    const std::int32_t share = batchShare(counts[i], batch, batches);
    if (share <= 0) continue;
    runBinHistories(shared, worker, i, share);
    histories += share;
    if (afterBin) afterBin(share);
  }
  return histories;
}

int runUnits(int unitCount, int threads, const UnitWork& work, const UnitFinished& finished,
             const std::function<bool()>& stop, const std::function<void()>& tick) {
  if (unitCount <= 0) return 0;
  std::atomic<int> nextUnit{0};
  std::mutex mutex;  // guards everything below it, and the calls of `finished`
  std::condition_variable changed;
  std::vector<char> done(static_cast<std::size_t>(unitCount), 0);
  int nextToFinish = 0;  // the unit passed to `finished` next
  int running = 0;
  std::exception_ptr failure;

  // Units are handed over in order whatever order they finish in; a unit that finishes early
  // waits for those before it (at most about one per thread).
  auto unitLoop = [&] {
    auto worker = std::make_unique<Worker>();
    for (;;) {
      if (stop && stop()) break;
      const int unit = nextUnit.fetch_add(1);
      if (unit >= unitCount) break;
      work(unit, *worker);
      std::lock_guard<std::mutex> lock(mutex);
      done[static_cast<std::size_t>(unit)] = 1;
      while (nextToFinish < unitCount && done[static_cast<std::size_t>(nextToFinish)]) {
        finished(nextToFinish);
        ++nextToFinish;
      }
    }
  };
  // The first exception ends the other threads after their current unit.
  auto thread = [&] {
    try {
      unitLoop();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      nextUnit.store(unitCount);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_all();
  };

  const int count = std::clamp(threads, 1, unitCount);
  std::vector<std::thread> pool;
  running = count;
  for (int t = 0; t < count; ++t) pool.emplace_back(thread);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; });
      if (tick && running > 0) {
        lock.unlock();
        tick();
        lock.lock();
      }
    }
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return nextToFinish;
}

namespace {

// Tags of a batch's two messages to rank 0: its kernel, then its field sums.
constexpr int kKernelTag = 1;
constexpr int kFieldSumsTag = 2;

}  // namespace

std::unique_ptr<BatchRun> runBatches(const SharedTables& shared, const BinCounts& counts,
                                     const BatchOptions& options, const BatchProgress& progress) {
  const int batches = std::max(options.batches, 1);
  ProcessGroup* group =
      options.group != nullptr && options.group->size() > 1 ? options.group : nullptr;
  const int rank = group ? group->rank() : 0;
  const int ranks = group ? group->size() : 1;
  auto owner = [ranks](int j) { return j % ranks; };
  auto run = std::make_unique<BatchRun>();
  run->fieldSums.assign(static_cast<std::size_t>(batches), TmrTable{});
  std::vector<std::unique_ptr<DoseKernel>> kernels(static_cast<std::size_t>(batches));
  std::atomic<std::int64_t> finished{0};

  auto work = [&](int j, Worker& worker) {
    if (owner(j) != rank) return;  // another rank runs it
    runBatch(shared, counts, options.seed, j, batches, worker,
             [&](std::int32_t n) { finished.fetch_add(n); });
    accumulateSquareFields(worker.kernel, run->fieldSums[static_cast<std::size_t>(j)]);
    kernels[static_cast<std::size_t>(j)] = std::make_unique<DoseKernel>(worker.kernel);
  };
  // Kernels are added in batch order, so the sum is the same bits for any thread count; a batch
  // of another rank is received here, in the same order.
  auto add = [&](int j) {
    auto& kernel = kernels[static_cast<std::size_t>(j)];
    auto& sums = run->fieldSums[static_cast<std::size_t>(j)].values;
    if (rank != 0) {  // hand the batch to rank 0
      if (owner(j) != rank) return;
      group->send(0, kKernelTag, kernel->cells.data(), sizeof(kernel->cells));
      group->send(0, kFieldSumsTag, sums.data(), sizeof(sums));
      kernel.reset();
      return;
    }
    if (owner(j) != 0) {
      kernel = std::make_unique<DoseKernel>();
      group->receive(owner(j), kKernelTag, kernel->cells.data(), sizeof(kernel->cells));
      group->receive(owner(j), kFieldSumsTag, sums.data(), sizeof(sums));
      std::int64_t n = 0;
      for (int i = 1; i <= kSpectrumBins; ++i) n += batchShare(counts[i], j, batches);
      finished.fetch_add(n);
    }
    for (std::size_t c = 0; c < run->kernel.cells.size(); ++c)
      run->kernel.cells[c] += kernel->cells[c];
    kernel.reset();
  };
  std::function<void()> tick;
  if (progress) tick = [&] { progress(finished.load()); };
  runUnits(batches, options.threads, work, add, {}, tick);
  run->histories = finished.load();
  if (progress) progress(run->histories);
  return run;
}

}  // namespace dravik
