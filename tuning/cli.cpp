#include "tuning/cli.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include "core/command_line.h"
#include "core/durable_file.h"
#include "core/file_safety.h"
#include "core/grid.h"
#include "simulation/process_group.h"
#include "tuning/fit.h"
#include "tuning/fit_plot.h"
#include "tuning/kernel_library.h"
#include "tuning/prediction.h"

namespace tuning {

namespace {

struct UsageError {
  std::string text;
};

// --help or -h among a command's options.
struct HelpWanted {};

// The options given to one subcommand: name -> value as typed (empty for a flag), and the value
// of each numeric option, checked against its range when it was read.
class Options {
 public:
  std::size_t count(const std::string& name) const { return texts_.count(name); }
  std::size_t size() const { return texts_.size(); }
  const std::string& at(const std::string& name) const { return texts_.at(name); }
  double number(const std::string& name) const { return numbers_.at(name); }

  // Takers for the declarations: a number within low ... high, or a text.
  core::CommandLine::Take number(double low, double high) {
    return [this, low, high](const std::string& key, const std::string& text) -> std::string {
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(v))
        return "option " + key + ": '" + text + "' is not a number";
      if (v < low || v > high)
        return "option " + key + ": " + text + " lies outside " + std::to_string(low) + " ... " +
               std::to_string(high);
      texts_[key] = text;
      numbers_[key] = v;
      return {};
    };
  }
  core::CommandLine::Take text() {
    return [this](const std::string& key, const std::string& value) -> std::string {
      texts_[key] = value;
      return {};
    };
  }
  // A flag is recorded by its name alone.
  std::function<void()> flag(const std::string& name) {
    return [this, name] { texts_[name] = ""; };
  }

