// One builder of a library at a time, partial files of another plan set aside rather than mixed
// in, the split of the units over ranks or shards by cost, and the merge of the shards' fragments
// with its refusals (gap, overlap, another plan).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <numeric>
#include <sstream>

#include "core/file_safety.h"
#include "tests/tuning/tuning_folder.h"
#include "tuning/cli.h"
#include "tuning/kernel_library.h"

namespace tuning {
namespace {

using testing::WorkFolder;

// Gives a three-batch plan over bins 2, 60 and 300, each with the same history count. Plans that
// differ only in that count (20 against 30) are what the tests treat as another plan; the note and
// the refusals below report it as a different scale.
LibraryPlan planOf(std::int32_t histories) {
  LibraryPlan plan;
  plan.batches = 3;
  for (int bin : {2, 60, 300}) plan.histories[bin] = histories;
  return plan;
}

// Names the file a build keeps beside the library while it is incomplete; the tests check that it
// exists, that it is absent, or they alter it.
std::string partialName() { return std::string(kLibraryFileName) + ".partial"; }

// The inputs are read from the folder and the library is written to its kLibraryFileName. Default
// options give an unsharded build with no cancel flag.
core::Result<BuildReport> build(const WorkFolder& folder, const LibraryPlan& plan,
                                const BuildOptions& options = {}) {
  return buildLibrary(folder.path(), folder / kLibraryFileName, plan, options);
}

// A build of `plan` cancelled after its first complete bin: its partial file is left.
void leavePartial(const WorkFolder& folder, const LibraryPlan& plan) {
  std::atomic<bool> cancel{false};
  BuildOptions options;
  options.cancel = &cancel;
  // The first progress report sets the flag, so the build stops once it has reported, leaving its
  // partial file behind.
  options.progress = [&](const BuildProgress&) { cancel = true; };
  auto outcome = build(folder, plan, options);
  ASSERT_TRUE(outcome && outcome->end == BuildEnd::cancelled);
  ASSERT_TRUE(std::filesystem::exists(folder / partialName()));
}

TEST(LibraryBuilders, ASecondBuilderIsRefusedWhileTheFirstHoldsTheLock) {
  WorkFolder folder;
  {
    // Holding the same lock file from outside stands in for a builder already running. The refused
    // build must also leave no partial file.
    auto held = core::FolderLock::acquire(folder / (std::string(kLibraryFileName) + ".lock"));
    ASSERT_TRUE(held);
    auto refused = build(folder, planOf(20));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.failure().english.find("another build of this library is running"),
              std::string::npos)
        << refused.failure().english;
    EXPECT_FALSE(std::filesystem::exists(folder / partialName()));
  }
  // This runs after the block, where `held` has been destroyed; the same build is now expected to
  // succeed.
  auto built = build(folder, planOf(20));
  ASSERT_TRUE(built) << built.failure().english;
  EXPECT_FALSE(built->alreadyComplete);
  // Once the library is there, a builder that waited finds nothing to do.
  auto again = build(folder, planOf(20));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->alreadyComplete);
}

TEST(LibraryBuilders, APartialOfAnotherPlanIsSetAsideNeverMixedIn) {
  WorkFolder folder, clean;
  // The partial file is from a plan with 30 histories per bin, but the build asks for 20. Exactly
  // one note is expected, the partial file is renamed to .old, no units are resumed, and the
  // library's bytes must equal those of the clean folder's build.
  leavePartial(folder, planOf(30));
  auto built = build(folder, planOf(20));
  ASSERT_TRUE(built) << built.failure().english;
  ASSERT_EQ(built->notes.size(), 1u);
  EXPECT_NE(built->notes[0].find(partialName() + " belongs to a build of another plan (scale "),
            std::string::npos)
      << built->notes[0];
  EXPECT_NE(built->notes[0].find("set aside as " + partialName() + ".old"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder / (partialName() + ".old")));
  EXPECT_EQ(built->unitsResumed, 0);
  ASSERT_TRUE(build(clean, planOf(20)));
  EXPECT_EQ(folder.read(kLibraryFileName), clean.read(kLibraryFileName));

  // A partial file of the layout before unit records (version 1) is set aside the same way.
  WorkFolder old;
  leavePartial(old, planOf(20));
  std::string bytes = old.read(partialName());
  // Setting byte 8 of the partial file to 1 is what the builder reports as "layout version 1".
  bytes[8] = 1;
  old.write(partialName(), bytes);
  auto rebuilt = build(old, planOf(20));
  ASSERT_TRUE(rebuilt && rebuilt->notes.size() == 1u);
  EXPECT_NE(rebuilt->notes[0].find("layout version 1"), std::string::npos) << rebuilt->notes[0];
  EXPECT_EQ(old.read(kLibraryFileName), clean.read(kLibraryFileName));
}

