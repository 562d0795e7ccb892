// The batch split, the generator streams and the command line of batched runs.
#include "simulation/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

#include "simulation/options.h"

namespace dravik {
namespace {

TEST(BatchShare, SharesAddUpExactlyAndDifferByAtMostOne) {
  for (std::int32_t count : {0, 1, 7, 31, 32, 33, 1000, 2147483647}) {
    for (int batches : {2, 3, 32, 4096}) {
      std::int64_t sum = 0;
      std::int32_t low = count, high = 0;
      for (int j = 0; j < batches; ++j) {
        const std::int32_t s = batchShare(count, j, batches);
        sum += s;
        low = std::min(low, s);
        high = std::max(high, s);
      }
      EXPECT_EQ(sum, count) << count << " in " << batches;
      EXPECT_LE(high - low, 1) << count << " in " << batches;
    }
  }
}

TEST(BinHistoryCounts, TruncatesEachBinsShareAndSkipsEmptyBins) {
  RunInput input;
  input.parameters.historyTotal = 1000.0f;
  input.spectrum.fluence[1] = 0.0015f;  // 1.5 histories: 1
  input.spectrum.fluence[3] = 0.0005f;  // below one history: 0
  input.spectrum.fluence[4] = 0.998f;
  input.spectrum.fluence[5] = 0.5f;  // beyond lastBin: never run
  input.lastBin = 4;
  const BinCounts c = binHistoryCounts(input);
  EXPECT_EQ(c[1], 1);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[4], 998);
  EXPECT_EQ(c[5], 0);
}

std::vector<std::int32_t> draws(LaggedAdditiveGenerator g, int n) {
  std::vector<std::int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(g.step());
  return v;
}

TEST(MakeStream, StreamsAreReproducibleAndDistinct) {
  EXPECT_EQ(draws(makeStream(1, 0), 200), draws(makeStream(1, 0), 200));
  std::set<std::vector<std::int32_t>> seen;
  seen.insert(draws(LaggedAdditiveGenerator{}, 200));  // the fixed-seed generator
  for (std::uint64_t seed : {0ull, 1ull, 2ull, 18446744073709551615ull})
    for (std::uint64_t stream : {0ull, 1ull, 31ull})
      seen.insert(draws(makeStream(seed, stream), 200));
  EXPECT_EQ(seen.size(), 13u);
  // A stream has had the same 1000 warm-up steps as the fixed set-up.
  EXPECT_EQ(makeStream(9, 4).steps(), 1000u);
}

TEST(MakeStream, AnAllEvenTableWouldOnlyEverGiveEvenValues) {
  // Why a stream's table must hold an odd entry: sums of even numbers stay even,
  // so the lowest bit would be lost for the whole run.
  std::array<std::int32_t, LaggedAdditiveGenerator::kLength> even{};
  for (int i = 0; i < LaggedAdditiveGenerator::kLength; ++i) even[i] = 2 * i + 2;
  LaggedAdditiveGenerator g;
  g.setUp(even);
  for (std::int32_t v : draws(g, 1000)) ASSERT_EQ(v % 2, 0);
  even[10] += 1;
  g.setUp(even);
  int odd = 0;
  for (std::int32_t v : draws(g, 1000)) odd += v % 2;
  EXPECT_GT(odd, 0);  // one odd entry is enough: the low bit is then a full-period shift register
}

// ---------------------------------------------------------------- command line

TEST(CommandLineOptions, AcceptedForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    CommandLine::Action action;
    bool batched;
    int threads;
    std::uint64_t seed;
    int batches;
  } cases[] = {
      {"none", {}, CommandLine::Action::run, false, 1, kDefaultSeed, kDefaultBatches},
      {"threads", {"--threads", "2"}, CommandLine::Action::run, true, 2, kDefaultSeed, 32},
      {"threads auto", {"--threads=auto"}, CommandLine::Action::run, true, 6, kDefaultSeed, 32},
      {"seed and batches",
       {"--seed", "18446744073709551615", "--batches=2"},
       CommandLine::Action::run,
       true,
       1,
       18446744073709551615ull,
       2},
      {"more threads than batches",
       {"--threads", "5", "--batches", "4"},
       CommandLine::Action::run,
       true,
       5,
       kDefaultSeed,
       4},
      // More threads than the 6 cores: capped, with a note (below).
      {"more threads than cores",
       {"--threads", "99999", "--batches", "4096"},
       CommandLine::Action::run,
       true,
       6,
       kDefaultSeed,
       4096},
      {"help", {"--help"}, CommandLine::Action::help, false, 1, kDefaultSeed, 32},
      {"short help", {"-h"}, CommandLine::Action::help, false, 1, kDefaultSeed, 32},
      {"help after a fault",
       {"--threads", "0", "--help"},
       CommandLine::Action::help,
       false,
       1,
       kDefaultSeed,
       32},
  };
  for (const auto& c : cases) {
    const CommandLine line = parseCommandLine(c.args, 6);
    EXPECT_EQ(line.action, c.action) << c.name;
    EXPECT_EQ(line.options.batched, c.batched) << c.name;
    EXPECT_EQ(line.options.batch.threads, c.threads) << c.name;
    EXPECT_EQ(line.options.batch.seed, c.seed) << c.name;
    EXPECT_EQ(line.options.batch.batches, c.batches) << c.name;
  }
}

