// Pieces the scan readers share: lines without their ends, numbers read whole, and the scan
// being read, turned into a depth curve (or a skipped scan) once it is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/scans/scan.h"

namespace core::scans::detail {

struct TextLine {
  int number = 0;         // 1-based
  std::string_view text;  // without CR LF or LF, without the byte-order mark
};

// The lines of `bytes`: a UTF-8 byte-order mark at the start is dropped, lines end at LF with an
// optional CR before it; a last line without an end counts.
std::vector<TextLine> splitLines(std::string_view bytes);

// `text` without blanks (spaces, tabs) at either end.
std::string_view trim(std::string_view text);

// Pieces of `text` separated by any run of blanks.
std::vector<std::string_view> words(std::string_view text);

// `a` and `b` equal, ignoring ASCII case.
bool sameWord(std::string_view a, std::string_view b);

// A whole, finite number ("12", "-3.5", "+1.0E+02"); nothing else on either side but blanks.
std::optional<double> number(std::string_view text);

// A whole non-negative integer that fits an int.
std::optional<int> count(std::string_view text);

// A failure of the content of `file` at `line`.
Failure malformed(const std::string& file, int line, const std::string& english,
                  const std::string& japanese);

// `text` quoted for a message, shortened when long.
std::string shown(std::string_view text);

// A scan as read so far, in the terms all layouts share.
struct PendingScan {
  struct Point {
    double depth = 0.0;  // [mm] as the file gives it
    double value = 0.0;
    int line = 0;
  };

  int scan = 0;  // number in the file, 1 for the first
  int line = 0;  // where it starts

  // Set by the layout when this is not an open photon depth curve.
  bool skip = false;
  std::string skipEnglish;
  std::string skipJapanese;

  CurveKind kind = CurveKind::pdd;
  std::optional<double> fieldA, fieldB;  // [mm]
  int fieldLine = 0;                     // where the field size is given
  std::optional<double> ssd, isocentre;  // [mm]
  int ssdLine = 0;
  std::string energy;
  std::string detector;
  // The depth axis may point into the water as negative (w2CAD): a curve with every depth
  // <= 0 then has its sign turned.
  bool depthsMayBeNegative = false;
  std::vector<Point> points;

  void skipBecause(std::string english, std::string japanese);
};

// Adds `scan` to `out` as a depth curve or a skipped scan, with its notes, or says what is
// wrong with it. The checks of a depth curve: rows present, field size given and positive,
// SSD positive when given, depths from the surface, values not negative.
Status finishScan(PendingScan& scan, const std::string& file, ScanFile& out);

}  // namespace core::scans::detail
