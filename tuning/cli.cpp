/*
 * Runs the beamfit command line: runBeamfit picks one of five subcommands (library, predict, fit,
 * import, compare) by the first argument and turns what they throw into exit statuses, HelpWanted
 * into 0 with the command's help, UsageError into 2 with the help on err, and any other exception
 * into 1. Each command has parse fill an Options from its declaring function, then checks the
 * option combinations and the output names, and only then reads files, loads the kernel library
 * and does its work through the tuning and core functions. fit --measured and import share the
 * reading and fitting of measured curves through runMeasured and the MeasuredRun it returns. The
 * cancel flag, when one is given, is polled between the steps, and an interrupted command ends
 * with status 1. Failures are printed as 'beamfit: ...' lines on err and give status 1.
 */
#include "tuning/cli.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "core/beam_range.h"
#include "core/command_line.h"
#include "core/durable_file.h"
#include "core/file_safety.h"
#include "core/format.h"
#include "core/grid.h"
#include "core/materials.h"
#include "core/scans/read_scans.h"
#include "core/scans/scan.h"
#include "simulation/process_group.h"
#include "tuning/compare.h"
#include "tuning/fit.h"
#include "tuning/fit_plot.h"
#include "tuning/import.h"
#include "tuning/kernel_library.h"
#include "tuning/measured_fit.h"
#include "tuning/prediction.h"
#include "tuning/report_html.h"
#include "tuning/tuning_failure.h"

namespace tuning {

namespace {

// Thrown for an option or a combination the command refuses; runBeamfit prints its text with the
// command's help on err and returns 2. Each throw site in this file comes before the command
// writes any file.
struct UsageError {
  std::string text;
};

// --help or -h among a command's options.
struct HelpWanted {};

// The options given to one subcommand: name -> value as typed (empty for a flag), and the value
// of each numeric option, checked against its range when it was read.
class Options {
 public:
  // A map key, so the count is 0 or 1.
  std::size_t count(const std::string& name) const { return texts_.count(name); }
  // Counts every option and flag given, numeric or not; commandLibrary uses it to refuse --check
  // or --merge alongside anything else.
  std::size_t size() const { return texts_.size(); }
  const std::string& at(const std::string& name) const { return texts_.at(name); }
  // map::at throws std::out_of_range when the option was not given or was declared as text, so
  // callers test count first or rely on an earlier check that made the option present.
  double number(const std::string& name) const { return numbers_.at(name); }

  // Takers for the declarations: a number within low ... high, or a text.
  core::CommandLine::Take number(double low, double high) {
    // The whole text must parse: it must be non-empty, leave no trailing character and be finite,
    // so '3x' and '1e999' (infinite) are refused. The range is inclusive at both ends: for --z,
    // 100 passes and 100.5 does not. Only an accepted value is stored, as text and number
    // together; an empty return accepts, any other text is the error. The lambda holds `this`, so
    // the Options must stay where it is until the parse ends.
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
    // Stores the value as typed, without any check; an empty value stays empty text, so callers
    // that need a name test for it, as predict and fit do for --output.
    return [this](const std::string& key, const std::string& value) -> std::string {
      texts_[key] = value;
      return {};
    };
  }
  // A flag is recorded by its name alone.
  std::function<void()> flag(const std::string& name) {
    // The empty text is there only so that count() and size() see the flag.
    return [this, name] { texts_[name] = ""; };
  }

 private:
  // Every option and flag given, by its name with the leading dashes.
  std::map<std::string, std::string> texts_;
  // Only the options declared with a numeric taker, filled after their range check passed.
  std::map<std::string, double> numbers_;
};

// The declarations of each subcommand's options, read into `o`.
core::CommandLine libraryOptions(Options& o) {
  // Each declaring function both builds the help and usage text and binds o's takers to the
  // options, so calling it with a throwaway Options (as commandHelp and programUsage do) yields
  // the text alone. --merge is declared with one text value; takeFragments removes the further
  // fragment names before the parser sees them.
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

// --histories ranges up to 2147483647, the largest 32-bit int; predict's spectrum needs either
// --spectrum or all three of --energy, --z and --filter, which commandPredict enforces, not these
// declarations.
core::CommandLine predictOptions(Options& o) {
  core::CommandLine c("beamfit predict");
  c.about(
       "Predicts the TMR table of a run from the kernel library: NAME.tmr (TMR values) and "
       "NAME.unc (their 1 sigma) in the result-file layout, and prints TPR20,10 with its sigma "
       "and each field's depth of maximum. The spectrum is given either by --energy, --z and "
       "--filter or by --spectrum FILE.")
      .option("--energy", "MeV", "electron acceleration energy (0.5 ... 20)",
              o.number(core::kEnergyMinMeV, core::kEnergyMaxMeV))
      .option("--z", "Z", "atomic number of the target", o.number(1, 100))
      .option("--filter", "MM", "filter thickness (0 ... 99.99)",
              o.number(core::kFilterMinMm, core::kFilterMaxMm))
      .option("--material", "M",
              "filter material: Pb (lead, default), Cu, Fe (steel), W, Al; with --filter", o.text())
      .option("--spectrum", "FILE",
              "a spectrum file (S_SPCTL.dat layout) instead of the three above; the material is "
              "the word after the thickness on its line 403 (lead when none)",
              o.text())
      .option("--spectrum-out", "FILE", "also write the spectrum (S_SPCTL.dat layout)", o.text())
      .option("--histories", "N", "history total of the run predicted (default 30000000)",
              o.number(1, 2147483647.0))
      .option("--output", "NAME", "result name", o.text(), true);
  return c;
}

// --measured holds only its first file here, because takeMeasuredFiles removes the others before
// parsing. --tolerance is read in percent and divided by 100 in fitConditions; --depth-min and
// --depth-max both range over 0 ... 300 mm.
core::CommandLine fitOptions(Options& o) {
  core::CommandLine c("beamfit fit");
  c.about(
       "Fits the acceleration energy (0.5 ... 20 MeV) and the filter thickness (0 ... 99.99 mm) "
       "to a reference TMR file (depths in mm, ten fields, at most 30 rows) by weighted least "
       "squares over the rows beyond the build-up region. A given --energy or --filter is held "
       "(not both). With --material auto every filter material is fitted and the best chosen.")
      .option("--reference", "FILE", "the reference TMR file (or --measured)", o.text())
      .option("--measured", "FILE...",
              "instead of --reference: scanner exports (mcc, RFA300 ASCII, w2CAD, CSV); every "
              "photon depth curve in them is fitted (PDD at its SSD, TPR, TMR, any side), each "
              "with a free scale of its own (its normalisation), solved in closed form",
              o.text())
      .option("--z", "Z", "atomic number of the target (held)", o.number(1, 100), true)
      .option("--material", "M",
              "filter material: Pb (lead, default), Cu, Fe (steel), W, Al, or auto (fit each, "
              "choose the best)",
              o.text())
      .option("--energy", "MeV", "hold the acceleration energy (0.5 ... 20)",
              o.number(core::kEnergyMinMeV, core::kEnergyMaxMeV))
      .option("--filter", "MM", "hold the filter thickness (0 ... 99.99)",
              o.number(core::kFilterMinMm, core::kFilterMaxMm))
      .option("--energy-prior", "MEAN:SIGMA",
              "a Gaussian prior on the energy: the nominal energy and its 1 sigma in MeV "
              "(e.g. 18:0.5)",
              o.text())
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
      .option("--spectrum-out", "FILE", "write the fitted spectrum (S_SPCTL.dat layout)", o.text())
      .option("--report", "NAME.html",
              "with --measured: write the agreement report of the fitted beam (one "
              "self-contained HTML file; see beamfit compare)",
              o.text())
      .notes(
          "With --measured each file's curves used and scans skipped are listed with the reason, "
          "and a file without a usable photon depth curve ends the command (status 1, nothing "
          "written). Each measured curve is fitted with a free scale rather than normalised at "
          "its own maximum: normalising at one measured point would put that point's noise and "
          "the steep build-up around it on every point of the curve. The scale is solved in "
          "closed form at every step and costs one degree of freedom per curve.");
  return c;
}

// Declared ahead because kCommands below names it; its definition sits further down, beside
// takeImportFiles, which prepares import's arguments.
core::CommandLine importOptions(Options& o);
// beamfit compare: measured files after --measured (several), the beam, the report.
core::CommandLine compareOptions(Options& o) {
  // As with fit, --measured takes one value in the parser; commandCompare collects the further
  // files with takeMeasuredFiles before parsing.
  core::CommandLine c("beamfit compare");
  c.about(
       "Sets measured depth curves (the PDD, TPR and TMR scans of mcc, RFA300, w2CAD or CSV "
       "exports) beside the model's curves of one beam, each predicted in its own geometry, and "
       "writes an agreement report: per curve the 1D gamma (global, 2 %/2 mm and 1 %/1 mm, "
       "10 % low-dose cut-off), the dose difference at and beyond the depth of maximum against "
       "2 %, the build-up region on its own, and dmax, R50, PDD10 and TPR20,10 of model and "
       "measurement. Each measured curve is scaled to the model by least squares over its points "
       "at and beyond its depth of maximum: a detector's signal has no absolute meaning, and a "
       "single normalisation point would carry its noise into every comparison. The beam is "
       "given by --energy, --z and --filter or by --spectrum FILE.")
      .option("--measured", "FILE...", "the measured files (several may follow the option)",
              o.text(), true)
      .option("--energy", "MeV", "electron acceleration energy (0.5 ... 20)",
              o.number(core::kEnergyMinMeV, core::kEnergyMaxMeV))
      .option("--z", "Z", "atomic number of the target", o.number(1, 100))
      .option("--filter", "MM", "filter thickness (0 ... 99.99)",
              o.number(core::kFilterMinMm, core::kFilterMaxMm))
      .option("--material", "M",
              "filter material: Pb (lead, default), Cu, Fe (steel), W, Al; with --filter", o.text())
      .option("--spectrum", "FILE",
              "a spectrum file (S_SPCTL.dat layout) instead of the three above", o.text())
      .option("--report", "NAME.html", "the report: one self-contained HTML file", o.text(), true)
      .option("--json", "FILE", "also the report's numbers as JSON", o.text());
  return c;
}

using Declarations = core::CommandLine (*)(Options&);
// Maps each subcommand to its declarations; runBeamfit refuses a name missing here, and
// commandHelp and programUsage read it. A new command needs an entry here, its name in
// programUsage's list and a branch in runBeamfit, where any known name other than the four tested
// falls through to commandFit.
const std::map<std::string, Declarations> kCommands = {{"library", libraryOptions},
                                                       {"predict", predictOptions},
                                                       {"fit", fitOptions},
                                                       {"import", importOptions},
                                                       {"compare", compareOptions}};

// The options of `args` (the subcommand's name first) as `declare` declares them.
Options parse(const std::vector<std::string>& args, Declarations declare) {
  Options o;
  // args[0] is the subcommand's name and is skipped, so args must not be empty, which runBeamfit
  // ensures. The CommandLine from declare is a temporary that ends with this statement, before o,
  // which its takers point to, is returned.
  const auto outcome = declare(o).parse({args.begin() + 1, args.end()});
  // Help and usage errors leave as exceptions, so the command functions need no return path for
  // them; runBeamfit catches both.
  if (outcome.action == core::CommandLine::Outcome::Action::help) throw HelpWanted{};
  if (outcome.action == core::CommandLine::Outcome::Action::usageError)
    throw UsageError{outcome.error};
  return o;
}

std::string commandHelp(const std::string& command) {
  // The options read into it are discarded: only the declarations' help text is wanted.
  Options unused;
  return kCommands.at(command)(unused).help();
}

// The program's usage: each subcommand's usage line, indented under the program's own.
std::string programUsage() {
  std::string text =
      "usage: beamfit <command> [options]   (in the folder of water20.dat, ELDAT.dat, Lead.dat)\n";
  for (const char* command : {"library", "predict", "fit", "import", "compare"}) {
    Options unused;
    std::string usage = kCommands.at(command)(unused).usage();
    // 'usage: ' is 7 characters and the new indent 2, so the first line moves 5 columns left.
    usage = "  " + usage.substr(std::string("usage: ").size());
    // Removes 5 characters after each newline, so continuation lines move left by the same 5
    // columns; the search resumes at at + 1, the start of the shortened line.
    for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1))
      usage.erase(at + 1, 5);  // continuation lines stay under the first option
    text += usage + '\n';
  }
  return text + "Run 'beamfit <command> --help' for one command.\n";
}

std::string duration(double s) {
  // Rounds to whole seconds before splitting: 125.4 s gives '2m05s', 59.6 s rounds to 60 and gives
  // '1m00s', 42 s gives '42s'.
  const long t = std::lround(s);
  char b[32];
  if (t >= 60)
    std::snprintf(b, sizeof(b), "%ldm%02lds", t / 60, t % 60);
  else
    std::snprintf(b, sizeof(b), "%lds", t);
  return b;
}

bool writeText(const std::filesystem::path& file, const std::string& text, std::string& error) {
  // replaceFileDurably returns an error when the write fails; the message then names the file and
  // the English description, and the caller prints it.
  if (auto e = core::replaceFileDurably(file, text)) {
    error =
        "cannot write " + file.string() + " (" + core::describe(*e, core::Language::english) + ")";
    return false;
  }
  return true;
}

// The 1 returned is the exit status for a failure, apart from 2 for usage errors and 0 for
// success; every message gets the 'beamfit: ' prefix.
int fail(std::ostream& err, const std::string& message) {
  err << "beamfit: " << message << '\n';
  return 1;
}

// Refuses (as a usage error, exit 2) output names that leave the folder, replace a file the
// programs need or one this command reads, or name one file twice. `outputs` holds (option,
// file name) pairs; `inputs` the files the command reads, as given.
void checkOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  const std::vector<std::string>& given) {
  // Each input is listed as given and, when it names a file directly in the folder, also by its
  // bare name: './ref.txt' normalises to 'ref.txt' with no parent, so both forms are listed and an
  // output called ref.txt is caught; 'data/ref.txt' keeps its parent and is listed only as given.
  std::vector<std::string> inputs;
  for (const std::string& input : given) {
    inputs.push_back(input);
    const std::filesystem::path normal = std::filesystem::path(input).lexically_normal();
    if (normal.parent_path().empty()) inputs.push_back(normal.filename().string());
  }
  // core::checkOutputNames makes the checks; its failure becomes a UsageError, so the command ends
  // with status 2 before anything is read.
  if (auto checked = core::checkOutputNames(outputs, inputs); !checked)
    throw UsageError{core::render(checked.failure(), core::Language::english)};
}

