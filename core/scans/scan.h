// Measured water-tank scans: the photon depth curves read from a scanner's export, the scans
// left aside and why, and the notes the reading made.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace core::scans {

// The largest square field side the model takes [mm]: the dose kernel reaches 25 cm from the
// axis, which holds a 35 cm square (half-diagonal 24.7 cm). A wider measured field would be cut
// by the kernel, so such a scan is refused rather than compared with a truncated prediction.
constexpr double kMaxFieldSide = 350.0;

enum class CurveKind { pdd, tpr, tmr };

// "PDD", "TPR" or "TMR".
const char* kindName(CurveKind kind);

// One photon depth curve as measured.
struct DepthCurve {
  std::vector<double> depths;  // [mm] from the water surface, ascending, each depth once
  std::vector<double> values;  // the signal as measured (not renormalised), one per depth
  CurveKind kind = CurveKind::pdd;
  double fieldSide = 0.0;     // [mm], the square field or the equivalent square of a rectangle
  std::optional<double> ssd;  // source-surface distance [mm], when the file gives it
  std::optional<double> isocentre;  // source-axis distance [mm], when the file gives it
  std::string energy;               // the beam energy as the file writes it ("6.00", "18 MV")
  std::string detector;             // the detector as the file names it; empty when not given
  std::string sourceFile;           // the file read, as named by the caller
  int scan = 0;                     // the scan's number in the file, 1 for the first
  int line = 0;                     // the 1-based line where the scan starts
};

// A scan of the file that is not a photon depth curve the model can be compared with.
struct SkippedScan {
  int scan = 0;  // number in the file, 1 for the first
  int line = 0;  // line where it starts
  std::string english;
  std::string japanese;
};

// Something the reader changed or assumed, worth telling the user.
struct ScanNote {
  int scan = 0;  // 0: the note is about the whole file
  std::string english;
  std::string japanese;
};

// Everything read from one file.
struct ScanFile {
  std::string format;  // "mcc", "rfa300", "w2cad" or "csv"
  std::vector<DepthCurve> curves;
  std::vector<SkippedScan> skipped;
  std::vector<ScanNote> notes;
};

}  // namespace core::scans
