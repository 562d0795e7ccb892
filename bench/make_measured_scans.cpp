// PDDs from a direct batched run of the engine, written as scanner exports: the spectrum of
// --energy/--z/--filter (lead), --histories histories on --threads threads in 10 batches, the
// run's square-field sums turned into PDDs at SSD 100 cm for the sides 5, 10 and 20 cm by the
// divergent-field relation of tuning/depth_dose.h (the run taken as a one-bin library), every
// 2 mm from 0 to 300 mm, written as measured.mcc, measured.asc (RFA300 ASCII) and measured.cad
// (w2CAD) in --out. Prints the tolerance to fit them with: the root mean square of the run's
// relative 1 sigma over the depths 20 ... 290 mm.
//
// usage: make_measured_scans --data DIR --out DIR [--energy 6] [--z 74] [--filter 5]
//                            [--histories 50000000] [--threads 2] [--seed 7]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/scan_writers.h"
#include "simulation/engine.h"
#include "simulation/physics_data.h"
#include "tuning/depth_dose.h"
#include "tuning/measured_fit.h"
#include "tuning/prediction.h"

int main(int argc, char** argv) {
  std::string data = ".", out = ".";
  double energy = 6.0, Z = 74.0, filter = 5.0, histories = 5e7;
  int threads = 2;
  unsigned long long seed = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--data")
      data = v;
    else if (k == "--out")
      out = v;
    else if (k == "--energy")
      energy = std::atof(v.c_str());
    else if (k == "--z")
      Z = std::atof(v.c_str());
    else if (k == "--filter")
      filter = std::atof(v.c_str());
    else if (k == "--histories")
      histories = std::atof(v.c_str());
    else if (k == "--threads")
      threads = std::atoi(v.c_str());
    else if (k == "--seed")
      seed = std::strtoull(v.c_str(), nullptr, 10);
    else {
      std::fprintf(stderr, "make_measured_scans: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  auto lead = tuning::readLead(data);
  if (!lead) {
    std::fprintf(stderr, "%s\n", lead.failure().english.c_str());
    return 1;
  }
  auto spectrum = tuning::spectrumFromParameters(lead.value(), energy, Z, filter, histories);
  if (!spectrum) {
    std::fprintf(stderr, "%s\n", spectrum.failure().english.c_str());
    return 1;
  }
  auto shared = std::make_unique<dravik::SharedTables>();
  if (auto e = dravik::readPhysicsData(shared->tables, data)) {
    std::fprintf(stderr, "cannot read the physics data in %s\n", data.c_str());
    return 1;
  }
  dravik::setUpPhantom(shared->phantom);
  dravik::BatchOptions options;
  options.threads = threads;
  options.seed = seed;
  options.batches = 10;
  const auto counts = dravik::binHistoryCounts(spectrum->input);
  const auto start = std::chrono::steady_clock::now();
  auto run = dravik::runBatches(*shared, counts, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> batchHistories(options.batches, 0.0);
  for (int j = 0; j < options.batches; ++j)
    for (int bin = 1; bin <= tuning::kBins; ++bin)
      batchHistories[j] += dravik::batchShare(counts[bin], j, options.batches);
  const tuning::KernelLibrary asLibrary = tuning::libraryOfRun(*run, batchHistories);

  std::vector<double> depths;
  for (double d = 0.0; d <= 300.0; d += 2.0) depths.push_back(d);
  std::vector<bench::ScanCurve> curves;
  double sum = 0.0;
  int n = 0;
  for (double side : {50.0, 100.0, 200.0}) {
    tuning::CurveGeometry g;
    g.kind = tuning::DepthCurveKind::pdd;
    g.sideMm = side;
    g.ssdMm = 1000.0;
    auto p = tuning::predictDepthCurve(asLibrary, tuning::compositeWeights(), g, depths);
    if (!p) {
      std::fprintf(stderr, "%s\n", p.failure().english.c_str());
      return 1;
    }
    bench::ScanCurve c;
    c.sideMm = side;
    c.energyMV = energy;
    c.depths = depths;
    c.values = p->values;
    for (std::size_t i = 0; i < depths.size(); ++i)
      if (depths[i] >= 20.0 && depths[i] <= 290.0) {
        const double r = p->sigma[i] / p->values[i];
        sum += r * r;
        ++n;
      }
    curves.push_back(c);
  }
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream f(out + "/" + name, std::ios::binary);
    f << text;
  };
  write("measured.mcc", bench::mccText(curves));
  write("measured.asc", bench::rfa300Text(curves));
  write("measured.cad", bench::w2cadText(curves));
  std::printf("run: %.0f histories in %.1f s on %d threads (%.0f histories/s)\n",
              static_cast<double>(run->histories), seconds, threads,
              static_cast<double>(run->histories) / seconds);
  std::printf("truth: %.3f MeV, Z %g, %.2f mm of lead\n", energy, Z, filter);
  std::printf("tolerance_percent %.4f\n", 100.0 * std::sqrt(sum / n));
  return 0;
}
