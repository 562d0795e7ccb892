/*
 * Holds only constant texts: each is an inline constexpr C string, so every file that includes the
 * header shares one definition, and it becomes a QString only when passed through text(). Nothing
 * here formats or reads anything. Callers pick a text, convert it and fill its markers.
 */
#pragma once
// Every text of the import view of measured scans (UTF-8). Texts with %1, %2 … take their
// values by QString::arg in the order written.
#include <QString>

namespace import_text {

// Converts explicitly from UTF-8 so the Japanese literals arrive intact. A new QString is built on
// every call.
inline QString text(const char* utf8) { return QString::fromUtf8(utf8); }

inline constexpr const char* entryButton = "測定データ取込…";
// The spaces at both ends belong to the tooltip text.
inline constexpr const char* entryTip =
    " 水ファントム測定のスキャンファイルを読み込み、モデルと比べます ";
inline constexpr const char* title = "  測定データ取込 — 深部線量曲線";
inline constexpr const char* chooseFiles = "ファイルを選択…";
inline constexpr const char* clearFiles = "選択を解除";
inline constexpr const char* close = "閉じる";
inline constexpr const char* chooseTitle = "測定データ（スキャンファイル）を選択";
inline constexpr const char* open = "開く";
// Qt file-dialog filter syntax: a description followed by the extensions in parentheses. allFilter
// lets any file be picked, and addFiles then names a file it cannot read.
inline constexpr const char* scanFilter = "スキャンファイル (*.mcc *.asc *.cad *.txt *.csv)";
inline constexpr const char* allFilter = "すべてのファイル (*)";
inline constexpr const char* curvesFound = "読み込んだ深部線量曲線（チェックした曲線を使います）";
// The seven headers follow the curve table's columns, starting with the check box column. A column
// added to the table needs its header here and a larger count.
inline constexpr const char* columns[7] = {"使用",     "ファイル", "種類",      "照射野",
                                           "SSD (cm)", "点数",     "エネルギー"};
inline constexpr const char* scanNumber = "  スキャン %1";
// %1 is the field side, shown as a square field of that side in cm.
inline constexpr const char* fieldCell = "%1 cm 角";
inline constexpr const char* notGiven = "記載なし";
inline constexpr const char* notUsed = "—";
inline constexpr const char* scansSkipped = "使わないスキャンとその理由、読み込み時の注記";
// %1 file, %2 scan number, %3 line in the file, %4 reason; noteLine and fileNoteLine put a note in
// place of the reason.
inline constexpr const char* skippedLine = "%1  スキャン %2（%3 行目）: %4";
inline constexpr const char* noteLine = "%1  スキャン %2 の注記: %3";
inline constexpr const char* fileNoteLine = "%1 の注記: %2";
// %1 is the file and %2 the reason, shown on its own line after the newline.
inline constexpr const char* unreadable = "ファイル「%1」は読めません。\n原因: %2";
// Says that profile and electron scans are not used, because only photon depth curves are listed.
inline constexpr const char* noCurves =
    "光子の深部線量曲線がありません（プロファイルと電子線のスキャンは使いません）。";
inline constexpr const char* previewHint = "曲線を選ぶと、測定点とモデルの曲線を重ねて表示します。";
inline constexpr const char* noLibrary =
    "ビームカーネルライブラリが読み込まれていないため、モデルの曲線は表示できません。";
inline constexpr const char* noBeam =
    "比べるビームがありません。スペクトル画面のエネルギー・Z・フィルタ厚を確認して下さい。";
inline constexpr const char* noPreview = "モデルの曲線を計算できません: %1";
// %3 to %5 are energy, Z and filter. %6 follows the filter in mm. Used before a fit, where the
// measured curve is scaled by least squares at points deeper than the depth of maximum.
inline constexpr const char* previewOf =
    "%1  %2 cm 角: 測定（最大深より深い点でモデルに最小二乗で合わせた倍率）とモデル（%3 MeV, Z %4, "
    "フィルタ %5 mm %6、帯は 1σ）";
inline constexpr const char* depthAxis = "深さ (cm)";
inline constexpr const char* measuredLegend = "測定";
inline constexpr const char* modelLegend = "モデル ± 1σ";

// The after-fit wording: the scale is the one the fit found, and the model is the fitted one.
inline constexpr const char* previewFitted =
    "%1  %2 cm 角: 測定（フィットで求めた倍率）とフィットしたモデル（%3 MeV, Z %4, フィルタ %5 mm "
    "%6、帯は 1σ）";
inline constexpr const char* fitChosen = "選んだ曲線でフィット";
inline constexpr const char* saveReport = "レポート保存…";
inline constexpr const char* convert = ".std に変換…";
// Shown until a fit is made, naming the tuning window's conditions the fit will use.
inline constexpr const char* noFitYet =
    "フィット前です。チェックした曲線に、自動調整画面の条件（Z・材質・固定値・公称エネルギー）で"
    "エネルギーとフィルタ厚をフィットします。";
inline constexpr const char* fitting = "フィットしています…";
// Eight markers: energy and its sigma, filter and its sigma, %5 in parentheses after the filter,
// χ²/ν, curve count, Z.
inline constexpr const char* fitSummary =
    "フィット結果: エネルギー %1 ± %2 MeV、フィルタ %3 ± %4 mm（%5）、χ²/ν = %6（%7 曲線、Z %8）";
inline constexpr const char* fitFailed = "測定データへのフィットができませんでした。\n原因: %1";
inline constexpr const char* nothingToFit = "フィットに使える曲線がありません。\n%1";
// Ten headers. "\n" breaks each one over two lines, and the last three show measured and model
// values in one cell.
inline constexpr const char* agreementColumns[10] = {"曲線",
                                                     "γ 2%/2mm\n合格率 (%)",
                                                     "γ 2%/2mm\n最大",
                                                     "γ 1%/1mm\n合格率 (%)",
                                                     "線量差\n最大 (%)",
                                                     "線量差\nRMS (%)",
                                                     "ビルドアップ\n最大 (%)",
                                                     "dmax (cm)\n測定 / モデル",
                                                     "R50 (cm)\n測定 / モデル",
                                                     "TPR20,10\n測定 / モデル"};
inline constexpr const char* saveReportTitle = "一致度レポートの保存";
inline constexpr const char* htmlFilter = "HTML ファイル (*.html)";
inline constexpr const char* convertTitle = "基準データ (.std) として保存";
inline constexpr const char* stdFilter = "基準データ (*.std)";
inline constexpr const char* notWritten = "「%1」を書き込めませんでした。\n原因: %2";
// ownFile, readFile and existingReference are the three refusals of refusedTarget. The last
// applies only to a reference, which is never written over.
inline constexpr const char* ownFile =
    "「%1」はプログラムが使うファイルです。別の名前を選んで下さい。";
inline constexpr const char* readFile =
    "「%1」は読み込んだ測定データです。別の名前を選んで下さい。";
inline constexpr const char* existingReference =
    "「%1」は既にあります。基準データは上書きしません。別の名前を選んで下さい。";
inline constexpr const char* written = "「%1」に一致度レポートを書き込みました。";
// %2 lists the columns written, each built from columnMeasured, columnInterpolated or columnModel
// with its field side.
inline constexpr const char* convertedTo = "「%1」に基準データを書き込みました。\n列: %2";
inline constexpr const char* columnMeasured = "測定 %1 cm";
inline constexpr const char* columnInterpolated = "測定した辺の間で補間 %1 cm";
inline constexpr const char* columnModel = "モデル %1 cm";

}  // namespace import_text
