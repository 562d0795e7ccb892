#include "core/scans/read_scans.h"

#include <fstream>
#include <iterator>

#include "core/scans/scan_parsing.h"

namespace core::scans {

using namespace detail;

Result<ScanFile> readScanText(std::string_view bytes, const std::string& file) {
  // The layout shows in the first line that is neither blank nor a '#' comment: each scanner
  // export opens with its own marker, a CSV with a number or its column header.
  for (const auto& line : splitLines(bytes)) {
    const std::string_view t = trim(line.text);
    if (t.empty() || t.front() == '#') continue;
    if (t == "BEGIN_SCAN_DATA") return readMcc(bytes, file);
    if (t.front() == ':') return readRfa300(bytes, file);
    if (t.front() == '$') return readW2cad(bytes, file);
    const char c = t.front();
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
        sameWord(t.substr(0, 8), "depth_mm"))
      return readScanCsv(bytes, file);
    return failureAt(
        FailureKind::mismatch, file, line.number,
        "not a scan layout read here (mcc, RFA300, w2CAD or depth_mm,value CSV): " + shown(t),
        "読み込める測定データの形式（mcc、RFA300、w2CAD、depth_mm,value の CSV）"
        "ではありません: " +
            shown(t));
  }
  // Blank lines and comments only: a CSV of no curves, unless its comments open one.
  return readScanCsv(bytes, file);
}

Result<ScanFile> readScans(const std::filesystem::path& path) {
  const std::string file = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return failureAt(FailureKind::missing, file, 0, "the file cannot be opened",
                     "ファイルを開けません");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return failureAt(FailureKind::missing, file, 0, "the file cannot be read",
                     "ファイルを読み込めません");
  return readScanText(bytes, file);
}

}  // namespace core::scans
