// Depth curves written as the three scanner text exports the scan readers take (mcc, RFA300
// ASCII, w2CAD), for round trips of curves the project computes itself. Lines end in CR LF.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// One PDD of a square field as a scanner would export it.
struct ScanCurve {
  double sideMm = 100.0;
  double ssdMm = 1000.0;
  double energyMV = 6.0;
  std::vector<double> depths;  // [mm] from the surface, ascending
  std::vector<double> values;  // PDD [%]
};

inline std::string number(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}

inline std::string mccText(const std::vector<ScanCurve>& curves) {
  std::string s = "BEGIN_SCAN_DATA\r\n\tFORMAT=TEXT\r\n";
  for (std::size_t n = 0; n < curves.size(); ++n) {
    const ScanCurve& c = curves[n];
    const std::string id = std::to_string(n + 1);
    s += "\tBEGIN_SCAN " + id + "\r\n";
    s += "\t\tMODALITY=X\r\n\t\tENERGY=" + number("%.2f", c.energyMV) + "\r\n";
    s += "\t\tSSD=" + number("%.2f", c.ssdMm) + "\r\n";
    s += "\t\tFIELD_INPLANE=" + number("%.2f", c.sideMm) + "\r\n";
    s += "\t\tFIELD_CROSSPLANE=" + number("%.2f", c.sideMm) + "\r\n";
    s += "\t\tSCAN_CURVETYPE=PDD\r\n\t\tDETECTOR_NAME=MODEL\r\n\t\tBEGIN_DATA\r\n";
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      s += "\t\t\t" + number("%.2f", c.depths[i]) + "\t" + number("%.5E", c.values[i]) + "\r\n";
    s += "\t\tEND_DATA\r\n\tEND_SCAN " + id + "\r\n";
  }
  return s + "END_SCAN_DATA\r\n";
}

inline std::string rfa300Text(const std::vector<ScanCurve>& curves) {
  std::string s = ":MSR \t" + std::to_string(curves.size()) + "\t # number of measurements\r\n";
  s += ":SYS BDS 0 # scanner system\r\n";
  for (std::size_t n = 0; n < curves.size(); ++n) {
    const ScanCurve& c = curves[n];
    s += "# measurement " + std::to_string(n + 1) + "\r\n";
    s += "%VNR 1.0\r\n%MOD \tRAT\r\n%TYP \tSCN\r\n%SCN \tDPT\r\n%FLD \tION\r\n";
    s += "%FSZ \t" + number("%.0f", c.sideMm) + "\t" + number("%.0f", c.sideMm) + "\r\n";
    s += "%BMT \tPHO\t" + number("%.1f", c.energyMV) + "\r\n";
    s += "%SSD \t" + number("%.0f", c.ssdMm) + "\r\n";
    s += "%PTS \t" + std::to_string(c.depths.size()) + "\r\n";
    s += "%STS \t0.0\t0.0\t" + number("%.1f", c.depths.front()) + " # start x y z\r\n";
    s += "%EDS \t0.0\t0.0\t" + number("%.1f", c.depths.back()) + " # end x y z\r\n";
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      s += "= \t0.0\t0.0\t" + number("%.1f", c.depths[i]) + "\t" + number("%.4f", c.values[i]) +
           "\r\n";
    s += ":EOM  # end of measurement\r\n";
  }
  return s + ":EOF # end of file\r\n";
}

// The depth axis into the water is negative, as the scanner writes it.
inline std::string w2cadText(const std::vector<ScanCurve>& curves) {
  std::string s = "$NUMS " + number("%03.0f", static_cast<double>(curves.size())) + "\r\n";
  for (const ScanCurve& c : curves) {
    s += "$STOM\r\n%VERSION 02\r\n%DETY CHA\r\n";
    s += "%BMTY PHO " + number("%.0f", c.energyMV) + "MV\r\n";
    s += "%TYPE OPD\r\n%AXIS Z\r\n%PNTS " + std::to_string(c.depths.size()) + "\r\n";
    s += "%SSD " + number("%.0f", c.ssdMm) + "\r\n";
    s += "%FLSZ " + number("%.0f", c.sideMm) + "*" + number("%.0f", c.sideMm) + "\r\n";
    for (std::size_t i = 0; i < c.depths.size(); ++i)
      s += "<+000.0 +000.0 " + number("%+06.1f", -c.depths[i]) + " " +
           number("%+09.4f", c.values[i]) + ">\r\n";
    s += "$ENOM\r\n";
  }
  return s + "$ENOD\r\n";
}

}  // namespace bench
