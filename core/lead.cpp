/*
 * Reads the lead table from a free-form file and turns it into one attenuation coefficient per
 * spectrum bin. readLeadTable reads a title, a row count and a multiplier, then for each row an
 * energy and five coefficients. It stores the energy times 1000 and the coefficient sum times the
 * multiplier, then checks what leadAttenuation needs. leadAttenuation interpolates log-log between
 * rows at each bin centre. The caller's objects are written only after every step has succeeded.
 */
#include "core/lead.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/free_form.h"

namespace core {
namespace {

Failure leadFailure(const std::string& file, const std::string& reason) {
  return Failure{file, reason, file + " を読めません: " + reason};
}

// A number as written in a message: the shortest text that reads back to it.
std::string shortest(double x) {
  char buffer[32];
  // to_chars with no format gives the shortest text that reads back to the same value: 2.5 is
  // written "2.5", not "2.500000".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

std::string rowText(int j) { return std::to_string(j) + " 行目のデータ"; }

}  // namespace

Status readLeadTable(const std::filesystem::path& file, LeadTable& table) {
  std::string name = file.filename().string();
  auto opened = FreeFormReader::open(file);
  if (!opened) return leadFailure(name, opened.failure().reason);
  FreeFormReader& in = opened.value();

  auto title = in.readText();
  if (!title) return leadFailure(name, "表題: " + title.failure().reason);
  auto n = in.readNumber();
  if (!n) return leadFailure(name, "データ行数: " + n.failure().reason);
  // The count arrives as a double, so 3.5 or 1e9 is refused here, before the int conversion at
  // rowCount.
  if (n.value() != std::floor(n.value()) || n.value() < 3 || n.value() > kMaxLeadRows)
    return leadFailure(
        name, "データ行数 " + shortest(n.value()) + " は 3 から 70 までの整数でなければなりません");
  auto multiplier = in.readNumber();
  if (!multiplier) return leadFailure(name, "係数の倍率: " + multiplier.failure().reason);

  LeadTable read;
  read.rowCount = static_cast<int>(n.value());
  for (int j = 1; j <= read.rowCount; ++j) {
    auto energy = in.readNumber();
    if (!energy) return leadFailure(name, rowText(j) + "のエネルギー: " + energy.failure().reason);
    // Energies are kept in keV, the unit of binEnergy; this is why the last-row check compares
    // with 19975 while its message names 19.975 MeV.
    read.leadTableEnergy[j] = energy.value() * 1000.0;
    double sum = 0.0;
    for (int c = 1; c <= 5; ++c) {
      auto coefficient = in.readNumber();
      if (!coefficient)
        return leadFailure(
            name, rowText(j) + "の係数 " + std::to_string(c) + ": " + coefficient.failure().reason);
      sum = sum + coefficient.value();  // summed in column order
    }
    read.leadTableMu[j] = sum * multiplier.value();
  }

  // What the interpolation needs: logarithms of energies and coefficients from row 2 on, a
  // strictly rising pair of rows 2 and 3, no falling energy, and a last row above bin 400.
  for (int j = 2; j <= read.rowCount; ++j) {
    double E = read.leadTableEnergy[j];
    double mu = read.leadTableMu[j];
    // Row 1 is read but neither checked here nor used by leadAttenuation, which only looks at rows
    // 2 and later.
    if (!std::isfinite(E) || E <= 0.0)
      return leadFailure(name, rowText(j) + "のエネルギーが正の数ではありません");
    if (!std::isfinite(mu) || mu <= 0.0)
      return leadFailure(name,
                         rowText(j) + "の減弱係数（5 つの係数の和 × 倍率）が正の数ではありません");
    if (j >= 3 && E < read.leadTableEnergy[j - 1])
      return leadFailure(name, rowText(j) + "のエネルギーが前の行より小さくなっています");
  }
  // Rows 2 and 3 bound the first interpolation interval, so equal energies there would make
  // leadAttenuation divide by zero. Its search steps past later equal energies.
  if (read.leadTableEnergy[3] == read.leadTableEnergy[2])
    return leadFailure(name, "2 行目と 3 行目のデータのエネルギーが同じです");
  // Every bin centre, up to 19975 keV, must find a row above it.
  if (read.leadTableEnergy[read.rowCount] <= binEnergy(kSpectrumBins))
    return leadFailure(name, "最後のデータのエネルギーが 19.975 MeV を超えていません");

  // read is copied out only here, so a failure leaves the caller's table unchanged.
  table = read;
  return {};
}

LeadCoefficients leadAttenuation(const LeadTable& table) {
  LeadCoefficients mu{};
  const auto& E = table.leadTableEnergy;
  const auto& M = table.leadTableMu;
  for (int i = 1; i <= kSpectrumBins; ++i) {
    double k = binEnergy(i);
    // The first row j >= 3 above k; rows 1 and 2 never end the search.
    int j = 3;
    while (j < table.rowCount && k >= E[j]) ++j;
    // f places k between rows j−1 and j on a log scale, and mu becomes M[j−1]·(M[j]/M[j−1])^f.
    // With E[2] = 10, E[3] = 50 and k = 25 keV, f = ln 2.5 / ln 5 ≈ 0.57. A k below E[2] gives a
    // negative f, which extrapolates from rows 2 and 3.
    double f = (std::log(k) - std::log(E[j - 1])) / (std::log(E[j]) - std::log(E[j - 1]));
    mu[i] = std::exp(std::log(M[j - 1]) + (std::log(M[j]) - std::log(M[j - 1])) * f);
  }
  return mu;
}

Status readLeadTable(const std::filesystem::path& file, LeadTable& table,
                     LeadCoefficients& coefficients) {
  LeadTable read;
  Status status = readLeadTable(file, read);
  if (!status) return status;
  // Coefficients come only from a table that passed every check, and both outputs are written
  // together.
  table = read;
  coefficients = leadAttenuation(read);
  return {};
}

}  // namespace core
