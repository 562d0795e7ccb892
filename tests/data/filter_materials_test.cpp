// The filter materials' data files against an independent source: xraylib's total photon cross
// sections (C library, Debian libxrl-dev) below 800 keV, where its tables end, and Klein-Nishina
// Compton scattering above; the filtered spectrum against one computed here from xraylib; and
// the attenuation minima that pair production sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/grid.h"
#include "core/materials.h"
#include "core/schiff.h"

#ifdef HAVE_XRAYLIB
#include <xraylib.h>
#endif

namespace {

const std::filesystem::path kData = SHIPPED_DATA_DIR;

core::LeadCoefficients coefficientsOf(core::Material material) {
  auto read = core::readMaterialAttenuation(kData, material);
  EXPECT_TRUE(read.ok()) << read.failure().message;
  return read.ok() ? read.value() : core::LeadCoefficients{};
}

std::string nameOf(core::Material material) {
  return std::string(core::materialInfo(material).englishName);
}

// Every file meets the spectrum's needs: row 2 below the first bin centre and row 3 above it, the
// last row above the last bin centre, and the K edge of lead and tungsten (the only edges above
// 20 keV) as a pair of rows of one energy, below-edge coefficient first.
struct Rows {
  core::Material material;
  int rowCount;
  double edgeKeV;  // 0: no edge in the rows
};
constexpr Rows kRows[] = {
    {core::Material::lead, 58, 88.004},   {core::Material::copper, 55, 0.0},
    {core::Material::iron, 55, 0.0},      {core::Material::tungsten, 58, 69.525},
    {core::Material::aluminium, 55, 0.0},
};

TEST(FilterMaterials, RowsMeetTheSpectrumsNeeds) {
  for (const Rows& r : kRows) {
    SCOPED_TRACE(nameOf(r.material));
    core::FilterTable table;
    const core::Status status =
        core::readFilterTable(kData / core::materialInfo(r.material).dataFile, table);
    ASSERT_TRUE(status.ok()) << status.failure().message;
    EXPECT_EQ(table.rowCount, r.rowCount);
    const auto& E = table.leadTableEnergy;
    EXPECT_LT(E[2], core::binEnergy(1));
    EXPECT_GT(E[3], core::binEnergy(1));
    EXPECT_EQ(E[table.rowCount], 30000.0);
    int edges = 0;
    for (int j = 3; j <= table.rowCount; ++j) {
      ASSERT_GE(E[j], E[j - 1]) << "row " << j;
      if (E[j] == E[j - 1]) {
        ++edges;
        EXPECT_NEAR(E[j], r.edgeKeV, 1e-9);
        EXPECT_GT(table.leadTableMu[j], 3.0 * table.leadTableMu[j - 1]);
      }
    }
    EXPECT_EQ(edges, r.edgeKeV > 0.0 ? 1 : 0);
  }
}

// xraylib's tables end at 800 keV: bins 1 ... 16 (25 ... 775 keV).
constexpr int kXraylibBins = 16;

// Largest relative difference of a bin coefficient from xraylib's CS_Total x density. At XCOM's
// grid energies xraylib's total agrees with the files' row sums to 0.01 %; between them the
// spectrum interpolates the summed coefficient log-log, where XCOM (and xraylib) interpolate each
// partial, and the two part most where the photoelectric share falls fastest: printed below,
// copper 3.5 % and iron 3.6 % at 125 keV (between XCOM's 100 and 150 keV), aluminium 1.5 % at
// 25 keV, lead and tungsten 0.6 %; every other bin within 1 %.
constexpr double kXraylibTolerance = 0.04;

#ifdef HAVE_XRAYLIB
double xraylibMu(int Z, double density, double keV) {
  xrl_error* error = nullptr;
  const double cs = CS_Total(Z, keV, &error);  // [cm^2/g]
  if (error) {
    ADD_FAILURE() << "xraylib CS_Total(" << Z << ", " << keV << "): " << error->message;
    xrl_error_free(error);
    return 0.0;
  }
  return cs * density;
}
#endif

#ifndef HAVE_XRAYLIB
#define REQUIRE_XRAYLIB() GTEST_SKIP() << "xraylib's C library (Debian libxrl-dev) is not installed"
#else
#define REQUIRE_XRAYLIB() (void)0
#endif

TEST(FilterMaterials, DensitiesAreThoseOfTheElements) {
  REQUIRE_XRAYLIB();
#ifdef HAVE_XRAYLIB
  for (const core::MaterialInfo& m : core::materials()) {
    const double reference = ElementDensity(m.atomicNumber, nullptr);
    EXPECT_NEAR(m.density / reference - 1.0, 0.0, 5e-4) << m.englishName << ": " << reference;
    EXPECT_EQ(SymbolToAtomicNumber(std::string(m.symbol).c_str(), nullptr), m.atomicNumber);
  }
#endif
}

TEST(FilterMaterials, BinCoefficientsAgreeWithXraylibBelow800keV) {
  REQUIRE_XRAYLIB();
#ifdef HAVE_XRAYLIB
  std::printf("  relative difference from xraylib CS_Total x density [%%]\n  keV  ");
  for (const core::MaterialInfo& m : core::materials())
    std::printf("%10.*s", static_cast<int>(m.symbol.size()), m.symbol.data());
  std::printf("\n");
  std::array<core::LeadCoefficients, 5> mu;
  for (const core::MaterialInfo& m : core::materials())
    mu[static_cast<size_t>(m.id)] = coefficientsOf(m.id);
  for (int i = 1; i <= kXraylibBins; ++i) {
    const double k = core::binEnergy(i);
    std::printf("  %4.0f ", k);
    for (const core::MaterialInfo& m : core::materials()) {
      const double reference = xraylibMu(m.atomicNumber, m.density, k);
      const double ours = mu[static_cast<size_t>(m.id)][i];
      std::printf("%10.2f", 100.0 * (ours / reference - 1.0));
      EXPECT_NEAR(ours / reference, 1.0, kXraylibTolerance)
          << m.englishName << ", bin " << i << " (" << k << " keV): " << ours << " against "
          << reference << " cm^-1";
    }
    std::printf("\n");
  }
#endif
}

// Above 800 keV: Klein-Nishina scattering on Z free electrons per atom. The coefficient holds
// it and more (photoelectric absorption, pair production), less the binding of the electrons
// (a few tenths of a percent here); for aluminium, iron and copper up to 1.5 MeV Compton
// scattering is all but the whole attenuation (ratios 1.002 ... 1.022).
double kleinNishina(double keV) {  // [cm^2 per electron]
  constexpr double re = 2.8179403262e-13;
  constexpr double pi = 3.14159265358979323846;
  const double x = keV / 510.99895;
  const double l = std::log(1.0 + 2.0 * x);
  return 2.0 * pi * re * re *
         ((1.0 + x) / (x * x) * (2.0 * (1.0 + x) / (1.0 + 2.0 * x) - l / x) + l / (2.0 * x) -
          (1.0 + 3.0 * x) / ((1.0 + 2.0 * x) * (1.0 + 2.0 * x)));
}

TEST(FilterMaterials, AboveXraylibsRangeComptonScatteringSetsTheFloor) {
  REQUIRE_XRAYLIB();
#ifdef HAVE_XRAYLIB
  constexpr double avogadro = 6.02214076e23;
  for (const core::MaterialInfo& m : core::materials()) {
    const core::LeadCoefficients mu = coefficientsOf(m.id);
    const double perElectron =
        m.atomicNumber * avogadro / AtomicWeight(m.atomicNumber, nullptr) * m.density;
    for (int i = kXraylibBins + 1; i <= core::kSpectrumBins; ++i) {
      const double k = core::binEnergy(i);
      const double ratio = mu[i] / (kleinNishina(k) * perElectron);
      EXPECT_GT(ratio, 0.99) << m.englishName << " at " << k << " keV";
      if (m.atomicNumber <= 29 && k <= 1500.0) {
        EXPECT_LT(ratio, 1.03) << m.englishName << " at " << k << " keV";
      }
    }
  }
#endif
}

// The filtered spectrum of the core, with a material's coefficients, against one computed here
// from Schiff's terms and xraylib's coefficients, for 0.8 MeV electrons (bins 1 ... 16, all
// within xraylib's tables). Both are normalised to their own maximum, so bin i may differ by
// exp(-t (dmu_i - dmu_max)) with |dmu| <= kXraylibTolerance x mu.
struct SpectrumCase {
  core::Material material;
  const char* thicknessMm;
};
constexpr SpectrumCase kSpectrumCases[] = {
    {core::Material::lead, "0.5"}, {core::Material::tungsten, "0.5"}, {core::Material::copper, "2"},
    {core::Material::iron, "2"},   {core::Material::aluminium, "10"},
};

TEST(FilterMaterials, FilteredSpectrumMatchesOneFromXraylib) {
  REQUIRE_XRAYLIB();
#ifdef HAVE_XRAYLIB
  constexpr double T0 = 0.8, Z = 74.0;
  for (const SpectrumCase& c : kSpectrumCases) {
    const core::MaterialInfo& m = core::materialInfo(c.material);
    SCOPED_TRACE(nameOf(c.material) + ", " + c.thicknessMm + " mm");
    core::SpectrumState state;
    state.leadAttenuation = coefficientsOf(c.material);
    state.spectrumCount = 1;
    auto outcome = core::computeSchiffSpectrum(state, {"0.8", "74", c.thicknessMm, false});
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    ASSERT_EQ(outcome->filledBins, kXraylibBins);

    const double t = std::stod(c.thicknessMm) * 0.1;  // [cm]
    std::array<double, kXraylibBins + 1> independent{}, mu{};
    double maximum = 0.0;
    int top = 0;
    for (int i = 1; i <= kXraylibBins; ++i) {
      const double k = core::binEnergy(i);
      mu[i] = xraylibMu(m.atomicNumber, m.density, k);
      independent[i] = std::max(0.0, core::schiffTerms(T0, Z, k).value * std::exp(-t * mu[i]));
      if (independent[i] > maximum) {
        maximum = independent[i];
        top = i;
      }
    }
    ASSERT_GT(maximum, 0.0);
    int compared = 0;
    for (int i = 1; i <= kXraylibBins; ++i) {
      const double expected = independent[i] / maximum;
      if (expected < 1e-6) continue;  // the core clears values <= 1e-10
      const double allowed = t * kXraylibTolerance * (mu[i] + mu[top]);
      EXPECT_LE(std::abs(std::log(state.relativeFluence[i] / expected)), allowed + 1e-12)
          << "bin " << i << ": " << state.relativeFluence[i] << " against " << expected;
      ++compared;
    }
    EXPECT_GE(compared, 10);
    for (int i = kXraylibBins + 1; i <= core::kSpectrumBins; ++i)
      ASSERT_EQ(state.relativeFluence[i], 0.0) << "bin " << i;
  }
#endif
}

// Pair production makes the attenuation rise again at high energy, so each material passes the
// most at some energy: lead and tungsten near 3 ... 4 MeV, copper and iron near 8 ... 10 MeV,
// aluminium not below 20 MeV (its minimum lies beyond the last bin). Aluminium attenuates least
// per mm at every bin.
struct Minimum {
  core::Material material;
  double lowMeV, highMeV;
};
constexpr Minimum kMinima[] = {
    {core::Material::lead, 3.0, 4.5},        {core::Material::tungsten, 3.0, 4.5},
    {core::Material::copper, 7.5, 10.5},     {core::Material::iron, 8.0, 11.0},
    {core::Material::aluminium, 19.0, 20.0},
};

TEST(FilterMaterials, AttenuationMinimaLieWherePairProductionTakesOver) {
  constexpr double t = 1.0;  // [cm], 10 mm
  std::printf("  material   minimum of mu at [MeV]   mu [cm^-1]   transmission of 10 mm\n");
  for (const Minimum& e : kMinima) {
    const core::LeadCoefficients mu = coefficientsOf(e.material);
    const int at = static_cast<int>(std::min_element(mu.begin() + 1, mu.end()) - mu.begin());
    const double MeV = core::binEnergy(at) / 1000.0;
    std::printf("  %-10s %14.3f %17.4f %16.4f\n", nameOf(e.material).c_str(), MeV, mu[at],
                std::exp(-t * mu[at]));
    EXPECT_GE(MeV, e.lowMeV) << nameOf(e.material);
    EXPECT_LE(MeV, e.highMeV) << nameOf(e.material);
  }
  const core::LeadCoefficients aluminium = coefficientsOf(core::Material::aluminium);
  for (const core::MaterialInfo& m : core::materials()) {
    if (m.id == core::Material::aluminium) continue;
    const core::LeadCoefficients mu = coefficientsOf(m.id);
    for (int i = 1; i <= core::kSpectrumBins; ++i)
      ASSERT_LT(aluminium[i], mu[i]) << m.englishName << ", bin " << i;
  }
}

}  // namespace
