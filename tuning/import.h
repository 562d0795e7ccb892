// Measured depth curves converted to a reference TMR file (.std) for the results window: the ten
// square sides 4 ... 35 cm at 30 depths from 0 to 300 mm, in the layout the results window reads
// (line 1 the TPR20,10 alone, line 2 a caption, then one row per depth: the depth in mm and the
// ten TMR values, comma-separated, lines ending in CR LF).
//
// The conversion, after the fit of the spectrum to the curves (measured_fit.h) has given each
// curve its scale (the measured value per unit of the model):
//  - A TMR or TPR curve of side r gives TMR(d; r) = M(d) / scale.
//  - A PDD at SSD f with its side r stated at distance f_ref gives, at depth d, the TMR of the
//    side the beam has there, r_d = r (f + d) / f_ref, by
//        TMR(d; r_d) = P(d) / 100 ((f + d) / (f + d_m))^2 T_m Sp(r_m) / Sp(r_d),
//    P = M / scale (100 at the model's maximum), d_m the depth of the model PDD's maximum, r_m
//    the side there and T_m = TMR_model(d_m; r_m) (the classic relation takes it as 1: the
//    PDD's maximum at the TMR's; the model gives its small difference). The phantom-scatter
//    factors Sp come from a user table (--sp) or from the model at the fitted spectrum: in the
//    model the relation holds exactly between its own PDD and TMR, so Sp(r_m) / Sp(r_d) =
//    TMR_model(d; r_d) / (T_m P_model(d) / 100 ((f + d) / (f + d_m))^2).
//  - Each curve then gives, at every depth it covers, the ratio q = TMR measured / TMR of the
//    model at the same side. A side of the table that was measured takes q of its curves (their
//    mean when several), a side between two measured sides takes q linear in the side between
//    the nearest measured side below and above (both covering the depth), and the value is q
//    times the model's TMR of the table's side. Measurements are never extrapolated: a side
//    outside the measured sides, and a depth that the curves it needs do not reach, takes the
//    model's TMR at the fitted spectrum, and the file and the console say so.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/reference_file.h"
#include "tuning/kernel_library.h"
#include "tuning/measured_fit.h"
#include "tuning/prediction.h"

namespace tuning {

// The depths of the converted table [mm]: finer through the build-up, every 10 mm to 160 mm,
// then every 20 mm (250 and 290 mm besides), 30 rows, 100 and 200 mm among them.
constexpr std::array<double, 30> kImportDepths = {0,   5,   10,  15,  20,  25,  30,  35,  40,  50,
                                                  60,  70,  80,  90,  100, 110, 120, 130, 140, 150,
                                                  160, 180, 200, 220, 240, 250, 260, 280, 290, 300};

// Phantom-scatter factors of a user table: sides [mm] ascending and Sp, linear between them.
struct ScatterTable {
  std::filesystem::path file;
  std::vector<double> sides, sp;
};
// Reads a table of rows "side_cm, Sp" (comma or blanks; lines beginning with '#' and blank lines
// skipped; at least 2 rows; sides rising, Sp positive). A failure names the file and the line.
core::Result<ScatterTable> readScatterTable(const std::filesystem::path& file);

enum class ColumnSource { measured, interpolated, model };
const char* sourceName(ColumnSource s);  // "measured", "interpolated", "model"

struct ConvertedTable {
  core::ReferenceTable table;  // rows at kImportDepths, tpr = the table's own TPR20,10
  std::array<ColumnSource, kFields + 1> source{};
  // Per field, the depths [mm] whose value came from the model although the column is measured
  // or interpolated (the curves it needs do not reach them).
  std::array<std::vector<double>, kFields + 1> modelDepths;
  bool userScatter = false;       // Sp from --sp
  std::optional<double> pdd2010;  // of a measured 10 x 10 cm PDD at SSD 100 cm
};

// The table converted from `curves` with their fitted `scales` at the spectrum `weights`, the
// scatter factors from `scatter` when given (a side outside it is an error, never extrapolated).
core::Result<ConvertedTable> convertCurves(const KernelLibrary& library, const BinWeights& weights,
                                           const std::vector<MeasuredCurve>& curves,
                                           const std::vector<double>& scales,
                                           const ScatterTable* scatter);

// "measured: 10, 20 cm; interpolated: 12, 15 cm; model: 4, 6, 8, 25, 30, 35 cm".
std::string columnSummary(const ConvertedTable& t);

// The file's text: the TPR20,10 ("0.000"), the caption with the fields and the column summary,
// the 30 rows (depth, then ten TMR values "0.0000"), CR LF.
std::string stdText(const ConvertedTable& t);

}  // namespace tuning