// The (option, file) pairs of a result NAME: NAME.tmr, NAME.unc and the run summary NAME.sum.
std::vector<std::pair<std::string, std::string>> resultOutputs(const std::string& option,
                                                               const std::string& name) {
  // All three names go into one check, so they are tested against each other and against the other
  // outputs, e.g. --output a beside --json a.sum.
  return {{option, name + ".tmr"}, {option, name + ".unc"}, {option, name + ".sum"}};
}

// A null pointer means the caller offers no cancellation, so the command runs to its end.
bool interrupted(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

constexpr const char* kNothingWritten = "interrupted; nothing was written";

std::string fieldName(int f) {
  // Fields are numbered from 1 (the loops run 1 ... kFields); a side of 10 gives '10x10'.
  return std::to_string(core::fieldSides[f]) + "x" + std::to_string(core::fieldSides[f]);
}

// The --material option: none when not given, nullopt for "auto" when `autoAllowed`.
struct MaterialOption {
  // True only for 'auto' or 'all' where the command allows it; material then stays empty, as it
  // does when --material was not given.
  bool automatic = false;
  std::optional<core::Material> material;
  // Falls back to m both when no material was given and in the automatic case, so fitConditions
  // sets the default material for auto, and fitOrChoose later replaces it with the best one.
  core::Material value_or(core::Material m) const { return material.value_or(m); }
};
MaterialOption materialOption(const Options& o, bool autoAllowed) {
  MaterialOption m;
  if (!o.count("--material")) return m;
  const std::string& word = o.at("--material");
  // 'all' is taken as another spelling of 'auto'; where autoAllowed is false either word goes on
  // to materialByName like any other name.
  if (autoAllowed && (word == "auto" || word == "all")) {
    m.automatic = true;
    return m;
  }
  auto named = core::materialByName(word);
  // An unknown name ends the command as a usage error carrying materialByName's English message.
  if (!named) throw UsageError{"--material: " + named.failure().english};
  m.material = named.value();
  return m;
}

// "MEAN:SIGMA" in MeV, the mean within the energy range and the sigma positive.
EnergyPrior energyPrior(const std::string& text) {
  // Splits at the first colon, and both halves must parse completely: '18:0.5' gives mean 18 and
  // sigma 0.5, while '18', '18:', ':0.5' and '18:0.5:1' are all refused with the same message.
  const auto colon = text.find(':');
  const std::string bad = "--energy-prior: '" + text + "' is not MEAN:SIGMA in MeV (e.g. 18:0.5)";
  if (colon == std::string::npos) throw UsageError{bad};
  const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
  char* end = nullptr;
  EnergyPrior p;
  p.mean = std::strtod(a.c_str(), &end);
  if (a.empty() || *end != '\0') throw UsageError{bad};
  p.sigma = std::strtod(b.c_str(), &end);
  if (b.empty() || *end != '\0') throw UsageError{bad};
  // The mean must lie within the acceleration energy range the fit itself uses.
  if (!core::energyInRange(p.mean))
    throw UsageError{"--energy-prior: the mean lies outside 0.5 ... 20 MeV"};
  // Written as a negated test so that a NaN sigma, for which every comparison is false, is refused
  // along with zero, negatives and infinity.
  if (!(p.sigma > 0.0 && std::isfinite(p.sigma)))
    throw UsageError{"--energy-prior: the sigma must be a positive number"};
  return p;
}

std::string materialName(core::Material m) {
  return std::string(core::materialInfo(m).englishName);
}

void printMaterialChoice(std::ostream& out, const MaterialChoice& choice) {
  char b[200];
  // One row per candidate material, in the order of choice.candidates, under this header.
  out << "material  energy [MeV]  filter [mm]  chi2       chi2/dof  TPR20,10  delta chi2\n";
  for (const auto& c : choice.candidates) {
    // A candidate whose fit failed shows its symbol and the failure text instead of numbers and
    // gets no mark.
    if (!c.ok) {
      out << std::string(core::materialInfo(c.material).symbol) << "        no fit: " << c.failure
          << '\n';
      continue;
    }
    // The chosen material is marked 'best'; any other gets 'ruled out' when its ruledOut flag is
    // set and no mark otherwise.
    std::snprintf(b, sizeof(b), "%-9s %12.3f %12.2f %10.2f %9.3f %9.4f %11.2f%s\n",
                  std::string(core::materialInfo(c.material).symbol).c_str(), c.energy, c.filter,
                  c.chi2, c.chi2Reduced, c.tpr, c.deltaChi2,
                  c.material == choice.best ? "  best" : (c.ruledOut ? "  ruled out" : ""));
    out << b;
  }
  // The threshold printed is kMaterialDistinctChi2 times max(1, chi2/dof) of the chosen fit: at
  // chi2/dof 0.8 it is the constant itself, at 2.5 it is 2.5 times the constant, so a poor overall
  // fit widens the chi2 gap needed to rule a material out.
  std::snprintf(b, sizeof(b),
                "best material: %s; %s (a material is ruled out when its chi2 exceeds the best by "
                "more than %g x max(1, chi2/dof) = %.2f)\n",
                materialName(choice.best).c_str(),
                choice.distinguished ? "the data tell the materials apart"
                                     : "the data do not tell all materials apart",
                kMaterialDistinctChi2,
                kMaterialDistinctChi2 * std::max(1.0, choice.fit.chi2Reduced));
  out << b;
}

// The open valley: what the reference does determine, and each parameter's one-sided region.
void printOpenValley(std::ostream& out, const FitResult& fit, const FitOptions& options) {
  // Printed only when fit.openValley.open; a held parameter gets no interval line, and
  // intervalText receives each fitted parameter's region with the fit's own bounds.
  const OpenValley& v = fit.openValley;
  char b[200];
  out << "the 1 sigma region reaches the edge of the range: the depth curves fix the beam's "
         "hardness along the valley, not the point on it\n";
  if (!fit.energyHeld)
    out << "  energy  "
        << intervalText(v.energy, "%.2f", "MeV", options.energyLow, options.energyHigh) << '\n';
  if (!fit.filterHeld)
    out << "  filter  "
        << intervalText(v.filter, "%.1f", "mm", options.filterLow, options.filterHigh) << " of "
        << materialName(fit.material) << '\n';
  std::snprintf(b, sizeof(b), "  TPR20,10 = %.4f +- %.4f, mean photon energy = %.3f +- %.3f MeV\n",
                v.tpr.value, v.tpr.sigma, v.meanEnergy.value, v.meanEnergy.sigma);
  out << b << "  depth of maximum [mm]:";
  // One entry per field, the depth of maximum to whole millimetres and its sigma to a tenth.
  for (int f = 1; f <= kFields; ++f) {
    std::snprintf(b, sizeof(b), " %s %.0f+-%.1f", fieldName(f).c_str(), v.depthOfMaximum[f].value,
                  v.depthOfMaximum[f].sigma);
    out << b;
  }
  out << '\n';
}

// The reference is harder than this material reaches: the highest TPR20,10, and the materials
// that reach the reference's.
void printOutOfReach(std::ostream& out, const FitResult& fit, const KernelLibrary& library,
                     const std::filesystem::path& folder, double Z) {
  // The line names the energy range's top, the filter thickness at which the highest TPR20,10 was
  // found, and the reference's TPR20,10 for contrast.
  char b[300];
  std::snprintf(b, sizeof(b),
                "the measured beam is harder than any spectrum of this model with a %s filter: "
                "its highest TPR20,10 is %.4f (%.1f MeV, %.1f mm), the reference's %.4f\n",
                materialName(fit.material).c_str(), fit.outOfReach.highestTpr, core::kEnergyMaxMeV,
                fit.outOfReach.atFilter, fit.tprReference);
  out << b;
  std::string reaching;
  // Every other material is tried: its filter file is read and tprReach gives the highest TPR20,10
  // it reaches with this library and Z. A material whose filter cannot be read or whose reach
  // fails is left out without a message; a reach equal to the reference's counts.
  for (const auto& m : core::materials()) {
    if (m.id == fit.material) continue;
    auto filter = readFilter(folder, m.id);
    if (!filter) continue;
    auto reach = tprReach(library, filter.value(), Z);
    if (reach && reach->highest >= fit.tprReference)
      reaching += (reaching.empty() ? "" : ", ") + std::string(m.englishName);
  }
  // 'reaches' for one name, 'reach' when a comma shows several: 'A reaches it', 'A, B reach it'.
  out << (reaching.empty()
              ? std::string("  no other filter material reaches it either\n")
              : "  try another filter material (--material auto): " + reaching + " reach" +
                    (reaching.find(',') == std::string::npos ? "es" : "") + " it\n");
}

// "--merge A B C": the fragments after --merge, up to the next option; the arguments for the
// parser keep --merge with the first of them.
std::vector<std::filesystem::path> takeFragments(std::vector<std::string>& args) {
  std::vector<std::filesystem::path> fragments;
  // Looks for the first bare '--merge' only; without one the list is empty. Names are taken until
  // the next argument starting with '--'.
  auto at = std::find(args.begin(), args.end(), "--merge");
  if (at == args.end()) return fragments;
  auto end = at + 1;
  while (end != args.end() && end->rfind("--", 0) != 0) fragments.emplace_back(*end++);
  // With fragments A B C the arguments keep '--merge A' and lose B and C, so the parser sees one
  // value; with a single fragment nothing is removed, and --merge followed directly by another
  // option yields no fragments.
  if (fragments.size() > 1) args.erase(at + 2, end);
  return fragments;
}

// "I/N" with 1 <= I <= N <= 4096.
Shard parseShard(const std::string& text) {
  Shard shard;
  char slash = 0, rest = 0;
  // sscanf must convert exactly three items: '3/8' does, '3/8x' converts a fourth (the trailing
  // character), '3-8' fails the slash test, and 0/8, 9/8 and 1/5000 fail the range tests.
  if (std::sscanf(text.c_str(), "%d%c%d%c", &shard.index, &slash, &shard.count, &rest) != 3 ||
      slash != '/' || shard.count < 1 || shard.count > 4096 || shard.index < 1 ||
      shard.index > shard.count)
    throw UsageError{"option --shard: '" + text + "' is not I/N with 1 <= I <= N <= 4096"};
  return shard;
}

int commandMerge(const std::vector<std::filesystem::path>& fragments, std::ostream& out,
                 std::ostream& err, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  // Relative fragment names are taken in the folder, absolute ones as given.
  for (const auto& f : fragments) files.push_back(f.is_absolute() ? f : folder / f);
  // The fragments merge into the library file of the folder; on failure the message of
  // mergeFragments ends the command with status 1.
  const auto merged = mergeFragments(folder, folder / kLibraryFileName, files);
  if (!merged) return fail(err, merged.failure().english);
  // 'fragment' or 'fragments' by count, then the new library's size; file_size throws on an error,
  // which runBeamfit turns into status 1.
  out << "kernel library " << kLibraryFileName << " merged from " << files.size() << " fragment"
      << (files.size() == 1 ? "" : "s") << " ("
      << std::filesystem::file_size(folder / kLibraryFileName) << " bytes)\n";
  return 0;
}

// A complete library of another plan than the one asked for by --scale: said, and rebuilt only
// with --rebuild. Nothing when the build goes ahead.
std::optional<int> otherScale(const Options& o, const KernelLibrary& library,
                              const LibraryPlan& plan, std::ostream& err) {
  // The same histories and batches mean the existing library already follows the requested scale,
  // so the build goes ahead and reportBuild says it is complete.
  if (library.plan.histories == plan.histories && library.plan.batches == plan.batches)
    return std::nullopt;
  // --rebuild lets a build at another scale go ahead; per the option's help the old library stays
  // until the new one is complete.
  if (o.count("--rebuild")) return std::nullopt;
  char text[200];
  std::snprintf(text, sizeof(text),
                "kernel library %s is complete but was built at scale %.4g, not %.4g; give "
                "--rebuild to build it anew at %.4g",
                kLibraryFileName, planScale(library.plan), planScale(plan), planScale(plan));
  // The optional carries fail's status 1, which commandLibrary returns.
  return fail(err, text);
}

int reportBuild(const BuildReport& built, const Shard& shard, int ranks,
                std::chrono::steady_clock::time_point start, std::ostream& out, std::ostream& err,
                const std::filesystem::path& folder);

int commandLibrary(std::vector<std::string> args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& folder, const std::atomic<bool>* cancel,
                   dravik::ProcessGroup* group) {
  // Fragments are taken before parsing because the parser accepts only one value for --merge.
  const std::vector<std::filesystem::path> fragments = takeFragments(args);
  const Options o = parse(args, libraryOptions);
  const bool check = o.count("--check") > 0;
  // --check and --merge must stand alone; size() counts flags too, so '--check --wait' is refused.
  if (check && o.size() > 1) throw UsageError{"--check takes no other option"};
  if (o.count("--merge") && o.size() > 1) throw UsageError{"--merge takes no other option"};
  if (o.count("--rebuild") && !o.count("--scale")) throw UsageError{"--rebuild needs --scale"};
  // More than one process in the group means the ranks of an MPI job share the work; a null group
  // or a group of one is a single process.
  const bool ranks = group != nullptr && group->size() > 1;
  if (ranks && (o.count("--merge") || o.count("--shard")))
    throw UsageError{"--shard and --merge are for separate processes, not the ranks of a job"};
  // A merge needs neither the thread count nor the existing library.
  if (o.count("--merge")) return commandMerge(fragments, out, err, folder);
  const Shard shard = o.count("--shard") ? parseShard(o.at("--shard")) : Shard{};
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1; --threads
  // replaces the value.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (o.count("--threads")) threads = static_cast<int>(o.number("--threads"));
  const double scale = o.count("--scale") ? o.number("--scale") : 1.0;

  // --check reports loadLibrary's outcome alone: its failure message with status 1, or success
  // with 0.
  auto loaded = loadLibrary(folder);
  if (check) {
    if (!loaded) return fail(err, loaded.failure().english);
    out << "kernel library " << kLibraryFileName << " is complete and current\n";
    return 0;
  }
  const LibraryPlan plan = defaultPlan(scale);
  // Only a whole-library build consults an existing library; a shard build works on its own
  // fragment file. Without --scale a loaded library ends the command with 0; with --scale
  // otherScale compares the plans.
  if (loaded && shard.count == 0) {
    if (!o.count("--scale")) {
      out << "kernel library " << kLibraryFileName
          << " is already complete and current; nothing to build\n";
      return 0;
    }
    if (auto refused = otherScale(o, loaded.value(), plan, err)) return *refused;
  }
  long long histories = 0;
  // Bins are numbered 1 ... kBins; the total printed is the sum of the plan's per-bin histories.
  for (int b = 1; b <= kBins; ++b) histories += plan.histories[b];
  err << "building " << kLibraryFileName << ": " << histories << " histories in " << kBins
      << " bins x " << plan.batches << " batches, " << threads << " thread"
      << (threads == 1 ? "" : "s");
  if (ranks) err << " in each of " << group->size() << " ranks";
  if (shard.count > 0) err << ", shard " << shard.index << " of " << shard.count;
  err << '\n';
  // Only rank and shard builds print the checkpoint note; the checkpoint is the fragment file's or
  // the library's name followed by .partial.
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
  // Starting at -1 makes the first progress call print whatever its second.
  long shown = -1;  // whole second of the last progress line
  options.progress = [&err, &shown](const BuildProgress& p) {
    const long second = static_cast<long>(p.secondsElapsed);
    // Prints at most once per whole elapsed second, but a call with every bin done always prints,
    // so the last line shows the finished count.
    if (second == shown && p.binsDone < p.binsTotal) return;
    shown = second;
    // '\r' rewrites the same console line; the trailing spaces cover characters left by a longer
    // previous line.
    err << "\r  bin " << p.binsDone << " of " << p.binsTotal << ", " << duration(p.secondsElapsed)
        << " elapsed";
    // A negative secondsLeft means no estimate yet, and the line goes without one.
    if (p.secondsLeft >= 0) err << ", about " << duration(p.secondsLeft) << " left";
    err << "    " << std::flush;
  };
  const auto start = std::chrono::steady_clock::now();
  const auto built = buildLibrary(folder, folder / kLibraryFileName, plan, options);
  // Ends the progress line before any message follows.
  err << '\n';
  if (!built) return fail(err, built.failure().english);
  // In an MPI job only rank 0 reports; the other ranks end with 0 once buildLibrary returned
  // without failure.
  if (ranks && group->rank() != 0) return 0;  // rank 0 reports
  // A single process reports itself as one rank, so the gather time is not printed.
  return reportBuild(built.value(), shard, ranks ? group->size() : 1, start, out, err, folder);
}

// What became of a build that did not fail: the console lines and the exit status.
int reportBuild(const BuildReport& built, const Shard& shard, int ranks,
                std::chrono::steady_clock::time_point start, std::ostream& out, std::ostream& err,
                const std::filesystem::path& folder) {
  // A shard's output is its fragment file; otherwise the library itself.
  const std::string file = shard.count > 0 ? fragmentFile(kLibraryFileName, shard).string()
                                           : std::string(kLibraryFileName);
  // The builder's notes come first, each as its own 'beamfit:' line on err.
  for (const std::string& note : built.notes) err << "beamfit: " << note << '\n';
  // An already complete file means nothing ran, so neither timing nor resume lines follow.
  if (built.alreadyComplete) {
    out << (shard.count > 0 ? "fragment " : "kernel library ") << file
        << " is already complete; nothing to build\n";
    return 0;
  }
  if (built.unitsResumed > 0)
    err << "resumed " << built.unitsResumed << " units (" << built.binsResumed
        << " whole bins) from " << file << ".partial\n";
  // A cancelled build ends with status 1 and the resume hint; the message also covers a failed
  // rank, which ends the build the same way.
  if (built.end == BuildEnd::cancelled)
    return fail(err, "interrupted (or a rank of the job failed); the completed units are kept in " +
                         file + ".partial: run the same command again to resume");
  char overhead[160];
  std::snprintf(overhead, sizeof(overhead), "checkpoint writes %.2f s", built.checkpointSeconds);
  err << overhead;
  // The gather time is printed only when more than one rank took part.
  if (ranks > 1) {
    std::snprintf(overhead, sizeof(overhead), ", gathering from %d ranks %.2f s", ranks,
                  built.gatherSeconds);
    err << overhead;
  }
  err << '\n';
  // Measured from commandLibrary's start, just before buildLibrary, so the time includes
  // checkpoints and gathering.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A shard prints its fragment's size and the reminder to merge, and stops there.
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
  // Each count is 0 or 1, so the sum runs 0 ... 3.
  const int parameters =
      static_cast<int>(o.count("--energy") + o.count("--z") + o.count("--filter"));
  // The spectrum comes from exactly one source: with --spectrum none of the three parameters may
  // be given; without it all three must be, so '--energy 6 --z 74' alone counts 2 and is refused.
  if (fromFile && parameters > 0)
    throw UsageError{"give either --spectrum or --energy, --z and --filter, not both"};
  if (!fromFile && parameters < 3)
    throw UsageError{"give --energy, --z and --filter (or --spectrum FILE)"};
  // An empty name is refused as well as a missing one, since the outputs are derived from it.
  if (!o.count("--output") || o.at("--output").empty()) throw UsageError{"--output NAME is needed"};
  auto outputs = resultOutputs("--output", o.at("--output"));
  if (o.count("--spectrum-out")) outputs.emplace_back("--spectrum-out", o.at("--spectrum-out"));
  // The spectrum file is the only input the outputs must not replace.
  checkOutputs(outputs, fromFile ? std::vector<std::string>{o.at("--spectrum")}
                                 : std::vector<std::string>{});
  const double histories = o.count("--histories") ? o.number("--histories") : 30000000.0;
  if (fromFile && o.count("--material"))
    throw UsageError{"--material goes with --filter; a spectrum file names its own material"};
  // false: 'auto' is not a material for a single prediction.
  const core::Material material = materialOption(o, false).value_or(core::kDefaultMaterial);
  // Zeros are placeholders; they are read only from the options when there is no spectrum file,
  // where the check above made all three present.
  double E = 0, Z = 0, t = 0;
  if (!fromFile) {
    E = o.number("--energy");
    Z = o.number("--z");
    t = o.number("--filter");
  }

  auto loaded = loadLibrary(folder);
  if (!loaded) return fail(err, loaded.failure().english);
  // Picks the spectrum's source in one expression; the filter file is read only for the parameter
  // case.
  auto spectrum = [&]() -> core::Result<SpectrumCase> {
    if (fromFile) return spectrumFromFile(folder / o.at("--spectrum"), histories);
    auto filter = readFilter(folder, material);
    if (!filter) return filter.failure();
    return spectrumFromParameters(filter.value(), E, Z, t, histories, material);
  }();
  if (!spectrum) return fail(err, spectrum.failure().english);
  // Each later stage starts only after a fresh look at the cancel flag.
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  if (o.count("--spectrum-out"))
    if (auto e = writeSpectrum(spectrum.value(), folder / o.at("--spectrum-out")); !e)
      return fail(err, e.failure().english);
  // The spectrum's input gives the run weights that predict folds with the library.
  auto predicted = predict(loaded.value(), runWeights(spectrum->input));
  if (!predicted) return fail(err, predicted.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const Prediction& p = predicted.value();
  // writePrediction gets the spectrum input too, beside the predicted table.
  if (auto e = writePrediction(folder, o.at("--output"), p, spectrum->input); !e)
    return fail(err, e.failure().english);
  char line[160];
  std::snprintf(line, sizeof(line), "spectrum: %.4g MeV, Z %g, %.2f mm of %s\n", spectrum->energy,
                spectrum->Z, spectrum->filter,
                std::string(core::materialInfo(spectrum->material).englishName).c_str());
  out << line;
  std::snprintf(line, sizeof(line), "TPR20,10 = %.4f +- %.4f\n", p.tpr, p.tprSigma);
  out << line << "depth of maximum [mm]:";
  // Each field's depth of maximum in stream default formatting, after the field's name.
  for (int f = 1; f <= kFields; ++f) out << ' ' << fieldName(f) << ' ' << p.depthOfMaximum[f];
  out << "\nwritten " << o.at("--output") << ".tmr and " << o.at("--output") << ".unc";
  if (o.count("--spectrum-out")) out << ", " << o.at("--spectrum-out");
  out << '\n';
  return 0;
}

// The fit's conditions from its options; usage errors for the wrong combinations and for output
// names that are not allowed.
FitOptions fitConditions(const Options& o, const MaterialOption& material) {
  // Exactly one source of reference data is required: --reference or --measured.
  if (!o.count("--reference") && !o.count("--measured"))
    throw UsageError{"--reference FILE is needed (or --measured FILE...)"};
  if (o.count("--reference") && o.count("--measured"))
    throw UsageError{"give --reference or --measured, not both"};
  // The target's Z is held in every fit, so it must be given.
  if (!o.count("--z")) throw UsageError{"--z Z is needed"};
  FitOptions options;
  options.Z = o.number("--z");
  // Holding both parameters would leave nothing to fit; holding one of them is allowed.
  if (o.count("--energy") && o.count("--filter"))
    throw UsageError{"--energy and --filter cannot both be held: nothing would be fitted"};
  if (o.count("--energy")) options.fixedEnergy = o.number("--energy");
  if (o.count("--filter")) options.fixedFilter = o.number("--filter");
  if (o.count("--depth-min")) options.depthMin = o.number("--depth-min");
  if (o.count("--depth-max")) options.depthMax = o.number("--depth-max");
  // Percent to a fraction: 0.5 becomes 0.005.
  if (o.count("--tolerance")) options.tolerance = o.number("--tolerance") / 100.0;
  if (o.count("--energy-prior")) {
    // A prior acts on a fitted energy, so it is refused when the energy is held.
    if (o.count("--energy"))
      throw UsageError{"--energy-prior goes with a fitted energy, not with a held --energy"};
    // energyPrior throws a UsageError for a badly formed text or a value outside its limits.
    options.energyPrior = energyPrior(o.at("--energy-prior"));
  }
  // The default material stands for both 'not given' and 'auto'; in auto mode fitOrChoose replaces
  // it with the best.
  options.material = material.value_or(core::kDefaultMaterial);
  return options;
}

// The fit's result name (default "fit"), its outputs checked.
std::string fitOutputName(const Options& o) {
  // The default name 'fit' gives fit.tmr, fit.unc and fit.sum.
  const std::string name = o.count("--output") ? o.at("--output") : "fit";
  if (name.empty()) throw UsageError{"--output needs a name"};
  auto outputs = resultOutputs("--output", name);
  for (const char* k : {"--spectrum-out", "--json", "--plot"})
    if (o.count(k)) outputs.emplace_back(k, o.at(k));
  // Only called on the --reference path: commandFit reaches it after the --measured branch has
  // been taken away and after fitConditions made --reference present, so at() finds it.
  checkOutputs(outputs, {o.at("--reference")});
  return name;
}

// The filter coefficients of every material the fit needs (the others left empty).
core::Result<std::vector<core::LeadCoefficients>> fitFilters(const std::filesystem::path& folder,
                                                             const MaterialOption& material,
                                                             core::Material chosen) {
  std::vector<core::LeadCoefficients> filters;
  // One entry per material in core::materials() order; callers index this vector by the Material's
  // integer value, so that order must match. Without auto, the other materials get default
  // coefficients and their files are not read, so only the chosen material's file must exist.
  for (const auto& m : core::materials()) {
    if (!material.automatic && m.id != chosen) {
      filters.emplace_back();
      continue;
    }
    auto filter = readFilter(folder, m.id);
    // The first needed filter that cannot be read ends the list with its failure.
    if (!filter) return filter.failure();
    filters.push_back(filter.value());
  }
  return filters;
}

// The fit of one material, or of each with the best chosen (`choice` then set).
core::Result<FitResult> fitOrChoose(const KernelLibrary& library,
                                    const std::vector<core::LeadCoefficients>& filters,
                                    const Reference& reference, FitOptions& options, bool automatic,
                                    std::optional<MaterialChoice>& choice) {
  // A single material: its own coefficients, taken by options.material.
  if (!automatic)
    return fitReference(library, filters[static_cast<std::size_t>(options.material)], reference,
                        options);
  // In auto mode options.material becomes the best, so the caller's later
  // filters[options.material] picks the coefficients of the chosen material.
  auto chosen = chooseMaterial(library, filters, reference, options);
  if (!chosen) return chosen.failure();
  choice = chosen.take();
  options.material = choice->best;
  return choice->fit;
}

// What every fit writes: the fitted prediction NAME.tmr/.unc/.sum with the fitted spectrum as a
// run would read it in the header, and the spectrum, `json` and `plot` when --spectrum-out,
// --json and --plot ask for them.
core::Status writeFittedFiles(const Options& o, const std::filesystem::path& folder,
                              const std::string& name, const FitResult& fit,
                              const core::LeadCoefficients& filter, const FitOptions& options,
                              const std::string& json, const std::string& plot) {
  // Rebuilds the spectrum from the fitted energy and filter with 30000000 histories, the same as
  // predict's default, for the prediction header and for --spectrum-out.
  auto spectrum = spectrumFromParameters(filter, fit.energy, options.Z, fit.filter, 30000000.0,
                                         options.material);
  if (!spectrum) return spectrum.failure();
  // Writes go in order: the prediction, the spectrum, then the JSON and the plot; the first
  // failure stops the rest.
  if (auto e = writePrediction(folder, name, fit.prediction, spectrum->input); !e) return e;
  if (o.count("--spectrum-out"))
    if (auto e = writeSpectrum(spectrum.value(), folder / o.at("--spectrum-out")); !e) return e;
  std::string error;
  // The pairs hold references to json and plot; text for an option not given is not written. A
  // write failure carries the English message and a Japanese one saying the file cannot be
  // written.
  for (const auto& [option, text] : {std::pair<const char*, const std::string&>{"--json", json},
                                     std::pair<const char*, const std::string&>{"--plot", plot}})
    if (o.count(option) && !writeText(folder / o.at(option), text, error))
      return tuning::failure(core::FailureKind::output, error, "書き込めません: " + error);
  return {};
}

// The result NAME.tmr/.unc/.sum, and the spectrum, JSON and SVG when asked for.
core::Status writeFitOutputs(const Options& o, const std::filesystem::path& folder,
                             const std::string& name, const FitResult& fit,
                             const Reference& reference, const FitOptions& options,
                             const core::LeadCoefficients& filter, double seconds) {
  // The JSON and SVG texts are built only for options given; an empty text stands for the others.
  return writeFittedFiles(o, folder, name, fit, filter, options,
                          o.count("--json") ? fitJson(fit, reference, options, seconds) : "",
                          o.count("--plot") ? fitSvg(fit, reference) : "");
}

// The fitted parameters, their region and the agreement per field, on the console.
void printFit(std::ostream& out, const FitResult& fit, const FitOptions& options) {
  char b[256];
  // The prior line appears only when a prior took part in the chi-square.
  if (fit.energyPrior) {
    std::snprintf(b, sizeof(b), "energy prior %.3f +- %.3f MeV (in the chi-square)\n",
                  fit.energyPrior->mean, fit.energyPrior->sigma);
    out << b;
  }
  // A held energy shows no sigma; a fitted one is flagged when it lies on the edge of the range.
  if (fit.energyHeld)
    std::snprintf(b, sizeof(b), "energy   = %.3f MeV (held)\n", fit.energy);
  else
    std::snprintf(b, sizeof(b), "energy   = %.3f +- %.3f MeV%s\n", fit.energy, fit.energySigma,
                  fit.energyAtBound ? " (at the edge of 0.5 ... 20 MeV)" : "");
  out << b;
  const std::string of = " of " + materialName(fit.material);
  if (fit.filterHeld)
    std::snprintf(b, sizeof(b), "filter   = %.2f mm%s (held)\n", fit.filter, of.c_str());
  else
    std::snprintf(b, sizeof(b), "filter   = %.2f +- %.2f mm%s%s\n", fit.filter, fit.filterSigma,
                  of.c_str(), fit.filterAtBound ? " (at the edge of 0 ... 99.99 mm)" : "");
  out << b;
  // The correlation exists only when both parameters were fitted.
  if (!fit.energyHeld && !fit.filterHeld) {
    std::snprintf(b, sizeof(b), "correlation of energy and filter = %.3f\n", fit.correlation);
    out << b;
  }
  // When covarianceScaled is set, the line notes that the reduced chi-square widened the region.
  std::snprintf(b, sizeof(b), "reduced chi2 = %.3f (%d degrees of freedom)%s\n", fit.chi2Reduced,
                fit.degreesOfFreedom, fit.covarianceScaled ? "; the region is widened by it" : "");
  out << b;
  // A reference TPR20,10 of zero or less is treated as absent, and only the prediction is printed.
  if (fit.tprReference > 0.0)
    std::snprintf(b, sizeof(b), "TPR20,10 predicted %.4f +- %.4f, reference %.4f\n",
                  fit.prediction.tpr, fit.prediction.tprSigma, fit.tprReference);
  else
    std::snprintf(b, sizeof(b), "TPR20,10 predicted %.4f +- %.4f\n", fit.prediction.tpr,
                  fit.prediction.tprSigma);
  out << b;
  // A region open to the range's edge gets the extra lines of printOpenValley.
  if (fit.openValley.open) printOpenValley(out, fit, options);
}

void printFieldDeviations(std::ostream& out, const FitResult& fit) {
  char b[128];
  out << "field     points  rms [%]  max [%]\n";
  // Per field the points used and the rms and largest deviation in percent.
  for (int f = 1; f <= kFields; ++f) {
    std::snprintf(b, sizeof(b), "%-9s %6d %8.3f %8.3f\n", fieldName(f).c_str(),
                  fit.fields[f].points, fit.fields[f].rmsPercent, fit.fields[f].maxPercent);
    out << b;
  }
}

// The agreement report of a measured fit (--report): the fitted beam beside every curve of the
// measured files, each scaled by the fit's own scale for it (the fit's scale multiplies the
// model, the report's the measurement: its inverse); a curve the fit did not use gets the
// least-squares scale of beamfit compare.
core::Status writeMeasuredReport(const Options& o, const std::filesystem::path& folder,
                                 const std::vector<std::string>& files, const FitResult& fit,
                                 const CurveSelection& selection, const FitOptions& options,
                                 const KernelLibrary& library,
                                 const core::LeadCoefficients& filter) {
  // The files are read again with readMeasuredFile, the reader the report needs; any failure stops
  // the report.
  std::vector<MeasuredFile> measured;
  for (const std::string& name : files) {
    auto file = readMeasuredFile(folder / name, name);
    if (!file) return file.failure();
    measured.push_back(file.take());
  }
  // The fitted spectrum's bin weights, as compare would compute them from these parameters.
  auto weights = spectrumWeights(filter, fit.energy, options.Z, fit.filter);
  if (!weights) return weights.failure();
  // Matches a report curve to a fitted one by source file name and scan number; sourceFile was set
  // to the name as given in readMeasured, so the names here must be the same strings. The fit's
  // scale multiplies the model and the report's the measurement, hence 1/scale: 0.98 gives 1.0204.
  // No match or a non-positive scale gives nullopt.
  const auto scaleOf = [&](const core::scans::DepthCurve& c) -> std::optional<double> {
    // k stays within both vectors, selection.curves and fit.scales, which share the index.
    for (std::size_t k = 0; k < selection.curves.size() && k < fit.scales.size(); ++k) {
      const auto& used = selection.curves[k].scan;
      if (used.sourceFile == c.sourceFile && used.scan == c.scan && fit.scales[k] > 0.0)
        return 1.0 / fit.scales[k];
    }
    return std::nullopt;
  };
  const std::string material = materialName(fit.material);
  // Held parameters and fixed values get kNoValue for their sigma, and each row says whether its
  // value was held, fitted or predicted.
  std::vector<BeamParameter> beam = {
      {"energy", fit.energy, fit.energyHeld ? kNoValue : fit.energySigma, "MeV", 3,
       fit.energyHeld ? "held" : "fitted"},
      {"filter (" + material + ")", fit.filter, fit.filterHeld ? kNoValue : fit.filterSigma, "mm",
       2, fit.filterHeld ? "held" : "fitted"},
      {"target Z", options.Z, kNoValue, "", 0, "held"},
      {"TPR20,10 of the model's TMR table", fit.prediction.tpr, fit.prediction.tprSigma, "",
       kTprDecimals, "predicted"},
      {"reduced chi-square", fit.chi2Reduced, kNoValue, "", 3,
       std::to_string(fit.degreesOfFreedom) + " degrees of freedom"}};
  // The command shown in the report lists --measured and its files only.
  std::string command = "beamfit fit --measured";
  for (const std::string& f : files) command += " " + f;
  auto report =
      fittedBeamReport(library, folder / kLibraryFileName, weights.value(), std::move(beam),
                       "Schiff thin-target spectrum through the filter, fitted",
                       std::move(measured), scaleOf, command);
  if (!report) return report.failure();
  // nullopt: this report gets no JSON file of its own.
  return writeReport(report.value(), folder, o.at("--report"), std::nullopt);
}

int commandFitMeasured(const Options& o, const std::vector<std::string>& files, std::ostream& out,
                       std::ostream& err, const std::filesystem::path& folder,
                       const std::atomic<bool>* cancel);
std::vector<std::string> takeMeasuredFiles(std::vector<std::string>& args);

int commandFit(const std::vector<std::string>& given, std::ostream& out, std::ostream& err,
               const std::filesystem::path& folder, const std::atomic<bool>* cancel) {
  // A copy, since takeMeasuredFiles removes the extra file names from it.
  std::vector<std::string> args = given;
  const std::vector<std::string> files = takeMeasuredFiles(args);
  const Options o = parse(args, fitOptions);
  // The measured branch makes its own output checks and reads its own files.
  if (o.count("--measured")) return commandFitMeasured(o, files, out, err, folder, cancel);
  // The report compares measured curves, so it is refused with --reference.
  if (o.count("--report"))
    throw UsageError{"--report: the agreement report is written for measured curves (--measured)"};
  const MaterialOption material = materialOption(o, true);
  FitOptions options = fitConditions(o, material);
  const std::string name = fitOutputName(o);
  options.cancel = cancel;

  const auto start = std::chrono::steady_clock::now();
  auto reference = readReference(folder / o.at("--reference"));
  if (!reference) return fail(err, reference.failure().english);
  for (const core::Failure& warning : reference->warnings)
    err << "beamfit: warning: the reference file " << core::render(warning, core::Language::english)
        << '\n';
  auto loaded = loadLibrary(folder);
  if (!loaded) return fail(err, loaded.failure().english);
  // A --tolerance of 0 becomes 1e-9, so the fit works with a positive tolerance.
  if (options.tolerance == 0.0) options.tolerance = 1e-9;
  auto filters = fitFilters(folder, material, options.material);
  if (!filters) return fail(err, filters.failure().english);
  std::optional<MaterialChoice> choice;
  auto fitted = fitOrChoose(loaded.value(), filters.value(), reference.value(), options,
                            material.automatic, choice);
  // A cancelled fit is reported as 'nothing was written', other failures with their own text.
  if (!fitted && fitted.failure().kind == core::FailureKind::cancelled)
    return fail(err, kNothingWritten);
  if (!fitted) return fail(err, fitted.failure().english);
  // A cancel that arrives after the fit still stops before any write.
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const FitResult& fit = fitted.value();
  // Timed up to the fit's end, before writing; the time goes into the JSON summary and the header
  // line.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (auto e =
          writeFitOutputs(o, folder, name, fit, reference.value(), options,
                          filters.value()[static_cast<std::size_t>(options.material)], seconds);
      !e)
    return fail(err, e.failure().english);

  char b[256];
  std::snprintf(b, sizeof(b), "fit of %s, target Z %g: %zu points, %d evaluations, %.2f s\n",
                o.at("--reference").c_str(), options.Z, fit.points.size(), fit.evaluations,
                seconds);
  out << b;
  // The material table appears only in auto mode, where choice was filled.
  if (choice) printMaterialChoice(out, *choice);
  printFit(out, fit, options);
  if (fit.outOfReach.beyond) printOutOfReach(out, fit, loaded.value(), folder, options.Z);
  printFieldDeviations(out, fit);
  out << "written " << name << ".tmr, " << name << ".unc and " << name << ".sum";
  for (const char* k : {"--spectrum-out", "--json", "--plot"})
    if (o.count(k)) out << ", " << o.at(k);
  out << '\n';
  return 0;
}

// ---------------------------------------------------------------- measured curves

// "--measured A B C": the files after --measured, up to the next option; the arguments for the
// parser keep --measured with the first of them.
std::vector<std::string> takeMeasuredFiles(std::vector<std::string>& args) {
  std::vector<std::string> files;
  auto at = std::find(args.begin(), args.end(), "--measured");
  // Without a bare --measured, each '--measured=A' argument gives one file (11 is the length of
  // '--measured=') and args stay unchanged.
  if (at == args.end()) {
    for (const std::string& a : args)
      if (a.rfind("--measured=", 0) == 0) files.push_back(a.substr(11));
    return files;
  }
  auto end = at + 1;
  while (end != args.end() && end->rfind("--", 0) != 0) files.push_back(*end++);
  // With files A B C the arguments keep '--measured A' and lose B and C, so the parser sees one
  // value; a single file leaves args as they are.
  if (files.size() > 1) args.erase(at + 2, end);
  return files;
}

// The bare arguments of `import` (its files); the options and their values stay in `args`.
std::vector<std::string> takeImportFiles(std::vector<std::string>& args) {
  // The subcommand's name stays first in kept, as parse expects.
  std::vector<std::string> files, kept = {args.front()};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An argument not starting with '-' is a file: for 'import a.mcc --z 74 b.csv' the files are
    // a.mcc and b.csv, and the parser gets 'import --z 74'.
    if (a.rfind("-", 0) != 0) {
      files.push_back(a);
      continue;
    }
    kept.push_back(a);
    // Each import option takes a value, so the next argument stays with the option unless the
    // option is help or carries its value after '='; this keeps a value such as 74 from being
    // taken for a file.
    const bool alone = a == "--help" || a == "-h" || a.find('=') != std::string::npos;
    if (!alone && i + 1 < args.size()) kept.push_back(args[++i]);
  }
  args = kept;
  return files;
}

