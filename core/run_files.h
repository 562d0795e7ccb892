// The hand-over files of a simulation run (S_SPCTL.dat, B2F.dat) and the spectrum copy.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/durable_file.h"
#include "core/failure.h"
#include "core/materials.h"
#include "core/schiff.h"

namespace core {

constexpr const char* kSpectrumFileName = "S_SPCTL.dat";
constexpr const char* kRunParametersFileName = "B2F.dat";
constexpr int kSpectrumFileLines = 403;

// The bytes of S_SPCTL.dat for the fluences of bins 1 ... 400 and the three numbers of lines
// 401 ... 403 (energy [MeV], Z, thickness [mm]), laid out as writeSpectrumFile describes. Fails,
// with the reason in Japanese and English and the bin as the line, for a fluence that is not
// finite or too large for nine columns. A filter of another material than lead carries its
// symbol after the thickness on line 403 ("60.00 Cu"): the simulation reads only the first number
// of that line, and a lead filter's file stays as it always was.
Result<std::string> spectrumFileText(const std::array<double, kSpectrumBins + 2>& relativeFluence,
                                     double energy, double Z, double thicknessMm,
                                     Material material = kDefaultMaterial);

// The filter material a spectrum file's text names on its thickness line (line 403): the word
// after the thickness, lead when there is none. An unknown word fails as materialByName does;
// a text of fewer than 403 lines is taken as lead (the run input reader reports it).
Result<Material> spectrumFileMaterial(std::string_view spectrumText);

// The bytes of B2F.dat: the name followed by ".tmr", then the history total by "0.000E+00", each
// line ending in CR LF. Fails for a name holding a line end or a history total that is not finite.
Result<std::string> runParametersText(const std::string& name, double histories);

// Writes S_SPCTL.dat in `folder`, 403 lines ending in CR LF: line i = bin centre [MeV] by "00.000",
// ", ", relativeFluence(i) by "0.000E+00"; line 401 the leading number of the energy text by
// "00.0", 402 that of the Z text by "000", 403 that of the thickness text by "00.00" followed, for
// a filter of another material than lead (state.filterMaterial), by its symbol. A fluence below the
// smallest value with a two-digit exponent (1E-99) is written 0.000E+00 so that every fluence fits
// the nine columns the simulation reads; a fluence too large for them, or not finite, is a failure.
// Fails, with a message naming the file, when the file cannot be created or written; the file is
// replaced only when complete (replaceFile), so a failure leaves the former one whole. `write` is
// the byte writer (tests inject a failing one).
Status writeSpectrumFile(const SpectrumState& state, const SpectrumEntries& entries,
                         const std::filesystem::path& folder = ".",
                         const WriteBytes& write = systemWrite());

// Writes B2F.dat in `folder`, 2 lines ending in CR LF: the name as typed followed by ".tmr",
// then leadingNumber(historyText) by "0.000E+00". An empty name gives messages::kEnterResultName
// and writes nothing; a name holding a line end, or a history number that is not finite, fails
// and writes nothing. Fails, naming the file, when it cannot be created or written, leaving the
// former B2F.dat whole (replaceFile).
Status writeRunParameters(const std::string& nameText, const std::string& historyText,
                          const std::filesystem::path& folder = ".",
                          const WriteBytes& write = systemWrite());

// The target path of a spectrum copy: the folder, "/", the name as typed and ".csv", joined as
// text (so "/x" still names a file in `folder`).
std::filesystem::path spectrumCopyPath(const std::filesystem::path& folder,
                                       const std::string& nameText);

// Copies S_SPCTL.dat of `workFolder` byte for byte to spectrumCopyPath(folder, nameText),
// replacing an existing file. An empty name gives messages::kEnterFileName; a missing S_SPCTL.dat
// or a copy that fails gives a message naming the file; success is reported only when the copy
// is complete (on success the window shows messages::kFileSaved). The copy is written through
// replaceFile: a failed save (a full disk) leaves an existing copy of that name whole.
Status saveSpectrumCopy(const std::filesystem::path& folder, const std::string& nameText,
                        const std::filesystem::path& workFolder = ".",
                        const WriteBytes& write = systemWrite());

// The first 403 lines of S_SPCTL.dat in `workFolder`, without line ends, for the save dialog's
// preview. Fails, naming the file, when it is missing or shorter than 403 lines.
Result<std::vector<std::string>> readSpectrumPreview(const std::filesystem::path& workFolder = ".");

}  // namespace core
