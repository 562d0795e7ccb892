// Transport benchmark: histories per second of the particle transport on the
// 10 MV preset spectrum and on monoenergetic 2 MeV and 10 MeV pencil beams.
//   transport_bench [--histories N] [--case spectrum|2MeV|10MeV] [--threads N]
//   transport_bench [N [CASE]] [--threads N]   (the same, the first two bare)
//   --histories N: histories per case (default 20000)
//   --case: time (or profile) one case alone
//   --threads N: also time the 10 MV spectrum as a batched run on N threads
//                (32 batches, seed 1), the way `Dravik --threads N` runs it
// The data files and the spectrum are taken from the source tree. The single-
// thread cases use the simulation's one history loop (runBinHistories, bin by
// bin with the truncated share of the history total, from a freshly set-up
// generator and an empty kernel) and print the kernel's energy total, which must
// not change when the code is made faster.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/command_line.h"
#include "simulation/engine.h"
#include "simulation/kernel.h"
#include "simulation/physics_data.h"
#include "simulation/run_input.h"
#include "simulation/state.h"

namespace {

using dravik::Simulation;

struct Outcome {
  std::int64_t histories = 0;
  double seconds = 0.0;
  double scored = 0.0;  // kernel total [keV]
};

double kernelTotal(const dravik::DoseKernel& kernel) {
  double sum = 0.0;
  for (float v : kernel.cells) sum += v;
  return sum;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const std::string& name, const Outcome& o) {
  std::printf(
      "%-28s %8lld histories %8.3f s %10.0f histories/s %8.2f us/history  scored %.6e keV\n",
      name.c_str(), static_cast<long long>(o.histories), o.seconds,
      static_cast<double>(o.histories) / o.seconds,
      1e6 * o.seconds / static_cast<double>(o.histories), o.scored);
}

}  // namespace

int main(int argc, char** argv) {
  long long perCase = 20000;
  std::string only;       // empty: every case
  long long threads = 0;  // 0: no batched case
  core::CommandLine line("transport_bench");
  line.about(
          "Histories per second of the particle transport on the 10 MV preset spectrum and on "
          "monoenergetic 2 MeV and 10 MeV pencil beams.")
      .option("--histories", "N", "histories per case (default 20000)",
              core::wholeNumber(perCase, 1, 2147483647, "a history count (1 or more)"))
      .option("--case", "spectrum|2MeV|10MeV", "time (or profile) this case alone",
              [&only](const std::string& name, const std::string& value) -> std::string {
                if (value != "spectrum" && value != "2MeV" && value != "10MeV")
                  return name + " '" + value + "' is not a case (spectrum, 2MeV or 10MeV)";
                only = value;
                return {};
              })
      .option("--threads", "N",
              "also time the 10 MV spectrum as a batched run on N threads (32 batches, seed 1), "
              "the way Dravik --threads N runs it",
              core::wholeNumber(threads, 1, 4096, "a thread count (1 ... 4096)"))
      .positional("--histories")
      .positional("--case");
  const auto outcome = line.parse({argv + 1, argv + argc});
  if (outcome.action == core::CommandLine::Outcome::Action::help) {
    std::fputs(line.help().c_str(), stdout);
    return 0;
  }
  if (outcome.action == core::CommandLine::Outcome::Action::usageError) {
    std::fprintf(stderr, "transport_bench: %s\n%s\n", outcome.error.c_str(), line.usage().c_str());
    return 2;
  }
  auto wanted = [&only](const char* name) { return only.empty() || only == name; };

  // Tables and the spectrum, read once and copied into each case.
  auto base = std::make_unique<Simulation>();
  if (auto e = dravik::readPhysicsData(base->shared.tables, SHIPPED_DATA)) {
    std::fprintf(stderr, "%s\n", e->message().c_str());
    return 1;
  }
  dravik::setUpPhantom(base->shared.phantom);
  if (auto e = dravik::readRunInput(base->input, SPECTRUM_FOLDER)) {
    std::fprintf(stderr, "%s\n", e->message().c_str());
    return 1;
  }
  base->input.parameters.historyTotal = static_cast<float>(perCase);
  const dravik::BinCounts counts = dravik::binHistoryCounts(base->input);

  if (wanted("spectrum")) {
    auto worker = std::make_unique<dravik::Worker>();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    for (int i = 1; i <= dravik::kSpectrumBins; ++i) {
      dravik::runBinHistories(base->shared, *worker, i, counts[i]);
      n += counts[i];
    }
    report("10 MV preset spectrum", {n, secondsSince(start), kernelTotal(worker->kernel)});
  }
  for (float energy : {2000.0f, 10000.0f}) {
    if (!wanted(energy == 2000.0f ? "2MeV" : "10MeV")) continue;
    auto worker = std::make_unique<dravik::Worker>();
    const auto start = std::chrono::steady_clock::now();
    dravik::runHistories(base->shared, *worker, energy, perCase);
    report(energy == 2000.0f ? "2 MeV pencil beam" : "10 MeV pencil beam",
           {perCase, secondsSince(start), kernelTotal(worker->kernel)});
  }
  if (threads > 0) {
    dravik::BatchOptions options;
    options.threads = static_cast<int>(threads);
    const auto start = std::chrono::steady_clock::now();
    const auto run = dravik::runBatches(base->shared, counts, options);
    report("10 MV spectrum, " + std::to_string(threads) + " thread(s)",
           {run->histories, secondsSince(start), kernelTotal(run->kernel)});
  }
  return 0;
}