core::CommandLine importOptions(Options& o) {
  // FILE... in the name makes the usage line show the bare files that takeImportFiles collects.
  core::CommandLine c("beamfit import FILE...");
  c.about(
       "Converts measured depth curves (scanner exports: mcc, RFA300 ASCII, w2CAD, CSV; given as "
       "FILE...) to a reference TMR file for the results window: the ten sides 4 ... 35 cm at 30 "
       "depths from 0 to 300 mm. The spectrum is first fitted to the curves (as 'beamfit fit "
       "--measured'); PDDs become TMRs by the phantom-scatter factors of the model at that "
       "spectrum, or of a table given with --sp. A side that was not measured is interpolated "
       "between the measured sides around it, never extrapolated: a side outside them takes the "
       "model's TMR. The caption line and the console say which columns are measured, "
       "interpolated or from the model.")
      .option("--output", "NAME.std", "the reference file to write (a new file)", o.text(), true)
      .option("--z", "Z", "atomic number of the target (held)", o.number(1, 100), true)
      .option("--material", "M",
              "filter material: Pb (lead, default), Cu, Fe (steel), W, Al, or auto", o.text())
      .option("--energy", "MeV", "hold the acceleration energy (0.5 ... 20)",
              o.number(core::kEnergyMinMeV, core::kEnergyMaxMeV))
      .option("--filter", "MM", "hold the filter thickness (0 ... 99.99)",
              o.number(core::kFilterMinMm, core::kFilterMaxMm))
      .option("--energy-prior", "MEAN:SIGMA", "a Gaussian prior on the energy [MeV]", o.text())
      .option("--depth-min", "MM", "fit the points at or below this depth", o.number(0.0, 300.0))
      .option("--depth-max", "MM", "fit no point deeper than this (default 295)",
              o.number(0.0, 300.0))
      .option("--tolerance", "PERCENT", "measurement tolerance in the weights (default 0.5)",
              o.number(0.0, 100.0))
      .option("--sp", "FILE",
              "phantom-scatter factors: rows \"side_cm, Sp\" (default: the model's at the fitted "
              "spectrum)",
              o.text())
      .option("--json", "FILE", "write the fit's JSON summary", o.text());
  return c;
}