TEST(LibraryBuilders, UnitsAreSplitByCostEachOnceAndEvenly) {
  // For this plan the test expects 4000 units over 400 bins, that is 10 batches per bin, whatever
  // the number of parts.
  const LibraryPlan plan = defaultPlan(1.0);
  for (int parts : {1, 2, 16, 64}) {
    // Each part is a list of (bin, batch) pairs.
    const auto split = assignUnits(plan, parts);
    ASSERT_EQ(split.size(), static_cast<std::size_t>(parts));
    std::map<std::pair<int, int>, int> seen;
    std::vector<double> load;
    for (const auto& part : split) {
      double cost = 0.0;
      for (const auto& u : part) {
        ++seen[u];
        cost += unitCost(plan, u.first, u.second);
      }
      load.push_back(cost);
    }
    // Counting each pair across all parts shows that every unit appears in exactly one part.
    EXPECT_EQ(seen.size(), 4000u) << parts;
    for (const auto& [unit, times] : seen) EXPECT_EQ(times, 1);
    const double mean = std::accumulate(load.begin(), load.end(), 0.0) / parts;
    // Balance rule: the heaviest part may carry at most 1 % more cost than the mean. With 64
    // parts, each gets about 1/64 of the total.
    EXPECT_LT(*std::max_element(load.begin(), load.end()), 1.01 * mean) << parts;
  }
  // The costliest unit comes first: a 20 MeV history costs about 16 of a 25 keV one.
  EXPECT_NEAR(
      unitCost(plan, 400, 0) / plan.histories[400] / (unitCost(plan, 1, 0) / plan.histories[1]),
      16.3, 0.5);
}

// A shard builds whole bins (its fragment then holds complete bin records): every bin's batches
// go together, in batch order, to one part, and the parts still carry about equal work; the split
// of units keeps a bin's units together too, costlier bins first.
TEST(LibraryBuilders, ShardsTakeWholeBinsAndUnitsComeBinByBin) {
  const LibraryPlan plan = defaultPlan(1.0);
  for (int parts : {2, 3, 8}) {
    // The last argument asks for whole bins per part; the third is left at its default.
    const auto split = assignUnits(plan, parts, {}, true);
    std::map<int, int> partOfBin;
    std::vector<double> load;
    for (std::size_t p = 0; p < split.size(); ++p) {
      double cost = 0.0;
      for (std::size_t u = 0; u < split[p].size(); ++u) {
        const auto [bin, batch] = split[p][u];
        cost += unitCost(plan, bin, batch);
        // Within a part, a unit that starts the part or starts a new bin must be batch 0, and any
        // other unit must be the previous batch plus one. So the part reads (b,0), (b,1), …,
        // (b,9), then the next bin at 0.
        EXPECT_EQ(batch, u == 0 || split[p][u - 1].first != bin ? 0 : split[p][u - 1].second + 1)
            << parts;
        // emplace fails only if the bin already has a part, and then that part must be this one.
        EXPECT_TRUE(partOfBin.emplace(bin, static_cast<int>(p)).second ||
                    partOfBin[bin] == static_cast<int>(p))
            << "bin " << bin << " in two parts";
      }
      load.push_back(cost);
    }
    EXPECT_EQ(partOfBin.size(), 400u) << parts;
    const double mean = std::accumulate(load.begin(), load.end(), 0.0) / parts;
    EXPECT_LT(*std::max_element(load.begin(), load.end()), 1.01 * mean) << parts;
  }
  // Without the whole-bins flag and with one part, the list still comes in groups of plan.batches.
  // For example, one[0..9] are batches 0 to 9 of a single bin.
  const auto one = assignUnits(plan, 1)[0];
  ASSERT_EQ(one.size(), 4000u);
  for (std::size_t u = 0; u < one.size(); u += plan.batches)
    for (int b = 0; b < plan.batches; ++b)
      EXPECT_EQ(one[u + b], std::make_pair(one[u].first, b)) << u;
}