 private:
  std::map<std::string, std::string> texts_;
  std::map<std::string, double> numbers_;
};

// The declarations of each subcommand's options, read into `o`.
core::CommandLine libraryOptions(Options& o) {
  core::CommandLine c("beamfit library");
  c.about(
       "Builds the kernel library beam_kernels.lib in the current folder: for every 50 keV "
       "spectrum bin the mean per-history depth curves of the ten square fields, in independent "
       "batches. An interrupted build (Ctrl-C) keeps its completed bins in "
       "beam_kernels.lib.partial and the next 'beamfit library' resumes it. A library that is "
       "already complete and built from the current water20.dat and ELDAT.dat is left as it is.")
      .option("--threads", "N", "worker threads (default: the processor count)", o.number(1, 256))
      .option("--scale", "F",
              "histories per bin times F (default 1; smaller builds faster, less precise)",
              o.number(1e-4, 100.0))
      .flag("--check", "only check: exit 0 if the library is complete and current, 1 otherwise",
            o.flag("--check"))
      .flag("--wait",
            "when another build runs in this folder, wait for it to end (default: refuse)",
            o.flag("--wait"))
      .flag("--rebuild",
            "with --scale: build anew over a complete library of another scale (it stays until "
            "the new one is complete)",
            o.flag("--rebuild"))
      .option("--shard", "I/N",
              "build only fragment I of N (1 <= I <= N) into beam_kernels.lib.shard-I-of-N, for "
              "job arrays without MPI",
              o.text())
      .option("--merge", "FRAGMENT...",
              "merge the fragments of every shard into beam_kernels.lib (no other option)",
              o.text())
      .notes(
          "Started as several ranks of an MPI job (mpirun -n N beamfit library), the ranks share "
          "the units and rank 0 writes the library: the same bytes for any rank and thread "
          "count.");
  return c;
}

core::CommandLine predictOptions(Options& o) {
  core::CommandLine c("beamfit predict");
  c.about(
       "Predicts the TMR table of a run from the kernel library: NAME.tmr (TMR values) and "
       "NAME.unc (their 1 sigma) in the result-file layout, and prints TPR20,10 with its sigma "
       "and each field's depth of maximum. The spectrum is given either by --energy, --z and "
       "--filter or by --spectrum FILE.")
      .option("--energy", "MeV", "electron acceleration energy (0.05 ... 20)", o.number(0.05, 20.0))
      .option("--z", "Z", "atomic number of the target", o.number(1, 100))
      .option("--filter", "MM", "lead filter thickness", o.number(0, 1000))
      .option("--spectrum", "FILE",
              "a spectrum file (S_SPCTL.dat layout) instead of the three above", o.text())
      .option("--histories", "N", "history total of the run predicted (default 30000000)",
              o.number(1, 2147483647.0))
      .option("--output", "NAME", "result name", o.text(), true);
  return c;
}

core::CommandLine fitOptions(Options& o) {
  core::CommandLine c("beamfit fit");
  c.about(
       "Fits the acceleration energy (0.5 ... 20 MeV) and the lead filter thickness (0 ... 30 mm) "
       "to a reference TMR file (depths in mm, ten fields, at most 30 rows) by weighted least "
       "squares over the rows beyond the build-up region. A given --energy or --filter is held "
       "(not both).")
      .option("--reference", "FILE", "the reference TMR file", o.text(), true)
      .option("--z", "Z", "atomic number of the target (held)", o.number(1, 100), true)
      .option("--energy", "MeV", "hold the acceleration energy (0.5 ... 20)", o.number(0.5, 20.0))
      .option("--filter", "MM", "hold the lead filter thickness (0 ... 30)", o.number(0.0, 30.0))
      .option("--depth-min", "MM",
              "use rows at or below this depth (default: deeper than each field's maximum in the "
              "reference)",
              o.number(0.0, 300.0))
      .option("--depth-max", "MM",
              "leave out rows deeper than this (default 295: the simulated phantom ends at 300 "
              "mm, its last millimetres lack backscatter)",
              o.number(0.0, 300.0))
      .option("--tolerance", "PERCENT", "measurement tolerance in the weights (default 0.5)",
              o.number(0.0, 100.0))
      .option("--output", "NAME",
              "write the fitted prediction as NAME.tmr and NAME.unc (default fit)", o.text())
      .option("--json", "FILE", "write a JSON summary", o.text())
      .option("--plot", "FILE", "write an SVG plot of the reference, the fit and the residuals",
              o.text())
      .option("--spectrum-out", "FILE", "write the fitted spectrum (S_SPCTL.dat layout)", o.text());
  return c;
}

using Declarations = core::CommandLine (*)(Options&);
const std::map<std::string, Declarations> kCommands = {
    {"library", libraryOptions}, {"predict", predictOptions}, {"fit", fitOptions}};

// The options of `args` (the subcommand's name first) as `declare` declares them.
Options parse(const std::vector<std::string>& args, Declarations declare) {
  Options o;
  const auto outcome = declare(o).parse({args.begin() + 1, args.end()});
  if (outcome.action == core::CommandLine::Outcome::Action::help) throw HelpWanted{};
  if (outcome.action == core::CommandLine::Outcome::Action::usageError)
    throw UsageError{outcome.error};
  return o;
}

std::string commandHelp(const std::string& command) {
  Options unused;
  return kCommands.at(command)(unused).help();
}

// The program's usage: each subcommand's usage line, indented under the program's own.
std::string programUsage() {
  std::string text =
      "usage: beamfit <command> [options]   (in the folder of water20.dat, ELDAT.dat, Lead.dat)\n";
  for (const char* command : {"library", "predict", "fit"}) {
    Options unused;
    std::string usage = kCommands.at(command)(unused).usage();
    usage = "  " + usage.substr(std::string("usage: ").size());
    for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1))
      usage.erase(at + 1, 5);  // continuation lines stay under the first option
    text += usage + '\n';
  }
  return text + "Run 'beamfit <command> --help' for one command.\n";
}

std::string duration(double s) {
  const long t = std::lround(s);
  char b[32];
  if (t >= 60)
    std::snprintf(b, sizeof(b), "%ldm%02lds", t / 60, t % 60);
  else
    std::snprintf(b, sizeof(b), "%lds", t);
  return b;
}

bool writeText(const std::filesystem::path& file, const std::string& text, std::string& error) {
  if (auto e = core::replaceFileDurably(file, text)) {
    error =
        "cannot write " + file.string() + " (" + core::describe(*e, core::Language::english) + ")";
    return false;
  }
  return true;
}

int fail(std::ostream& err, const std::string& message) {
  err << "beamfit: " << message << '\n';
  return 1;
}

// Refuses (as a usage error, exit 2) output names that leave the folder, replace a file the
// programs need or one this command reads, or name one file twice. `outputs` holds (option,
// file name) pairs; `inputs` the files the command reads, as given.
void checkOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  const std::vector<std::string>& given) {
  std::vector<std::string> inputs;
  for (const std::string& input : given) {
    inputs.push_back(input);
    const std::filesystem::path normal = std::filesystem::path(input).lexically_normal();
    if (normal.parent_path().empty()) inputs.push_back(normal.filename().string());
  }
  if (auto checked = core::checkOutputNames(outputs, inputs); !checked)
    throw UsageError{core::render(checked.failure(), core::Language::english)};
}