// Each file's curves used and scans skipped, with the reasons and the reader's notes.
void printSelection(std::ostream& out, const CurveSelection& selection) {
  // Per file, the used count and the skipped count, the rest of its verdicts.
  for (const FileSelection& f : selection.files) {
    const int used = f.used();
    const int skipped = static_cast<int>(f.verdicts.size()) - used;
    out << f.file << " (" << f.format << "): " << used << " curve" << (used == 1 ? "" : "s")
        << " used, " << skipped << " skipped\n";
    for (const CurveVerdict& v : f.verdicts) {
      out << "  scan " << v.scan << " (line " << v.line << "): ";
      // A used curve shows what it is and its point count; a skipped one shows its reason, with a
      // description when one exists.
      if (v.used)
        out << "used, " << v.description << ", " << v.points << " points\n";
      else
        out << "skipped" << (v.description.empty() ? "" : ", " + v.description) << ": " << v.english
            << '\n';
    }
    for (const auto& note : f.notes)
      out << "  note" << (note.scan ? " on scan " + std::to_string(note.scan) : std::string())
          << ": " << note.english << '\n';
  }
}

// The files read and their curves selected; a failure (exit 1) when a file cannot be read or
// holds no usable photon depth curve. Nothing is written either way.
std::optional<CurveSelection> readMeasured(const std::vector<std::string>& files,
                                           const std::filesystem::path& folder,
                                           const FitOptions& options, std::ostream& out,
                                           std::ostream& err, int& status) {
  // The files are read in the order given; the first unreadable one stops everything with status
  // 1.
  std::vector<core::scans::ScanFile> read;
  for (const std::string& file : files) {
    auto scans = core::scans::readScans(folder / file);
    if (!scans) {
      status = fail(
          err, core::render(scans.failure(), core::Language::english) + "; nothing was written");
      return std::nullopt;
    }
    read.push_back(scans.take());
    // Each curve is tagged with the file name as given; the listing and the report's scale
    // matching rely on it.
    for (auto& c : read.back().curves) c.sourceFile = file;
  }
  // selectCurves applies the fit options to decide which curves are used.
  CurveSelection selection = selectCurves(read, files, options);
  printSelection(out, selection);
  // One file with no usable curve stops the command, even when the other files have some.
  for (const FileSelection& f : selection.files)
    if (f.used() == 0) {
      status = fail(err, f.file +
                             " holds no usable photon depth curve (PDD, TPR or TMR); nothing "
                             "was written");
      return std::nullopt;
    }
  return selection;
}