TEST(LibraryBuilders, ShardsMergeIntoTheSameBytesAndGapsOverlapsOrOtherPlansAreRefused) {
  // `one` holds the unsharded reference build; `shards` holds three shard builds of the same plan.
  WorkFolder one, shards;
  ASSERT_TRUE(build(one, planOf(20)));
  std::vector<std::filesystem::path> fragments;
  for (int i = 1; i <= 3; ++i) {
    BuildOptions options;
    options.shard = Shard{i, 3};
    auto built = build(shards, planOf(20), options);
    ASSERT_TRUE(built && built->end == BuildEnd::complete);
    // Shard indices run from 1 to 3. Each fragment lies beside the library file of the shards
    // folder.
    fragments.push_back(fragmentFile(shards / kLibraryFileName, options.shard));
    ASSERT_TRUE(std::filesystem::exists(fragments.back()));
  }
  const auto file = shards / kLibraryFileName;
  // A refused merge must name the reason and must not create the library file.
  auto refused = [&](const std::vector<std::filesystem::path>& given, const std::string& says) {
    auto merged = mergeFragments(shards.path(), file, given);
    ASSERT_FALSE(merged);
    EXPECT_NE(merged.failure().english.find(says), std::string::npos) << merged.failure().english;
    EXPECT_FALSE(std::filesystem::exists(file));
  };
  // Leaving out shard 2 is a gap, and giving shard 2 twice is an overlap.
  refused({fragments[0], fragments[2]}, "the fragments leave a gap");
  refused({fragments[0], fragments[1], fragments[2], fragments[1]}, "the fragments overlap");
  WorkFolder other;
  BuildOptions options;
  options.shard = Shard{2, 3};
  // Shard 2 of a 30-history plan, built in another folder, takes the middle slot of an otherwise
  // valid set.
  ASSERT_TRUE(build(other, planOf(30), options));
  refused({fragments[0], fragmentFile(other / kLibraryFileName, options.shard), fragments[2]},
          "belongs to a build of another plan");
  // The three fragments in order merge into bytes identical to the single build.
  auto merged = mergeFragments(shards.path(), file, fragments);
  ASSERT_TRUE(merged) << merged.failure().english;
  EXPECT_EQ(shards.read(kLibraryFileName), one.read(kLibraryFileName));
}

TEST(LibraryBuilders, AnotherScaleOverACompleteLibraryIsSaidAndRebuiltOnlyWhenAsked) {
  WorkFolder folder;
  // Runs the command line in-process in the folder, returns its exit status and puts its error
  // text into `err`.
  auto run = [&](std::vector<std::string> args, std::string& err) {
    std::ostringstream out, errors;
    const int status = runBeamfit(args, out, errors, folder.path());
    err = errors.str();
    return status;
  };
  std::string err;
  ASSERT_EQ(run({"library", "--scale", "0.0006", "--threads", "2"}, err), 0) << err;
  const std::string first = folder.read(kLibraryFileName);
  // A different scale over a complete library, without --rebuild, exits 1 and leaves the file byte
  // for byte as it was.
  EXPECT_EQ(run({"library", "--scale", "0.0008"}, err), 1);
  EXPECT_NE(err.find("is complete but was built at scale 0.0006, not 0.0008; give --rebuild"),
            std::string::npos)
      << err;
  EXPECT_EQ(folder.read(kLibraryFileName), first);
  ASSERT_EQ(run({"library", "--scale", "0.0008", "--rebuild", "--threads", "2"}, err), 0) << err;
  auto loaded = loadLibrary(folder.path());
  ASSERT_TRUE(loaded);
  // After --rebuild, the loaded plan's histories are those of the new scale.
  EXPECT_EQ(loaded->plan.histories, defaultPlan(0.0008).histories);
}

}  // namespace
}  // namespace tuning