// The (option, file) pairs of a result NAME: NAME.tmr, NAME.unc and the run summary NAME.sum.
std::vector<std::pair<std::string, std::string>> resultOutputs(const std::string& option,
                                                               const std::string& name) {
  return {{option, name + ".tmr"}, {option, name + ".unc"}, {option, name + ".sum"}};
}

bool interrupted(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

constexpr const char* kNothingWritten = "interrupted; nothing was written";

std::string fieldName(int f) {
  return std::to_string(core::fieldSides[f]) + "x" + std::to_string(core::fieldSides[f]);
}

// "--merge A B C": the fragments after --merge, up to the next option; the arguments for the
// parser keep --merge with the first of them.
std::vector<std::filesystem::path> takeFragments(std::vector<std::string>& args) {
  std::vector<std::filesystem::path> fragments;
  auto at = std::find(args.begin(), args.end(), "--merge");
  if (at == args.end()) return fragments;
  auto end = at + 1;
  while (end != args.end() && end->rfind("--", 0) != 0) fragments.emplace_back(*end++);
  if (fragments.size() > 1) args.erase(at + 2, end);
  return fragments;
}

// "I/N" with 1 <= I <= N <= 4096.
Shard parseShard(const std::string& text) {
  Shard shard;
  char slash = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &shard.index, &slash, &shard.count, &rest) != 3 ||
      slash != '/' || shard.count < 1 || shard.count > 4096 || shard.index < 1 ||
      shard.index > shard.count)
    throw UsageError{"option --shard: '" + text + "' is not I/N with 1 <= I <= N <= 4096"};
  return shard;
}

int commandMerge(const std::vector<std::filesystem::path>& fragments, std::ostream& out,
                 std::ostream& err, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& f : fragments) files.push_back(f.is_absolute() ? f : folder / f);
  const auto merged = mergeFragments(folder, folder / kLibraryFileName, files);
  if (!merged) return fail(err, merged.failure().english);
  out << "kernel library " << kLibraryFileName << " merged from " << files.size() << " fragment"
      << (files.size() == 1 ? "" : "s") << " ("
      << std::filesystem::file_size(folder / kLibraryFileName) << " bytes)\n";
  return 0;
}

// A complete library of another plan than the one asked for by --scale: said, and rebuilt only
// with --rebuild. Nothing when the build goes ahead.
std::optional<int> otherScale(const Options& o, const KernelLibrary& library,
                              const LibraryPlan& plan, std::ostream& err) {
  if (library.plan.histories == plan.histories && library.plan.batches == plan.batches)
    return std::nullopt;
  if (o.count("--rebuild")) return std::nullopt;
  char text[200];
  std::snprintf(text, sizeof(text),
                "kernel library %s is complete but was built at scale %.4g, not %.4g; give "
                "--rebuild to build it anew at %.4g",
                kLibraryFileName, planScale(library.plan), planScale(plan), planScale(plan));
  return fail(err, text);
}

int reportBuild(const BuildReport& built, const Shard& shard, int ranks,
                std::chrono::steady_clock::time_point start, std::ostream& out, std::ostream& err,
                const std::filesystem::path& folder);