// The fit of one material, or of each with the best chosen.
core::Result<FitResult> fitMeasuredOrChoose(const KernelLibrary& library,
                                            const std::vector<core::LeadCoefficients>& filters,
                                            const std::vector<MeasuredCurve>& curves,
                                            FitOptions& options, bool automatic,
                                            std::optional<MaterialChoice>& choice) {
  // A single material fits the measured curves with its own coefficients.
  if (!automatic)
    return fitMeasuredCurves(library, filters[static_cast<std::size_t>(options.material)], curves,
                             options);
  // In auto mode every material is fitted, and options.material becomes the best so the caller
  // picks its coefficients.
  auto chosen = chooseMaterialMeasured(library, filters, curves, options);
  if (!chosen) return chosen.failure();
  choice = chosen.take();
  options.material = choice->best;
  return choice->fit;
}

// What fit --measured and import share: the curves of the files, the library, each material's
// filter coefficients, the fit (and every material's, with the automatic choice).
struct MeasuredRun {
  // The curves used, in the order the fit's scales follow.
  CurveSelection selection;
  KernelLibrary library;
  std::vector<core::LeadCoefficients> filters;
  std::optional<MaterialChoice> choice;
  FitResult fit;
  // Valid once the fit has run, since options.material then names the fitted or chosen material.
  const core::LeadCoefficients& filter(const FitOptions& options) const {
    return filters[static_cast<std::size_t>(options.material)];
  }
};

