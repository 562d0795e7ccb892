// The C++ side of the Python binding's overhead: the time of one prediction of a TMR table
// (the spectrum as a run reads it, its history counts as weights, the prediction with its
// jackknife sigma) on the kernel library of a folder, the same steps Library.predict takes.
// With --print it writes the prediction's numbers in full (JSON) instead, for the Python tests.
//
//   predict_timing --folder DIR [--energy 10] [--z 29] [--filter 13] [--material lead]
//                  [--repeat 200] [--print]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/materials.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

// CPU time of the calling thread [s]: unlike the wall clock, not lengthened by other processes.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int main(int argc, char** argv) {
  std::string folder = ".", materialWord = "lead";
  double E = 10.0, Z = 29.0, t = 13.0;
  int repeat = 200;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "predict_timing: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--folder")
      folder = next();
    else if (a == "--energy")
      E = std::atof(next().c_str());
    else if (a == "--z")
      Z = std::atof(next().c_str());
    else if (a == "--filter")
      t = std::atof(next().c_str());
    else if (a == "--material")
      materialWord = next();
    else if (a == "--repeat")
      repeat = std::atoi(next().c_str());
    else if (a == "--print")
      print = true;
    else {
      std::fprintf(stderr, "predict_timing: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  auto library = tuning::loadLibrary(folder);
  if (!library) {
    std::fprintf(stderr, "predict_timing: %s\n", library.failure().english.c_str());
    return 1;
  }
  auto material = core::materialByName(materialWord);
  if (!material) {
    std::fprintf(stderr, "predict_timing: %s\n", material.failure().english.c_str());
    return 2;
  }
  auto filter = tuning::readFilter(folder, material.value());
  if (!filter) {
    std::fprintf(stderr, "predict_timing: %s\n", filter.failure().english.c_str());
    return 1;
  }
  auto once = [&]() {
    auto s = tuning::spectrumFromParameters(filter.value(), E, Z, t, 30000000.0, material.value());
    if (!s) {
      std::fprintf(stderr, "predict_timing: %s\n", s.failure().english.c_str());
      std::exit(1);
    }
    auto p = tuning::predict(library.value(), tuning::runWeights(s->input));
    if (!p) {
      std::fprintf(stderr, "predict_timing: %s\n", p.failure().english.c_str());
      std::exit(1);
    }
    return p.take();
  };
  if (print) {
    const tuning::Prediction p = once();
    std::printf("{\"tpr\": %.17g, \"tpr_sigma\": %.17g, \"tmr\": [", p.tpr, p.tprSigma);
    for (int i = 0; i < tuning::kCurveValues; ++i) std::printf("%s%.17g", i ? ", " : "", p.tmr[i]);
    std::printf("], \"sigma\": [");
    for (int i = 0; i < tuning::kCurveValues; ++i)
      std::printf("%s%.17g", i ? ", " : "", p.sigma[i]);
    std::printf("]}\n");
    return 0;
  }
  (void)once();  // warm the caches
  // Each call timed alone: the minimum and the median are what a busy machine leaves intact.
  std::vector<double> us;
  double sink = 0.0;
  const double cpuStart = threadCpuSeconds();
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink += once().tpr;
    us.push_back(1e6 *
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double cpu = (threadCpuSeconds() - cpuStart) / repeat;
  std::sort(us.begin(), us.end());
  std::printf(
      "C++ predict: minimum %.1f us, median %.1f us, CPU %.1f us per call (%d calls, %zu bins "
      "held, %d batches; tpr sum %.3f)\n",
      us.front(), us[us.size() / 2], 1e6 * cpu, repeat, library->filledBins.size(),
      library->plan.batches, sink);
  return 0;
}