int commandLibrary(std::vector<std::string> args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& folder, const std::atomic<bool>* cancel,
                   dravik::ProcessGroup* group) {
  const std::vector<std::filesystem::path> fragments = takeFragments(args);
  const Options o = parse(args, libraryOptions);
  const bool check = o.count("--check") > 0;
  if (check && o.size() > 1) throw UsageError{"--check takes no other option"};
  if (o.count("--merge") && o.size() > 1) throw UsageError{"--merge takes no other option"};
  if (o.count("--rebuild") && !o.count("--scale")) throw UsageError{"--rebuild needs --scale"};
  const bool ranks = group != nullptr && group->size() > 1;
  if (ranks && (o.count("--merge") || o.count("--shard")))
    throw UsageError{"--shard and --merge are for separate processes, not the ranks of a job"};
  if (o.count("--merge")) return commandMerge(fragments, out, err, folder);
  const Shard shard = o.count("--shard") ? parseShard(o.at("--shard")) : Shard{};
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (o.count("--threads")) threads = static_cast<int>(o.number("--threads"));
  const double scale = o.count("--scale") ? o.number("--scale") : 1.0;

  auto loaded = loadLibrary(folder);
  if (check) {
    if (!loaded) return fail(err, loaded.failure().english);
    out << "kernel library " << kLibraryFileName << " is complete and current\n";
    return 0;
  }
  const LibraryPlan plan = defaultPlan(scale);
  if (loaded && shard.count == 0) {
    if (!o.count("--scale")) {
      out << "kernel library " << kLibraryFileName
          << " is already complete and current; nothing to build\n";
      return 0;
    }
    if (auto refused = otherScale(o, loaded.value(), plan, err)) return *refused;
  }
  long long histories = 0;
  for (int b = 1; b <= kBins; ++b) histories += plan.histories[b];
  err << "building " << kLibraryFileName << ": " << histories << " histories in " << kBins
      << " bins x " << plan.batches << " batches, " << threads << " thread"
      << (threads == 1 ? "" : "s");
  if (ranks) err << " in each of " << group->size() << " ranks";
  if (shard.count > 0) err << ", shard " << shard.index << " of " << shard.count;
  err << '\n';
  if (ranks || shard.count > 0)
    err << "  completed units are checkpointed to "
        << (shard.count > 0 ? fragmentFile(kLibraryFileName, shard).string()
                            : std::string(kLibraryFileName))
        << ".partial; if the job stops, the same command resumes it\n";
  BuildOptions options;
  options.threads = threads;
  options.cancel = cancel;
  options.group = group;
  options.shard = shard;
  options.waitForLock = o.count("--wait") > 0;
  long shown = -1;  // whole second of the last progress line
  options.progress = [&err, &shown](const BuildProgress& p) {
    const long second = static_cast<long>(p.secondsElapsed);
    if (second == shown && p.binsDone < p.binsTotal) return;
    shown = second;
    err << "\r  bin " << p.binsDone << " of " << p.binsTotal << ", " << duration(p.secondsElapsed)
        << " elapsed";
    if (p.secondsLeft >= 0) err << ", about " << duration(p.secondsLeft) << " left";
    err << "    " << std::flush;
  };
  const auto start = std::chrono::steady_clock::now();
  const auto built = buildLibrary(folder, folder / kLibraryFileName, plan, options);
  err << '\n';
  if (!built) return fail(err, built.failure().english);
  if (ranks && group->rank() != 0) return 0;  // rank 0 reports
  return reportBuild(built.value(), shard, ranks ? group->size() : 1, start, out, err, folder);
}

// What became of a build that did not fail: the console lines and the exit status.
int reportBuild(const BuildReport& built, const Shard& shard, int ranks,
                std::chrono::steady_clock::time_point start, std::ostream& out, std::ostream& err,
                const std::filesystem::path& folder) {
  const std::string file = shard.count > 0 ? fragmentFile(kLibraryFileName, shard).string()
                                           : std::string(kLibraryFileName);
  for (const std::string& note : built.notes) err << "beamfit: " << note << '\n';
  if (built.alreadyComplete) {
    out << (shard.count > 0 ? "fragment " : "kernel library ") << file
        << " is already complete; nothing to build\n";
    return 0;
  }
  if (built.unitsResumed > 0)
    err << "resumed " << built.unitsResumed << " units (" << built.binsResumed
        << " whole bins) from " << file << ".partial\n";
  if (built.end == BuildEnd::cancelled)
    return fail(err, "interrupted (or a rank of the job failed); the completed units are kept in " +
                         file + ".partial: run the same command again to resume");
  char overhead[160];
  std::snprintf(overhead, sizeof(overhead), "checkpoint writes %.2f s", built.checkpointSeconds);
  err << overhead;
  if (ranks > 1) {
    std::snprintf(overhead, sizeof(overhead), ", gathering from %d ranks %.2f s", ranks,
                  built.gatherSeconds);
    err << overhead;
  }
  err << '\n';
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (shard.count > 0) {
    out << "fragment " << file << " built in " << duration(s) << " ("
        << std::filesystem::file_size(folder / file)
        << " bytes); merge all fragments with 'beamfit library --merge'\n";
    return 0;
  }
  out << "kernel library " << kLibraryFileName << " built in " << duration(s) << " ("
      << std::filesystem::file_size(folder / kLibraryFileName) << " bytes)\n";
  return 0;
}