// Reads the files (listing each one's curves used and skipped), loads the library and fits; on a
// failure its message is written and `status` is the status to end with.
std::optional<MeasuredRun> runMeasured(const std::vector<std::string>& files,
                                       const std::filesystem::path& folder, FitOptions& options,
                                       const MaterialOption& material, std::ostream& out,
                                       std::ostream& err, int& status) {
  // The status to end with on any failure; readMeasured sets it itself, the others through failed.
  status = 1;
  const auto failed = [&](const std::string& message) -> std::optional<MeasuredRun> {
    status = fail(err, message);
    return std::nullopt;
  };
  auto selection = readMeasured(files, folder, options, out, err, status);
  if (!selection) return std::nullopt;
  auto loaded = loadLibrary(folder);
  if (!loaded) return failed(loaded.failure().english);
  auto filters = fitFilters(folder, material, options.material);
  if (!filters) return failed(filters.failure().english);
  // The selection is copied into the run, the library and filters taken out of their results;
  // choice and fit are filled by the fit below.
  MeasuredRun run{selection.value(), loaded.take(), filters.take(), std::nullopt, {}};
  auto fitted = fitMeasuredOrChoose(run.library, run.filters, run.selection.curves, options,
                                    material.automatic, run.choice);
  if (!fitted)
    return failed(fitted.failure().kind == core::FailureKind::cancelled ? kNothingWritten
                                                                        : fitted.failure().english);
  run.fit = fitted.take();
  return run;
}