TEST(CommandLineOptions, KernelFileIsAnOptionOfItsOwnNamedInTheFolder) {
  const CommandLine plain = parseCommandLine({"--kernel", "k.krn"}, 2);
  EXPECT_EQ(plain.action, CommandLine::Action::run);
  EXPECT_FALSE(plain.options.batched);
  EXPECT_EQ(plain.options.kernelFile, "k.krn");
  const CommandLine batched = parseCommandLine({"--threads", "2", "--kernel=k.krn"}, 2);
  EXPECT_TRUE(batched.options.batched);
  EXPECT_EQ(batched.options.kernelFile, "k.krn");
  EXPECT_TRUE(parseCommandLine({}, 2).options.kernelFile.empty());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--kernel", "k.txt"},
                                             {"--kernel", ".krn"},
                                             {"--kernel", "../k.krn"},
                                             {"--kernel", "sub/k.krn"},
                                             {"--kernel"}}) {
    const CommandLine line = parseCommandLine(args, 2);
    EXPECT_EQ(line.action, CommandLine::Action::usageError) << args.back();
    EXPECT_EQ(line.error.rfind("Dravik: ", 0), 0u) << line.error;
    EXPECT_NE(line.error.find("--kernel"), std::string::npos) << line.error;
  }
  EXPECT_EQ(parseCommandLine({"--kernel", "k.txt"}, 2).error,
            "Dravik: --kernel 'k.txt' is not a kernel file name (NAME.krn)");
}

TEST(CommandLineOptions, ThreadsBeyondTheCoresAreCappedWithANote) {
  const CommandLine capped = parseCommandLine({"--threads", "99999"}, 6);
  EXPECT_EQ(capped.options.batch.threads, 6);
  EXPECT_EQ(capped.note,
            "Dravik: --threads 99999 is more than the 6 processor cores; 6 threads are used");
  EXPECT_TRUE(parseCommandLine({"--threads", "6"}, 6).note.empty());
}

