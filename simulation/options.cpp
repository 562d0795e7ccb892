/*
 * Turns Dravik's arguments into RunOptions: declarations builds a core::CommandLine whose option
 * handlers write straight into a RunOptions they hold by reference, each returning an empty string
 * on success or a one-line error. parseCommandLine runs that parse, then caps the thread count at
 * the cores with a note. usageLine and helpText build the same declarations over a throwaway
 * RunOptions only for their text.
 */
#include "simulation/options.h"

#include <charconv>
#include <cstdint>

#include "core/command_line.h"
#include "core/file_safety.h"

namespace dravik {

namespace {

// A whole decimal number, digits only, that fits `T`.
template <class T>
bool parseWhole(const std::string& text, T& value) {
  if (text.empty()) return false;
  // The digit loop refuses a sign, blank or '+', so "-3" fails even for a signed T; from_chars
  // then reports result_out_of_range for too many digits, e.g. "20000000000" for a 32-bit int.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits only, the end test holds unless from_chars stopped early; both must pass.
  return ec == std::errc() && end == text.data() + text.size();
}

// The declarations of Dravik's options; parsing stores into `into`.
core::CommandLine declarations(RunOptions& into, unsigned hardwareThreads) {
  core::CommandLine line("Dravik");
  line.about("Without options: the single-threaded run of the fixed-seed generator.")
      .option("--threads", "N|auto",
              "run the histories in independent batches on N threads (auto: every core); the "
              "result is the same for any N",
              [&into, hardwareThreads](const std::string& name, const std::string& value) {
                // Any of --threads, --seed or --batches makes the run batched, even when its value
                // is then refused; a usage error discards these options anyway.
                into.batched = true;
                if (value == "auto") {
                  // A core count of 0 means unknown, so auto then gives one thread.
                  into.batch.threads = hardwareThreads > 0 ? static_cast<int>(hardwareThreads) : 1;
                  return std::string();
                }
                int n = 0;
                // parseWhole already refuses negatives; n < 1 refuses "0".
                if (!parseWhole(value, n) || n < 1)
                  return name + " '" + value +
                         "' is not a thread count (a whole number of 1 or more, or auto)";
                into.batch.threads = n;
                return std::string();
              })
      .option(
          "--seed", "S",
          "seed of the batches' generator streams (default " + std::to_string(kDefaultSeed) + ")",
          [&into](const std::string& name, const std::string& value) {
            into.batched = true;
            std::uint64_t s = 0;
            // Every 64-bit value is a seed, 0 included; "18446744073709551616" overflows and fails
            // in parseWhole.
            if (!parseWhole(value, s))
              return name + " '" + value +
                     "' is not a seed (a whole number from 0 to 18446744073709551615)";
            into.batch.seed = s;
            return std::string();
          })
      .option("--batches", "B",
              "number of batches, 2 to " + std::to_string(kMaxBatches) + " (default " +
                  std::to_string(kDefaultBatches) + ")",
              [&into](const std::string& name, const std::string& value) {
                into.batched = true;
                int b = 0;
                // The lower bound of 2 is what a batch uncertainty needs; the upper bound
                // kMaxBatches limits the per-batch field sums.
                if (!parseWhole(value, b) || b < 2 || b > kMaxBatches)
                  return name + " '" + value + "' is not a batch count (a whole number from 2 to " +
                         std::to_string(kMaxBatches) + ")";
                into.batch.batches = b;
                return std::string();
              })
      .option("--kernel", "FILE",
              "also write the run's ring kernel per history (both layers, 0.2 cm rings, 1 mm "
              "depth bins) to FILE, a name ending in .krn, from which the depth curve of any "
              "square field follows",
              [&into](const std::string& name, const std::string& value) {
                // size() > 4 demands a name before the extension, so ".krn" alone fails; the
                // compare is case-sensitive, so "A.KRN" fails.
                const bool krn =
                    value.size() > 4 && value.compare(value.size() - 4, 4, ".krn") == 0;
                if (!krn) return name + " '" + value + "' is not a kernel file name (NAME.krn)";
                // The output-name check's own message is returned in place of this handler's
                // wording.
                if (auto bad = core::checkOutputName(value, name); !bad)
                  return bad.failure().english;
                // Unlike the other options, --kernel leaves batched as it is.
                into.kernelFile = value;
                return std::string();
              })
      .notes(
          "A batched run also writes NAME.unc, the 1 sigma of every value of NAME.tmr, and the run "
          "summary NAME.sum.");
  return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned hardwareThreads) {
  CommandLine line;
  const core::CommandLine::Outcome outcome =
      declarations(line.options, hardwareThreads).parse(args);
  switch (outcome.action) {
    case core::CommandLine::Outcome::Action::run: {
      // More threads than cores only cost memory and switching: each worker keeps a kernel.
      int& threads = line.options.batch.threads;
      // With 8 cores, --threads 12 becomes 8 threads and a note; an unknown count (0) caps
      // nothing, and the default of 1 never exceeds a known count.
      if (hardwareThreads > 0 && threads > static_cast<int>(hardwareThreads)) {
        line.note = "Dravik: --threads " + std::to_string(threads) + " is more than the " +
                    std::to_string(hardwareThreads) + " processor cores; " +
                    std::to_string(hardwareThreads) + " threads are used";
        threads = static_cast<int>(hardwareThreads);
      }
      return line;
    }
    case core::CommandLine::Outcome::Action::help:
      // Help carries fresh defaults, so no option parsed before --help has any effect.
      return CommandLine{CommandLine::Action::help, RunOptions{}, {}, {}};
    case core::CommandLine::Outcome::Action::usageError:
      break;
  }
  // A usage error also resets the options, and the program name is put before the parser's
  // message.
  return CommandLine{CommandLine::Action::usageError, RunOptions{}, "Dravik: " + outcome.error, {}};
}

std::string usageLine() {
  RunOptions unused;
  // The thread count given here only matters to the auto handler, which never runs when only text
  // is built.
  return declarations(unused, 1).usage();
}

std::string helpText() {
  RunOptions unused;
  return declarations(unused, 1).help();
}

}  // namespace dravik
