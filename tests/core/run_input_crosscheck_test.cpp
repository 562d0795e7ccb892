// S_SPCTL.dat and B2F.dat as written by the workbench, read by the simulation's readRunInput.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "core/lead.h"
#include "core/results.h"
#include "core/run_files.h"
#include "core/schiff.h"
#include "simulation/engine.h"
#include "simulation/run.h"
#include "simulation/run_input.h"
#include "test_folder.h"

namespace core {
namespace {

// The nine fluence columns of every line as the simulation would take them, a single-precision
// number each, summed in bin order and normalised as readRunInput does.
std::array<float, kSpectrumBins + 1> expectedFluences(const std::filesystem::path& file) {
  // The file is read in binary, so each line keeps its CR; columns 8 to 16 are the nine fluence
  // characters and leave the CR out.
  std::ifstream in(file, std::ios::binary);
  std::array<float, kSpectrumBins + 1> fluence{};
  float sum = 0.0f;
  std::string line;
  for (int i = 1; i <= kSpectrumBins && std::getline(in, line); ++i) {
    std::string columns = line.substr(8, 9);
    // Parsing into a float takes the value in single precision; the end-pointer check makes sure
    // all nine characters form the number.
    auto r = std::from_chars(columns.data(), columns.data() + columns.size(), fluence[i]);
    EXPECT_EQ(r.ptr, columns.data() + columns.size()) << "line " << i;
    // Summing in float, in bin order, gives the same rounding that the exact comparisons with
    // readRunInput depend on.
    sum = fluence[i] + sum;
  }
  for (int i = 1; i <= kSpectrumBins; ++i) fluence[i] = fluence[i] / sum;
  return fluence;
}

TEST(RunInputCrossCheck, TenMeVCopperThroughTheShippedLeadFilter) {
  testing::TestFolder folder;
  SpectrumState state;
  LeadTable table;
  const auto lead = std::filesystem::path(SHIPPED_DATA) / "Lead.dat";
  // The shipped lead table is used if present, with the 30/i attenuation as a fallback; both give
  // a valid check, because the expected values come from the file actually written.
  if (std::filesystem::exists(lead)) {
    ASSERT_TRUE(readLeadTable(lead, table, state.leadAttenuation).ok());
  } else {
    for (int i = 1; i <= kSpectrumBins; ++i) state.leadAttenuation[i] = 30.0 / i;
  }
  SpectrumEntries entries{"10.0", "29", "10.5", false};
  state.spectrumCount = 1;
  ASSERT_TRUE(computeSchiffSpectrum(state, entries).ok());
  ASSERT_TRUE(writeSpectrumFile(state, entries, folder.path()).ok());
  ASSERT_TRUE(writeRunParameters("run1", "30000000", folder.path()).ok());

  dravik::RunInput input;
  auto error = dravik::readRunInput(input, folder.path());
  // The streamed message is built only if the assertion fails, so error is dereferenced only when
  // it holds a value.
  ASSERT_FALSE(error.has_value()) << error->message();
  const auto expected = expectedFluences(folder / "S_SPCTL.dat");
  for (int i = 1; i <= kSpectrumBins; ++i) EXPECT_EQ(input.spectrum.fluence[i], expected[i]) << i;
  // The last nonzero bin is 200, the bin that ends at the 10 MeV energy.
  EXPECT_EQ(input.lastBin, 200);
  EXPECT_EQ(input.spectrum.accelerationEnergy, 10.0f);
  EXPECT_EQ(input.spectrum.targetZ, 29);
  EXPECT_EQ(input.spectrum.filterThickness, 10.5f);
  EXPECT_EQ(input.parameters.historyTotal, 3.0e7f);
  // The simulation's result name has ".tmr" appended to the name given to writeRunParameters.
  EXPECT_EQ(dravik::resultFileName(input.parameters), "run1.tmr");
}

TEST(RunInputCrossCheck, TinyReferenceModeFluencesStayInTheirColumns) {
  testing::TestFolder folder;
  SpectrumState state;
  // 2.0 exceeds one, which reference mode allows; 5e-100 and 3e-300 are written as zero because
  // they would need three-digit exponents.
  const double fluences[] = {2.0, 1.0e-99, 5.0e-100, 3.0e-300, 1.5e-20, 0.0};
  for (std::size_t k = 0; k < std::size(fluences); ++k) state.relativeFluence[k + 1] = fluences[k];
  // A nonzero bin 399 makes it the last bin, even though bins 7 to 398 are zero.
  state.relativeFluence[399] = 0.25;
  SpectrumEntries entries{"20", "74", " 4.5", true};
  ASSERT_TRUE(writeSpectrumFile(state, entries, folder.path()).ok());
  ASSERT_TRUE(writeRunParameters("tiny", "1e6", folder.path()).ok());
  dravik::RunInput input;
  auto error = dravik::readRunInput(input, folder.path());
  ASSERT_FALSE(error.has_value()) << error->message();
  const float sum = 2.0f + 0.25f;  // 1e-99 and 1.5e-20 vanish in a single-precision sum
  EXPECT_EQ(input.spectrum.fluence[1], 2.0f / sum);
  EXPECT_EQ(input.spectrum.fluence[2], 0.0f);  // below the smallest single-precision number
  // 5e-100 was written as 0.000E+00, so it reads back as zero.
  EXPECT_EQ(input.spectrum.fluence[3], 0.0f);
  // 1.5e-20 fits in a float and keeps its value, although it adds nothing to the float sum.
  EXPECT_EQ(input.spectrum.fluence[5], 1.5e-20f / sum);
  EXPECT_EQ(input.lastBin, 399);
  // The leading space of " 4.5" is dropped by the thickness line.
  EXPECT_EQ(input.spectrum.filterThickness, 4.5f);
  EXPECT_EQ(input.parameters.historyTotal, 1.0e6f);
}

// The run input formed in memory (the writers' bytes, the reader on text) is the one the file
// round trip gives, for spectra of every shape: fluences, last bin, the three numbers of lines
// 401 ... 403, the history total and the per-bin history counts.
TEST(RunInputCrossCheck, InMemoryInputEqualsTheFileRoundTrip) {
  struct Case {
    const char* energy;
    const char* z;
    const char* thickness;
    const char* histories;
  };
  // The last case's 2.5e9 histories exceed a 32-bit count, which the loop below expects both
  // readers to refuse in the same words.
  const Case cases[] = {{"10", "29", "13", "30000000"},
                        {"6.3", "74", "2.5", "1234567"},
                        {"0.4", "6", "0", "1e5"},
                        {"19.95", "82", "29.99", "2.5e9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.energy) + " MeV, " + c.histories + " histories");
    testing::TestFolder folder;
    SpectrumState state;
    // Attenuation 0.45 + 60/i gives bin 1 60.45 cm^-1 and bin 400 0.6 cm^-1.
    for (int i = 1; i <= kSpectrumBins; ++i) state.leadAttenuation[i] = 0.45 + 60.0 / i;
    state.spectrumCount = 1;
    SpectrumEntries entries{c.energy, c.z, c.thickness, false};
    ASSERT_TRUE(computeSchiffSpectrum(state, entries).ok());
    ASSERT_TRUE(writeSpectrumFile(state, entries, folder.path()).ok());
    ASSERT_TRUE(writeRunParameters("memory", c.histories, folder.path()).ok());
    dravik::RunInput fromFiles;
    auto fileError = dravik::readRunInput(fromFiles, folder.path());

    // The text builders take numbers, so the typed texts are first reduced to their leading
    // numbers, as writeSpectrumFile does with its entries.
    auto spectrumText = spectrumFileText(state.relativeFluence, leadingNumber(c.energy),
                                         leadingNumber(c.z), leadingNumber(c.thickness));
    auto parametersText = runParametersText("memory", leadingNumber(c.histories));
    ASSERT_TRUE(spectrumText.ok());
    ASSERT_TRUE(parametersText.ok());
    dravik::RunInput inMemory;
    auto memoryError =
        dravik::readRunInputText(inMemory, spectrumText.value(), parametersText.value());
    // Both paths must agree on whether the input is refused before any values are compared.
    ASSERT_EQ(fileError.has_value(), memoryError.has_value());
    if (fileError) {  // a history total beyond a 32-bit count: the same refusal
      EXPECT_EQ(memoryError->message(), fileError->message());
      continue;
    }
    for (int i = 1; i <= kSpectrumBins; ++i)
      ASSERT_EQ(inMemory.spectrum.fluence[i], fromFiles.spectrum.fluence[i]) << "bin " << i;
    EXPECT_EQ(inMemory.lastBin, fromFiles.lastBin);
    EXPECT_EQ(inMemory.spectrum.accelerationEnergy, fromFiles.spectrum.accelerationEnergy);
    EXPECT_EQ(inMemory.spectrum.targetZ, fromFiles.spectrum.targetZ);
    EXPECT_EQ(inMemory.spectrum.filterThickness, fromFiles.spectrum.filterThickness);
    EXPECT_EQ(inMemory.parameters.historyTotal, fromFiles.parameters.historyTotal);
    EXPECT_EQ(inMemory.parameters.resultFileName, fromFiles.parameters.resultFileName);
    // Per-bin history counts come from the fluences and the total, so they are compared as well.
    EXPECT_EQ(dravik::binHistoryCounts(inMemory), dravik::binHistoryCounts(fromFiles));
  }
}

// The reader on text reports a fault like the reader on files, naming S_SPCTL.dat.
TEST(RunInputCrossCheck, InMemoryInputRefusesLikeTheFiles) {
  std::string spectrum;
  // 400 identical lines, each with zero fluence, followed by valid parameter lines, so the zero
  // fluences are what is refused.
  for (int i = 1; i <= kSpectrumBins; ++i) spectrum += " 0.025, 0.000E+00\r\n";
  spectrum += "10.0\r\n029\r\n01.00\r\n";
  dravik::RunInput input;
  auto error = dravik::readRunInputText(input, spectrum, "x.tmr\r\n3.000E+07\r\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(),
            "Input error: S_SPCTL.dat: every fluence is zero: there is nothing to simulate");
}

// A batched run of the simulation on the workbench's hand-over files: its
// uncertainty file reads like a result file in the results window's reader.
TEST(UncertaintyFileCrossCheck, ReadsLikeAResultFile) {
  testing::TestFolder folder;
  // The shipped water and electron data files are copied next to the hand-over files, because the
  // run is given only this folder.
  for (const char* f : {"water20.dat", "ELDAT.dat"}) {
    std::filesystem::copy_file(std::filesystem::path(SHIPPED_DATA) / f, folder / f);
  }
  SpectrumState state;
  for (int i = 1; i <= kSpectrumBins; ++i) state.leadAttenuation[i] = 30.0 / i;
  SpectrumEntries entries{"10.0", "29", "10.5", false};
  state.spectrumCount = 1;
  ASSERT_TRUE(computeSchiffSpectrum(state, entries).ok());
  ASSERT_TRUE(writeSpectrumFile(state, entries, folder.path()).ok());
  // 3000 histories are split into 4 batches over 2 threads.
  ASSERT_TRUE(writeRunParameters("run1", "3000", folder.path()).ok());
  dravik::RunOptions options;
  options.batched = true;
  options.batch.threads = 2;
  options.batch.batches = 4;
  std::istringstream in;
  std::ostringstream out;
  ASSERT_EQ(dravik::runSimulation(
                in, out, [] { return dravik::ClockTime{}; }, folder.path(), options),
            0)
      << out.str();

  CalculatedTmrTable result, sigma;
  // The result file of the same run must load as well.
  ASSERT_TRUE(loadCalculatedTable(folder / "run1.tmr", result).ok());
  const auto read = loadCalculatedTable(folder / "run1.unc", sigma);
  ASSERT_TRUE(read.ok()) << read.failure().reason;
  const auto header = readResultHeader(folder / "run1.unc");
  ASSERT_TRUE(header.ok());
  // The uncertainty file's header gives the run's total of 3000 histories.
  EXPECT_EQ(header.value().historyTotal, 3000.0);
  for (int f = 1; f <= kFields; ++f) {
    for (int r = 1; r <= kDepthRows; ++r) {
      // Every uncertainty must lie in [0, 1).
      EXPECT_GE(sigma.at(f, r), 0.0) << f << ", " << r;
      EXPECT_LT(sigma.at(f, r), 1.0) << f << ", " << r;
    }
  }
}

}  // namespace
}  // namespace core