void printCurveDeviations(std::ostream& out, const FitResult& fit,
                          const CurveSelection& selection) {
  char b[256];
  out << "curve                                  file:scan          points  scale       rms [%]  "
         "max [%]\n";
  // Deviations are indexed like selection.curves, one per curve.
  const auto deviations = curveDeviations(fit, selection.curves.size());
  for (std::size_t c = 0; c < selection.curves.size(); ++c) {
    const auto& scan = selection.curves[c].scan;
    const auto& d = deviations[c];
    // 'file:scan' locates each curve in its input.
    const std::string where = scan.sourceFile + ":" + std::to_string(scan.scan);
    std::snprintf(b, sizeof(b), "%-38s %-18s %6d  %-10.5g %8.3f %8.3f\n",
                  curveDescription(scan).c_str(), where.c_str(), d.points, d.scale, d.rmsPercent,
                  d.maxPercent);
    out << b;
  }
}

// The fit's outputs: the fitted prediction NAME.tmr/.unc/.sum, and the spectrum, JSON and SVG
// when asked for.
core::Status writeMeasuredOutputs(const Options& o, const std::filesystem::path& folder,
                                  const std::string& name, const FitResult& fit,
                                  const CurveSelection& selection, const FitOptions& options,
                                  const KernelLibrary& library,
                                  const core::LeadCoefficients& filter, double seconds) {
  std::string plot;
  if (o.count("--plot")) {
    // The plot needs the model's curves beside the measured ones, so the comparison runs only for
    // --plot; its failure stops before any file is written.
    auto compared = compareCurves(library, filter, fit, selection.curves, options);
    if (!compared) return compared.failure();
    plot = measuredFitSvg(fit, selection.curves, compared.value());
  }
  return writeFittedFiles(
      o, folder, name, fit, filter, options,
      o.count("--json") ? measuredFitJson(fit, selection, options, seconds) : "", plot);
}

