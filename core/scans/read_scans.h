// Readers of measured water-tank scans: three scanner text exports and a plain CSV.
//
// Layouts read (each with several scans per file, CR LF or LF line ends, an optional UTF-8
// byte-order mark):
//  - "mcc": BEGIN_SCAN_DATA, scans BEGIN_SCAN n ... END_SCAN n with KEY=VALUE lines (MODALITY,
//    ENERGY, SSD, ISOCENTER, FIELD_INPLANE, FIELD_CROSSPLANE, SCAN_CURVETYPE, DETECTOR_NAME...),
//    rows "position signal [reference]" between BEGIN_DATA and END_DATA, END_SCAN_DATA.
//  - RFA300 ASCII: :MSR n, :SYS BDS, scans of %KEY lines (%SCN DPT|PRO|DIA, %FLD, %FSZ a b,
//    %BMT PHO|ELE energy, %SSD, %PTS n ...) and rows "= x y z dose", each ended by :EOM; :EOF.
//  - w2CAD: $NUMS n, scans $STOM ... $ENOM of %KEY lines (%BMTY, %TYPE OPD|OPP|WDD|WDP|DPR,
//    %AXIS, %PNTS, %SSD, %FLSZ a*b, %DETY ...) and rows "<x y z dose>"; $ENOD. The depth axis
//    often points into the water as negative: a curve whose depths are all <= 0 is turned round.
//  - CSV: rows "depth_mm,value" (the header row optional), each curve introduced by '#' lines
//    holding kind=PDD|TPR|TMR, field_mm=, ssd_mm= (and optionally energy=, detector=).
//
// Every photon depth curve (PDD, TPR, TMR) becomes a DepthCurve: depths from the surface in
// ascending order, a depth measured more than once given the mean of its values. A rectangular
// a x b field becomes the equivalent square 2ab / (a + b), with a note.
//
// Profiles, diagonal scans, electron scans, wedged-field scans and anything else that is not an
// open photon depth curve are listed as skipped with the reason. So is a field wider than
// 35 cm on either side (kMaxFieldSide): the kernel's 25 cm radius holds no more, and such a
// field is never silently cut. Only that scan is refused: the good scans of the same file are
// still returned, so one oversized field in a session's export does not lose the rest.
//
// Malformed input (a scan not ended, a row that is not numbers, a point count that disagrees
// with the rows, negative or non-finite values, a missing or non-positive field size or SSD,
// ...) fails the whole file with a Failure naming the file, the line and what is wrong, in
// English and Japanese. The readers only read: nothing is ever written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/scans/scan.h"

namespace core::scans {

// Reads `path`, telling the layout from its content.
Result<ScanFile> readScans(const std::filesystem::path& path);

// The same for a file's bytes already in memory; `file` names it in failures and curves.
Result<ScanFile> readScanText(std::string_view bytes, const std::string& file);

// One layout each, for bytes already in memory.
Result<ScanFile> readMcc(std::string_view bytes, const std::string& file);
Result<ScanFile> readRfa300(std::string_view bytes, const std::string& file);
Result<ScanFile> readW2cad(std::string_view bytes, const std::string& file);
Result<ScanFile> readScanCsv(std::string_view bytes, const std::string& file);

}  // namespace core::scans