TEST(CommandLineOptions, ErrorsNameTheOptionAtFault) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--thread", "2"}, "Dravik: unknown option '--thread'"},
      {{"result.tmr"}, "Dravik: unknown option 'result.tmr'"},
      {{"--threads", "0"},
       "Dravik: --threads '0' is not a thread count (a whole number of 1 or more, or auto)"},
      {{"--threads=-1"},
       "Dravik: --threads '-1' is not a thread count (a whole number of 1 or more, or auto)"},
      {{"--threads", "2x"},
       "Dravik: --threads '2x' is not a thread count (a whole number of 1 or more, or auto)"},
      {{"--batches", "1"},
       "Dravik: --batches '1' is not a batch count (a whole number from 2 to 4096)"},
      {{"--batches", "4097"},
       "Dravik: --batches '4097' is not a batch count (a whole number from 2 to 4096)"},
      {{"--seed", "12a"},
       "Dravik: --seed '12a' is not a seed (a whole number from 0 to 18446744073709551615)"},
      {{"--seed", "18446744073709551616"},
       "Dravik: --seed '18446744073709551616' is not a seed (a whole number from 0 to "
       "18446744073709551615)"},
      {{"--seed", ""},
       "Dravik: --seed '' is not a seed (a whole number from 0 to "
       "18446744073709551615)"},
      {{"--threads", "2", "--seed"}, "Dravik: option --seed needs a value"},
      {{"--seed", "1", "--seed", "2"}, "Dravik: option --seed given twice"},
      {{"--threads=2", "--threads", "auto"}, "Dravik: option --threads given twice"},
      {{"--help=yes"}, "Dravik: option --help takes no value"},
      {{"--thread=2"}, "Dravik: unknown option '--thread=2'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parseCommandLine(c.args, 2);
    EXPECT_EQ(line.action, CommandLine::Action::usageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLineOptions, UsageAndHelpNameEveryOption) {
  EXPECT_EQ(usageLine(),
            "usage: Dravik [--threads N|auto] [--seed S] [--batches B] [--kernel FILE]");
  const std::string help = helpText();
  EXPECT_EQ(help.rfind(usageLine() + "\n", 0), 0u);
  for (const char* entry :
       {"\n  --threads N|auto  run the histories in independent batches",
        "\n  --seed S          seed of the batches' generator streams (default 1)",
        "\n  --batches B       number of batches, 2 to 4096 (default 32)", "\n  -h, --help        ",
        "NAME.unc"})
    EXPECT_NE(help.find(entry), std::string::npos) << entry << " in\n" << help;
}

// The unit runner hands every finished unit over once, in ascending order, whatever the thread
// count and the order in which the units finish (later units are made to finish first).
TEST(UnitRunner, FinishedUnitsComeInOrderForAnyThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    std::vector<int> handedOver;
    std::vector<int> workedOn(17, 0);
    std::atomic<int> spin{0};
    auto work = [&](int unit, Worker&) {
      // Unit u does work falling with u, so the later units tend to finish first.
      for (int k = 0; k < (17 - unit) * 2000; ++k) spin.fetch_add(1, std::memory_order_relaxed);
      workedOn[static_cast<std::size_t>(unit)] += 1;
    };
    const int finished = runUnits(17, threads, work, [&](int unit) { handedOver.push_back(unit); });
    std::vector<int> expected(17);
    for (int u = 0; u < 17; ++u) expected[static_cast<std::size_t>(u)] = u;
    EXPECT_EQ(finished, 17) << threads << " threads";
    EXPECT_EQ(handedOver, expected) << threads << " threads";
    EXPECT_EQ(workedOn, std::vector<int>(17, 1)) << threads << " threads";
  }
}

// A stop request starts no further unit: those handed over are a prefix, counted in the result.
TEST(UnitRunner, StopLeavesAPrefixOfUnitsHandedOver) {
  for (int threads : {1, 2}) {
    std::atomic<bool> stop{false};
    std::vector<int> handedOver;
    const int finished = runUnits(
        100, threads, [](int, Worker&) {},
        [&](int unit) {
          handedOver.push_back(unit);
          if (unit == 4) stop = true;
        },
        [&] { return stop.load(); });
    EXPECT_EQ(finished, static_cast<int>(handedOver.size()));
    EXPECT_GE(finished, 5);
    EXPECT_LT(finished, 100);
    for (int u = 0; u < finished; ++u) EXPECT_EQ(handedOver[static_cast<std::size_t>(u)], u);
  }
}

// An exception in a unit's work ends the run and reaches the caller.
TEST(UnitRunner, AFailingUnitIsRethrownOnTheCallingThread) {
  auto work = [](int unit, Worker&) {
    if (unit == 3) throw std::runtime_error("unit 3 failed");
  };
  EXPECT_THROW(runUnits(50, 2, work, [](int) {}), std::runtime_error);
}

}  // namespace
}  // namespace dravik