int commandFitMeasured(const Options& o, const std::vector<std::string>& files, std::ostream& out,
                       std::ostream& err, const std::filesystem::path& folder,
                       const std::atomic<bool>* cancel) {
  const MaterialOption material = materialOption(o, true);
  FitOptions options = fitConditions(o, material);
  // The same default name and checks as fitOutputName, but against the measured files, with
  // --report among the outputs.
  const std::string name = o.count("--output") ? o.at("--output") : "fit";
  if (name.empty()) throw UsageError{"--output needs a name"};
  auto outputs = resultOutputs("--output", name);
  for (const char* k : {"--spectrum-out", "--json", "--plot", "--report"})
    if (o.count(k)) outputs.emplace_back(k, o.at(k));
  checkOutputs(outputs, files);
  options.cancel = cancel;
  // A --tolerance of 0 becomes 1e-9, as in commandFit.
  if (options.tolerance == 0.0) options.tolerance = 1e-9;

  const auto start = std::chrono::steady_clock::now();
  int status = 1;
  auto run = runMeasured(files, folder, options, material, out, err, status);
  if (!run) return status;
  // A cancel after the fit stops before any write.
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const FitResult& fit = run->fit;
  const CurveSelection* selection = &run->selection;
  const auto& choice = run->choice;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The report is written only after the fitted files were written without failure.
  if (auto e = writeMeasuredOutputs(o, folder, name, fit, *selection, options, run->library,
                                    run->filter(options), seconds);
      !e)
    return fail(err, e.failure().english);
  if (o.count("--report"))
    if (auto e = writeMeasuredReport(o, folder, files, fit, *selection, options, run->library,
                                     run->filter(options));
        !e)
      return fail(err, e.failure().english);

  char b[256];
  // The header counts the curves fitted rather than naming a reference file.
  std::snprintf(b, sizeof(b),
                "fit of %zu measured curves, target Z %g: %zu points, %d evaluations, %.2f s\n",
                selection->curves.size(), options.Z, fit.points.size(), fit.evaluations, seconds);
  out << b;
  if (choice) printMaterialChoice(out, *choice);
  printFit(out, fit, options);
  if (fit.outOfReach.beyond) printOutOfReach(out, fit, run->library, folder, options.Z);
  // Per-curve deviations take the place of fit's per-field table.
  printCurveDeviations(out, fit, *selection);
  out << "written " << name << ".tmr, " << name << ".unc and " << name << ".sum";
  for (const char* k : {"--spectrum-out", "--json", "--plot"})
    if (o.count(k)) out << ", " << o.at(k);
  out << '\n';
  return 0;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  // Characters are cast to unsigned char because std::tolower requires a value representable as
  // unsigned char (or EOF).
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The reference file NAME.std of import: a new file of the folder, not one the command reads.
void checkStdOutput(const std::string& name, const std::vector<std::string>& files,
                    const std::filesystem::path& folder) {
  const std::string ending = ".std";
  // The name must be longer than '.std' and end in it in any case: 'ref.STD' passes, '.std' and
  // 'ref.txt' do not.
  if (name.size() <= ending.size() ||
      !sameIgnoringCase(name.substr(name.size() - ending.size()), ending))
    throw UsageError{"--output: '" + name + "' does not end in .std"};
  // The name's form as any output's (no folder, no control byte, not a file the programs need).
  checkOutputs({{"--output", name.substr(0, name.size() - ending.size()) + ".txt"}}, files);
  // Compared with each input's bare file name, ignoring case, so reading 'data/Ref.std' refuses
  // the output 'ref.std'.
  for (const std::string& f : files)
    if (sameIgnoringCase(std::filesystem::path(f).filename().string(), name))
      throw UsageError{"--output: '" + name + "' is a file this command reads"};
  std::error_code ec;
  // symlink_status does not follow links, so a link, even a dangling one, counts as existing; the
  // error_code form puts problems in ec instead of throwing.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec)))
    throw UsageError{"--output: " + name +
                     " exists; a reference file is never replaced (remove it or choose another "
                     "name)"};
}

int commandImport(const std::vector<std::string>& given, std::ostream& out, std::ostream& err,
                  const std::filesystem::path& folder, const std::atomic<bool>* cancel) {
  std::vector<std::string> args = given;
  // Files are taken before parsing, because the parser would refuse bare arguments.
  const std::vector<std::string> files = takeImportFiles(args);
  const Options o = parse(args, importOptions);
  // Checked after parsing, so '--help' works without files.
  if (files.empty()) throw UsageError{"give the measured files (FILE...)"};
  if (!o.count("--output")) throw UsageError{"--output NAME.std is needed"};
  if (!o.count("--z")) throw UsageError{"--z Z is needed"};
  const MaterialOption material = materialOption(o, true);
  // The same conditions as fitConditions builds, set here because fitConditions requires
  // --reference or --measured, which import does not have.
  FitOptions options;
  options.Z = o.number("--z");
  if (o.count("--energy") && o.count("--filter"))
    throw UsageError{"--energy and --filter cannot both be held: nothing would be fitted"};
  if (o.count("--energy")) options.fixedEnergy = o.number("--energy");
  if (o.count("--filter")) options.fixedFilter = o.number("--filter");
  if (o.count("--depth-min")) options.depthMin = o.number("--depth-min");
  if (o.count("--depth-max")) options.depthMax = o.number("--depth-max");
  if (o.count("--tolerance")) options.tolerance = o.number("--tolerance") / 100.0;
  // A --tolerance of 0 becomes 1e-9, as in the fit commands.
  if (options.tolerance == 0.0) options.tolerance = 1e-9;
  if (o.count("--energy-prior")) {
    if (o.count("--energy"))
      throw UsageError{"--energy-prior goes with a fitted energy, not with a held --energy"};
    options.energyPrior = energyPrior(o.at("--energy-prior"));
  }
  options.material = material.value_or(core::kDefaultMaterial);
  options.cancel = cancel;
  const std::string name = o.at("--output");
  std::vector<std::string> inputs = files;
  // The --sp file is an input too, so no output may replace it.
  if (o.count("--sp")) inputs.push_back(o.at("--sp"));
  checkStdOutput(name, inputs, folder);
  // The .std name has its own checks; --json takes the common ones.
  if (o.count("--json")) checkOutputs({{"--json", o.at("--json")}}, inputs);

  const auto start = std::chrono::steady_clock::now();
  std::optional<ScatterTable> scatter;
  // The scatter table is read before the fit, so a bad table stops the command early.
  if (o.count("--sp")) {
    auto table = readScatterTable(folder / o.at("--sp"));
    if (!table) return fail(err, table.failure().english);
    scatter = table.take();
  }
  int status = 1;
  auto run = runMeasured(files, folder, options, material, out, err, status);
  if (!run) return status;
  const FitResult& fit = run->fit;
  const CurveSelection* selection = &run->selection;
  const auto& choice = run->choice;
  const auto& filter = run->filter(options);
  // The fitted spectrum's weights, for the model's phantom-scatter factors and the model's TMR.
  auto weights = spectrumWeights(filter, fit.energy, options.Z, fit.filter);
  if (!weights) return fail(err, weights.failure().english);
  // convertCurves turns the measured curves, each with the fit's scale for it, into the table; a
  // null scatter pointer means the model's phantom-scatter factors.
  auto converted = convertCurves(run->library, weights.value(), selection->curves, fit.scales,
                                 scatter ? &*scatter : nullptr);
  if (!converted) return fail(err, converted.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string error;
  // The JSON is written first; a failure there ends the command before the .std file.
  if (o.count("--json") && !writeText(folder / o.at("--json"),
                                      measuredFitJson(fit, *selection, options, seconds), error))
    return fail(err, error);
  // writeText replaces durably, but checkStdOutput already refused a name that exists.
  if (!writeText(folder / name, stdText(converted.value()), error)) return fail(err, error);

  if (choice) printMaterialChoice(out, *choice);
  printFit(out, fit, options);
  printCurveDeviations(out, fit, *selection);
  const ConvertedTable& t = converted.value();
  out << "columns: " << columnSummary(t) << '\n';
  for (int f = 1; f <= kFields; ++f) {
    // Only fields with depths filled from the model get a line.
    if (t.modelDepths[f].empty()) continue;
    out << "  " << fieldName(f) << " cm: the depths";
    // Each depth in whole millimetres.
    for (double d : t.modelDepths[f]) out << ' ' << core::formatByPattern(d, "0");
    out << " mm are from the model (the measured curves do not reach them)\n";
  }
  out << "phantom-scatter factors: "
      << (scatter ? "from " + o.at("--sp") : std::string("from the model at the fitted spectrum"))
      << '\n';
  char b[200];
  std::snprintf(b, sizeof(b), "TPR20,10 from the converted TMR = %s\n",
                core::formatByPattern(t.table.tpr, "0.000").c_str());
  out << b;
  // pdd2010 is set only when the conversion found a fitting PDD; otherwise the line says none was
  // measured.
  if (t.pdd2010) {
    std::snprintf(b, sizeof(b),
                  "TPR20,10 from PDD20,10 = 1.2661 x %.4f - 0.0595 = %s (10 x 10 cm, SSD 100 cm)\n",
                  *t.pdd2010, core::formatByPattern(tprFromPdd2010(*t.pdd2010), "0.000").c_str());
    out << b;
  } else {
    out << "TPR20,10 from PDD20,10: no PDD of 10 x 10 cm at SSD 100 cm reaching 20 cm was "
           "measured\n";
  }
  out << "written " << name;
  if (o.count("--json")) out << ", " << o.at("--json");
  out << '\n';
  return 0;
}

// ---------------------------------------------------------------------------------------------
// beamfit compare

// The beam of the compare command: its spectrum weights, its parameters and where it came from.
struct ComparedBeam {
  // Value-initialised, so bins not set read as zero.
  BinWeights weights{};
  std::vector<BeamParameter> parameters;
  std::string spectrum;
};

core::Result<ComparedBeam> compareBeam(const Options& o, const std::filesystem::path& folder) {
  ComparedBeam beam;
  SpectrumCase spectrum;
  if (o.count("--spectrum")) {
    const std::string& name = o.at("--spectrum");
    auto read = spectrumFromFile(folder / name);
    if (!read) return read.failure();
    spectrum = read.take();
    // The spectrum text records the file's FNV-1a 64-bit checksum as 16 hex digits, or 'not
    // readable' when fileChecksum gives none; value_or(0) only feeds the format call.
    beam.spectrum = "spectrum file " + name + " (" + [&] {
      const auto sum = fileChecksum(folder / name);
      char b[40];
      std::snprintf(b, sizeof(b), "FNV-1a 64 %016llx",
                    static_cast<unsigned long long>(sum.value_or(0)));
      return std::string(sum ? b : "not readable");
    }() + ")";
    // Bins 1 ... kBins take the file's relative fluence as their weights.
    for (int bin = 1; bin <= kBins; ++bin) beam.weights[bin] = spectrum.relativeFluence[bin];
  } else {
    // false: 'auto' is not a material for one given beam.
    spectrum.material = materialOption(o, false).value_or(core::kDefaultMaterial);
    auto filter = readFilter(folder, spectrum.material);
    if (!filter) return filter.failure();
    spectrum.energy = o.number("--energy");
    spectrum.Z = o.number("--z");
    spectrum.filter = o.number("--filter");
    auto weights = spectrumWeights(filter.value(), spectrum.energy, spectrum.Z, spectrum.filter);
    if (!weights) return weights.failure();
    beam.weights = weights.value();
    beam.spectrum = "Schiff thin-target spectrum through the filter, from the parameters given";
  }
  // Each parameter row says whether its value came from the spectrum file or the options.
  const std::string note = o.count("--spectrum") ? "from the spectrum file" : "given";
  beam.parameters = {{"energy", spectrum.energy, kNoValue, "MeV", 3, note},
                     {"target Z", spectrum.Z, kNoValue, "", 0, note},
                     {"filter (" + materialName(spectrum.material) + ")", spectrum.filter, kNoValue,
                      "mm", 2, note}};
  return beam;
}

void printComparison(std::ostream& out, const AgreementReport& report) {
  for (const MeasuredFile& f : report.inputs) {
    int used = 0;
    // Each curve whose file name matches adds one.
    for (const auto& c : report.curves) used += c.file == f.name;
    out << f.name << ": " << used << " curve" << (used == 1 ? "" : "s") << " compared\n";
    for (const auto& c : report.curves) {
      if (c.file != f.name) continue;
      const CurveAgreement& a = c.agreement;
      out << "  scan " << c.scan << ' ' << core::scans::kindName(c.kind) << ' '
          << reportNumber(c.sideMm, 1) << " mm: gamma 2 %/2 mm pass "
          << reportNumber(a.gammaAll[0].passRate, kPercentDecimals) << " %, 1 %/1 mm pass "
          << reportNumber(a.gammaAll[1].passRate, kPercentDecimals)
          << " %; beyond dmax max |difference| "
          << reportNumber(a.beyondMaximum.maxAbs, kPercentDecimals) << " %, RMS "
          << reportNumber(a.beyondMaximum.rms, kPercentDecimals) << " %"
          << (a.beyondMaximum.pass ? "" : " (beyond 2 %)") << '\n';
    }
    // The file's scans not compared follow, each with its line and reason.
    for (const auto& s : report.skipped)
      if (s.file == f.name)
        out << "  scan " << s.scan << " (line " << s.line << ") not compared: " << s.reason << '\n';
  }
}

int commandCompare(std::vector<std::string> args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& folder, const std::atomic<bool>* cancel) {
  // The command line is recorded before takeMeasuredFiles shortens args, so the report shows every
  // measured file.
  const std::string command = [&] {
    std::string text = "beamfit";
    for (const auto& a : args) text += " " + a;
    return text;
  }();
  const std::vector<std::string> measured = takeMeasuredFiles(args);
  const Options o = parse(args, compareOptions);
  // Checked after parsing, so '--help' works without files.
  if (measured.empty()) throw UsageError{"--measured FILE... is needed"};
  const bool fromFile = o.count("--spectrum") > 0;
  const int parameters =
      static_cast<int>(o.count("--energy") + o.count("--z") + o.count("--filter"));
  if (fromFile && parameters > 0)
    throw UsageError{"give either --spectrum or --energy, --z and --filter, not both"};
  if (!fromFile && parameters < 3)
    throw UsageError{"give --energy, --z and --filter (or --spectrum FILE)"};
  if (fromFile && o.count("--material"))
    throw UsageError{"--material goes with --filter; a spectrum file names its own material"};
  if (!o.count("--report") || o.at("--report").empty())
    throw UsageError{"--report NAME.html is needed"};
  std::vector<std::pair<std::string, std::string>> outputs = {{"--report", o.at("--report")}};
  if (o.count("--json")) outputs.emplace_back("--json", o.at("--json"));
  std::vector<std::string> inputs = measured;
  if (fromFile) inputs.push_back(o.at("--spectrum"));
  // The outputs are checked against the measured files and the spectrum file.
  checkOutputs(outputs, inputs);

  std::vector<MeasuredFile> files;
  // The first file that cannot be read stops the command with status 1.
  for (const std::string& name : measured) {
    auto file = readMeasuredFile(folder / name, name);
    if (!file) return fail(err, core::render(file.failure(), core::Language::english));
    files.push_back(file.take());
  }
  auto loaded = loadLibrary(folder);
  if (!loaded) return fail(err, loaded.failure().english);
  auto beam = compareBeam(o, folder);
  if (!beam) return fail(err, beam.failure().english);
  if (interrupted(cancel)) return fail(err, kNothingWritten);

  AgreementReport report;
  report.title = "beamfit compare";
  report.command = command;
  report.date = utcNow();
  report.beam = beam->parameters;
  report.spectrum = beam->spectrum;
  report.library = reportLibrary(loaded.value(), folder / kLibraryFileName, kLibraryFileName);
  report.normalisation = kLeastSquaresRule;
  // The predicted TPR20,10 row is added only when predict succeeds; otherwise the report goes
  // without it.
  if (auto table = predict(loaded.value(), beam->weights); table)
    report.beam.push_back({"TPR20,10 of the model's TMR table", table->tpr, table->tprSigma, "",
                           kTprDecimals, "predicted"});
  // compareFiles fills report.curves and report.skipped, which the console listing reads.
  compareFiles(loaded.value(), beam->weights, std::move(files), report);
  printComparison(out, report);
  // The listing is printed before this test, so the reasons for skipping still show when no curve
  // could be compared.
  if (report.curves.empty())
    return fail(err,
                "no curve of the measured files can be compared with the model; nothing "
                "was written");
  if (interrupted(cancel)) return fail(err, kNothingWritten);
  const std::optional<std::string> json =
      o.count("--json") ? std::optional<std::string>(o.at("--json")) : std::nullopt;
  // The JSON name is passed only when --json was given.
  if (auto e = writeReport(report, folder, o.at("--report"), json); !e)
    return fail(err, e.failure().english);
  out << "written " << o.at("--report") << (json ? ", " + *json : std::string()) << '\n';
  return 0;
}

}  // namespace

int runBeamfit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& folder, const std::atomic<bool>* cancel,
               dravik::ProcessGroup* group) {
  // No command is a usage error: the program's usage on err and status 2.
  if (args.empty()) {
    err << "beamfit: no command given\n" << programUsage();
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << programUsage();
    return 0;
  }
  // Only names in kCommands go on; the dispatch below relies on that.
  if (!kCommands.count(args[0])) {
    err << "beamfit: unknown command '" << args[0] << "'\n" << programUsage();
    return 2;
  }
  try {
    if (args[0] == "library") return commandLibrary(args, out, err, folder, cancel, group);
    if (args[0] == "predict") return commandPredict(args, out, err, folder, cancel);
    if (args[0] == "import") return commandImport(args, out, err, folder, cancel);
    if (args[0] == "compare") return commandCompare(args, out, err, folder, cancel);
    // Only 'fit' is left, since kCommands holds five names and four are tested above.
    return commandFit(args, out, err, folder, cancel);
  } catch (const HelpWanted&) {
    // Help goes to out with status 0, as a requested answer.
    out << commandHelp(args[0]);
    return 0;
  } catch (const UsageError& e) {
    // The message and the command's help go to err with status 2.
    err << "beamfit: " << e.text << '\n' << commandHelp(args[0]);
    return 2;
  } catch (const std::exception& e) {
    // Whatever escaped the checks (a file system error, memory) ends the command with its cause
    // instead of an abort.
    return fail(err, std::string("stopped: ") + e.what());
  } catch (...) {
    // Any other thrown value ends the command with status 1.
    return fail(err, "stopped by an unknown error");
  }
}

}  // namespace tuning
