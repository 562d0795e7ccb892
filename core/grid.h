// The grid every part of the system shares, declared once: the spectrum bins, the square
// fields, the depth rows of a result table and where TPR20,10 is read.
#pragma once

#include <array>

namespace core {

constexpr int kSpectrumBins = 400;  // 50 keV bins from 0 to 20 MeV, numbered 1 ... 400
constexpr double kBinWidth = 50.0;  // [keV]
constexpr int kFields = 10;         // square fields of the TMR tables, numbered 1 ... 10
constexpr int kDepthRows = 300;     // 1 mm depth rows of a result table, numbered 1 ... 300
constexpr int kCurveValues = kFields * kDepthRows;  // one table, field-major
constexpr int kMaxReferenceRows = 30;               // depth rows a reference file may hold

// TPR20,10: the 10 cm x 10 cm field, TMR of the row ending at 200 mm over that ending at 100 mm.
constexpr int kTprField = 4;
constexpr int kTprRow20 = 200;
constexpr int kTprRow10 = 100;

// Centre of bin i: bin i covers 50(i - 1) ... 50 i keV, so 25 keV ... 19975 keV.
constexpr double binEnergy(int i) { return kBinWidth * i - 25.0; }  // [keV]
// The same centre in single precision, the source energy of the transport.
constexpr float binEnergyF(int i) { return 50.0f * static_cast<float>(i) - 25.0f; }  // [keV]
static_assert(binEnergy(1) == 25.0 && binEnergy(kSpectrumBins) == 19975.0);
static_assert(binEnergyF(kSpectrumBins) == 19975.0f);

// Sides of the ten square fields [cm], in table column order; slot 0 unused.
constexpr std::array<int, kFields + 1> fieldSides = {0, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35};
static_assert(fieldSides[kTprField] == 10);

// Index of field f (1 ... 10), row d (1 ... 300) in a field-major table of kCurveValues.
constexpr int curveIndex(int f, int d) { return (f - 1) * kDepthRows + (d - 1); }

}  // namespace core