int commandPredict(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& folder, const std::atomic<bool>* cancel) {
  const Options o = parse(args, predictOptions);
  const bool fromFile = o.count("--spectrum") > 0;
  const int parameters =
      static_cast<int>(o.count("--energy") + o.count("--z") + o.count("--filter"));
  if (fromFile && parameters > 0)
    throw UsageError{"give either --spectrum or --energy, --z and --filter, not both"};
  if (!fromFile && parameters < 3)
    throw UsageError{"give --energy, --z and --filter (or --spectrum FILE)"};
  if (!o.count("--output") || o.at("--output").empty()) throw UsageError{"--output NAME is needed"};
  checkOutputs(
      resultOutputs("--output", o.at("--output")),
      fromFile ? std::vector<std::string>{o.at("--spectrum")} : std::vector<std::string>{});
  const double histories = o.count("--histories") ? o.number("--histories") : 30000000.0;
  double E = 0, Z = 0, t = 0;
  if (!fromFile) {
    E = o.number("--energy");
    Z = o.number("--z");
    t = o.number("--filter");
  }

  auto loaded = loadLibrary(folder);
  if (!loaded) return fail(err, loaded.failure().english);
  auto spectrum = [&]() -> core::Result<SpectrumCase> {
    if (fromFile) return spectrumFromFile(folder / o.at("--spectrum"), histories);
    auto lead = readLead(folder);
    if (!lead) return lead.failure();
    return spectrumFromParameters(lead.value(), E, Z, t, histories);
  }();
  if (!spectrum) return fail(err, spectrum.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  auto predicted = predict(loaded.value(), runWeights(spectrum->input));
  if (!predicted) return fail(err, predicted.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const Prediction& p = predicted.value();
  if (auto e = writePrediction(folder, o.at("--output"), p, spectrum->input); !e)
    return fail(err, e.failure().english);
  char line[96];
  std::snprintf(line, sizeof(line), "TPR20,10 = %.4f +- %.4f\n", p.tpr, p.tprSigma);
  out << line << "depth of maximum [mm]:";
  for (int f = 1; f <= kFields; ++f) out << ' ' << fieldName(f) << ' ' << p.depthOfMaximum[f];
  out << "\nwritten " << o.at("--output") << ".tmr and " << o.at("--output") << ".unc\n";
  return 0;
}

int commandFit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& folder, const std::atomic<bool>* cancel) {
  const Options o = parse(args, fitOptions);
  if (!o.count("--reference")) throw UsageError{"--reference FILE is needed"};
  if (!o.count("--z")) throw UsageError{"--z Z is needed"};
  FitOptions options;
  options.Z = o.number("--z");
  if (o.count("--energy") && o.count("--filter"))
    throw UsageError{"--energy and --filter cannot both be held: nothing would be fitted"};
  if (o.count("--energy")) options.fixedEnergy = o.number("--energy");
  if (o.count("--filter")) options.fixedFilter = o.number("--filter");
  if (o.count("--depth-min")) options.depthMin = o.number("--depth-min");
  if (o.count("--depth-max")) options.depthMax = o.number("--depth-max");
  if (o.count("--tolerance")) options.tolerance = o.number("--tolerance") / 100.0;
  const std::string name = o.count("--output") ? o.at("--output") : "fit";
  if (name.empty()) throw UsageError{"--output needs a name"};
  auto outputs = resultOutputs("--output", name);
  for (const char* k : {"--spectrum-out", "--json", "--plot"})
    if (o.count(k)) outputs.emplace_back(k, o.at(k));
  checkOutputs(outputs, {o.at("--reference")});
  options.cancel = cancel;

  const auto start = std::chrono::steady_clock::now();
  auto reference = readReference(folder / o.at("--reference"));
  if (!reference) return fail(err, reference.failure().english);
  for (const core::Failure& warning : reference->warnings)
    err << "beamfit: warning: the reference file " << core::render(warning, core::Language::english)
        << '\n';
  auto loaded = loadLibrary(folder);
  if (!loaded) return fail(err, loaded.failure().english);
  auto lead = readLead(folder);
  if (!lead) return fail(err, lead.failure().english);
  if (options.tolerance == 0.0) options.tolerance = 1e-9;
  auto fitted = fitReference(loaded.value(), lead.value(), reference.value(), options);
  if (!fitted && fitted.failure().kind == core::FailureKind::cancelled)
    return fail(err, kNothingWritten);
  if (!fitted) return fail(err, fitted.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const FitResult& fit = fitted.value();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The fitted spectrum as a run would read it, for the result header and the spectrum file.
  auto spectrum = spectrumFromParameters(lead.value(), fit.energy, options.Z, fit.filter);
  if (!spectrum) return fail(err, spectrum.failure().english);
  if (auto e = writePrediction(folder, name, fit.prediction, spectrum->input); !e)
    return fail(err, e.failure().english);
  std::string error;
  if (o.count("--spectrum-out")) {
    if (auto e = writeSpectrum(spectrum.value(), folder / o.at("--spectrum-out")); !e)
      return fail(err, e.failure().english);
  }
  if (o.count("--json") &&
      !writeText(folder / o.at("--json"), fitJson(fit, reference.value(), options, seconds), error))
    return fail(err, error);
  if (o.count("--plot") &&
      !writeText(folder / o.at("--plot"), fitSvg(fit, reference.value()), error))
    return fail(err, error);

  char b[256];
  std::snprintf(b, sizeof(b), "fit of %s, target Z %g: %zu points, %d evaluations, %.2f s\n",
                o.at("--reference").c_str(), options.Z, fit.points.size(), fit.evaluations,
                seconds);
  out << b;
  if (fit.energyHeld)
    std::snprintf(b, sizeof(b), "energy   = %.3f MeV (held)\n", fit.energy);
  else
    std::snprintf(b, sizeof(b), "energy   = %.3f +- %.3f MeV%s\n", fit.energy, fit.energySigma,
                  fit.energyAtBound ? " (at the edge of 0.5 ... 20 MeV)" : "");
  out << b;
  if (fit.filterHeld)
    std::snprintf(b, sizeof(b), "filter   = %.2f mm (held)\n", fit.filter);
  else
    std::snprintf(b, sizeof(b), "filter   = %.2f +- %.2f mm%s\n", fit.filter, fit.filterSigma,
                  fit.filterAtBound ? " (at the edge of 0 ... 30 mm)" : "");
  out << b;
  if (!fit.energyHeld && !fit.filterHeld) {
    std::snprintf(b, sizeof(b), "correlation of energy and filter = %.3f\n", fit.correlation);
    out << b;
  }
  std::snprintf(b, sizeof(b), "reduced chi2 = %.3f (%d degrees of freedom)%s\n", fit.chi2Reduced,
                fit.degreesOfFreedom, fit.covarianceScaled ? "; the region is widened by it" : "");
  out << b;
  std::snprintf(b, sizeof(b), "TPR20,10 predicted %.4f +- %.4f, reference %.4f\n",
                fit.prediction.tpr, fit.prediction.tprSigma, fit.tprReference);
  out << b << "field     points  rms [%]  max [%]\n";
  for (int f = 1; f <= kFields; ++f) {
    std::snprintf(b, sizeof(b), "%-9s %6d %8.3f %8.3f\n", fieldName(f).c_str(),
                  fit.fields[f].points, fit.fields[f].rmsPercent, fit.fields[f].maxPercent);
    out << b;
  }
  out << "written " << name << ".tmr and " << name << ".unc";
  for (const char* k : {"--spectrum-out", "--json", "--plot"})
    if (o.count(k)) out << ", " << o.at(k);
  out << '\n';
  return 0;
}

}  // namespace

int runBeamfit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& folder, const std::atomic<bool>* cancel,
               dravik::ProcessGroup* group) {
  if (args.empty()) {
    err << "beamfit: no command given\n" << programUsage();
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << programUsage();
    return 0;
  }
  if (!kCommands.count(args[0])) {
    err << "beamfit: unknown command '" << args[0] << "'\n" << programUsage();
    return 2;
  }
  try {
    if (args[0] == "library") return commandLibrary(args, out, err, folder, cancel, group);
    if (args[0] == "predict") return commandPredict(args, out, err, folder, cancel);
    return commandFit(args, out, err, folder, cancel);
  } catch (const HelpWanted&) {
    out << commandHelp(args[0]);
    return 0;
  } catch (const UsageError& e) {
    err << "beamfit: " << e.text << '\n' << commandHelp(args[0]);
    return 2;
  } catch (const std::exception& e) {
    // Whatever escaped the checks (a file system error, memory) ends the command with its cause
    // instead of an abort.
    return fail(err, std::string("stopped: ") + e.what());
  } catch (...) {
    return fail(err, "stopped by an unknown error");
  }
}

}  // namespace tuning
