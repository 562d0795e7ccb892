/*
 * Groups of plain constants, one per part of the window. The arrays have fixed counts that their
 * users take in order: FitCurvesPlot appends plotNotes and then exitFaceNote to its notes.
 */
#pragma once
// Every text of the beam-tuning window, its pictures and its entries in the other windows (UTF-8).
// Texts with %1, %2 … take their values by QString::arg in the order written.
#include <QString>

namespace tuning_text {

// The same explicit UTF-8 conversion as the import texts, giving a fresh QString per call.
inline QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The entries in the spectrum and results windows.
inline constexpr const char* entryButton = "自動調整…";
// addTuningButton sets this as the button's tooltip; the padding spaces belong to the text.
inline constexpr const char* entryTip = " 基準データからエネルギーとフィルタ厚を求めます ";

// Captions and controls of the window.
inline constexpr const char* title = "  自動調整 — エネルギーとフィルタ厚";
inline constexpr const char* referenceHead = "基準データ";
inline constexpr const char* targetZ = "ターゲット原子番号  Z =";
inline constexpr const char* fittedParameters = "調整するパラメータ";
// The three choices match the three mode texts that describe a result's inputs.
inline constexpr const char* fitBoth = "エネルギーとフィルタ厚";
inline constexpr const char* fitEnergy = "エネルギーのみ";
inline constexpr const char* fitFilter = "フィルタ厚のみ";
inline constexpr const char* depthMin = "フィット深さ下限 (cm)";
// Shown in the empty box; an empty box means each field's depth of maximum, as depthMinTip says.
inline constexpr const char* depthMinPlaceholder = "最大深";
inline constexpr const char* depthMinTip = " 空欄: 各照射野の最大深より深い点を使います ";
inline constexpr const char* tolerance = "測定許容差 (%)";
inline constexpr const char* buildLibrary = "ライブラリを作成";
inline constexpr const char* cancelBuild = "中止";
inline constexpr const char* runFit = "フィット実行";
inline constexpr const char* apply = "適用";
inline constexpr const char* applyTip =
    " フィットした値をスペクトル画面に書き込み、スペクトルを計算します ";
inline constexpr const char* close = "閉じる";
inline constexpr const char* deviationsNote = "照射野ごとの偏差（フィットに使った点、予測−基準）";
// Three rows for each field's deviation: point count, RMS and maximum.
inline constexpr const char* tableRows[3] = {"点数", "RMS (%)", "最大 (%)"};
// Ten sides. With fields numbered from 1, field 4 is fieldSides[3], the 10×10 field FitCurvesPlot
// shows for TPR20,10.
inline constexpr const char* fieldSides[10] = {"4×4",   "6×6",   "8×8",   "10×10", "12×12",
                                               "15×15", "20×20", "25×25", "30×30", "35×35"};
inline constexpr const char* heldValues = "固定する値（スペクトル画面）:\n%1 MeV, %2 mm";

// Time left of a build.
inline constexpr const char* timeUnknown = "残り時間を見積もり中…";
// Three levels of detail for the time left: hours and minutes, minutes and seconds, or seconds.
inline constexpr const char* timeHours = "残り 約 %1 時間 %2 分";
inline constexpr const char* timeMinutes = "残り 約 %1 分 %2 秒";
inline constexpr const char* timeSeconds = "残り 約 %1 秒";

// The library's state.
inline constexpr const char* checking = "ビームカーネルライブラリを確認しています…";
inline constexpr const char* building = "ライブラリを作成しています。他の画面はそのまま使えます。";
// %1 is the bin count and %2 the batch count of the loaded library.
inline constexpr const char* ready =
    "ビームカーネルライブラリ: 使用できます（%1 ビン × %2 バッチ）";
inline constexpr const char* fitting = "フィットしています…";
inline constexpr const char* partialLibrary =
    "ビームカーネルライブラリの作成が途中で止まっています。「ライブラリを作成」で続きから再開します"
    "。";
inline constexpr const char* noLibrary =
    "ビームカーネルライブラリ (%1) がありません。「ライブラリを作成」で作成して下さい。";
inline constexpr const char* staleLibrary =
    "ビームカーネルライブラリが現在のデータファイル・計算エンジンと合わないか、壊れています。"
    "作り直して下さい。\n（%1）";
// Cancelling waits for the bin under way; cancelled says the finished part is kept and a new build
// resumes it.
inline constexpr const char* cancelling = "中止しています（作成中のビンが終わるまで）…";
inline constexpr const char* cancelled =
    "ライブラリの作成を中止しました。完了した分は保存してあり、「ライブラリを作成」で続きから"
    "再開します。";
inline constexpr const char* buildFailed = "ライブラリを作成できませんでした。";
inline constexpr const char* cannotBuild = "ビームカーネルライブラリを作成できません: %1";

// Refused entries and failed fits.
inline constexpr const char* chooseReference = "基準データファイルを選択して下さい";
// These refusals carry the accepted ranges: Z 1 to 100, tolerance above 0 up to 50 %, depth 0 to
// 30 cm.
inline constexpr const char* badZ = "ターゲットの原子番号 Z が正しくありません（1 〜 100 の数）";
inline constexpr const char* badTolerance =
    "測定許容差が正しくありません（0 より大きく 50 以下の % の値）";
inline constexpr const char* badDepth =
    "フィット深さ下限が正しくありません（0 〜 30 cm、空欄は最大深）";
// %1 is the spectrum window's text as entered, quoted so the wrong value is visible.
inline constexpr const char* badHeldFilter =
    "スペクトル画面のフィルタ厚「%1」は固定値に使えません（0 〜 99.99 mm の数）";
inline constexpr const char* badHeldEnergy =
    "スペクトル画面の電子加速エネルギー「%1」は固定値に使えません（0.5 〜 20 MeV の数）";
inline constexpr const char* badReference = "基準データファイル「%1」は使えません。\n原因: %2";
inline constexpr const char* noLead = "鉛の減弱データ Lead.dat を読めません: %1";
inline constexpr const char* fitFailed = "「%1」へのフィットができませんでした。\n原因: %2";
// Tells the user no values are written when the uncertainty cannot be found.
inline constexpr const char* notConverged =
    "フィットが収束しませんでした（不確かさが定まりません）。基準データの点数・深さ範囲を"
    "確かめて下さい。値は書き込みません。";

// The results.
inline constexpr const char* energy = "エネルギー";
inline constexpr const char* filter = "フィルタ厚";
// Starts with a newline so the dash sits on the line under the caption.
inline constexpr const char* emptyValue = "\n  —";
inline constexpr const char* held = "（固定）";
inline constexpr const char* correlationNone = "相関係数  —";
// With one parameter held there is no correlation to show.
inline constexpr const char* correlationHeld = "相関係数  —（一方を固定）";
inline constexpr const char* correlation = "相関係数  %1";
inline constexpr const char* chi2None = "χ²  —";
// %1 χ², %2 degrees of freedom, %3 χ²/ν. %4 is appended straight after it, where sigmaScaled fits.
inline constexpr const char* chi2 = "χ² = %1（自由度 %2）\nχ²/ν = %3%4";
inline constexpr const char* sigmaScaled = "（σ を拡大）";
inline constexpr const char* tprNone = "TPR20,10\n  —";
// Predicted TPR with sigma, reference, difference, then %5 as the difference in sigma.
inline constexpr const char* tpr = "TPR20,10\n  予測  %1 ± %2\n  基準  %3\n  差  %4 (%5 σ)";
inline constexpr const char* dash = "—";

// The filter material, the energy prior and the hold at the nominal energy.
inline constexpr const char* material = "フィルタ材質";
inline constexpr const char* materialAuto = "自動（各材質をフィットして選ぶ）";
inline constexpr const char* materialItem = "%1 (%2)";
inline constexpr const char* priorUse = "公称エネルギー ± σ";
// The padding spaces belong to the tooltip.
inline constexpr const char* priorTip =
    " 装置の公称エネルギーとその 1σ を χ² に加えます（谷の上の位置を公称値の近くに決めます） ";
inline constexpr const char* priorPlusMinus = "±";
inline constexpr const char* priorUnit = "MeV";
inline constexpr const char* badPrior =
    "公称エネルギー ± σ が正しくありません（公称 0.5 〜 20 MeV、σ は 0 より大きい MeV の値）";
// The prior is refused together with a held energy, because the held value is used as it stands.
inline constexpr const char* priorWithHeldEnergy =
    "エネルギーを固定したフィットには「公称エネルギー ± "
    "σ」は使えません（固定値がそのまま使われます）";
// %1 is the material name, joined to "の" with no space; %2 the data file; %3 the reason.
inline constexpr const char* badFilterData = "%1の減弱データ %2 を読めません: %3";
inline constexpr const char* heldNominal = "固定する値:\nエネルギー %1 MeV（公称）";
inline constexpr const char* holdNominal = "公称エネルギーに固定して再フィット";
// The nominal value comes from the prior box, or from the spectrum window's energy when that box
// is blank.
inline constexpr const char* holdNominalTip =
    " 「公称エネルギー ± "
    "σ」の公称値（空欄ならスペクトル画面のエネルギー）に固定してフィルタ厚だけをフィットします ";
inline constexpr const char* badNominal =
    "公称エネルギー「%1」は固定値に使えません（0.5 〜 20 MeV の数）";

// The inputs a result belongs to.
inline constexpr const char* inputsNone = "この結果の条件\n  —";
// Seven markers on separate lines; %6 follows the depth-limit label, so it takes depthAtMaximum or
// depthValue.
inline constexpr const char* inputs =
    "この結果の条件\n基準: %1\nZ = %2　フィルタ: %3\n%4\n許容差 %5 %　深さ下限 %6\n%7";
inline constexpr const char* modeBoth = "エネルギーとフィルタ厚をフィット";
inline constexpr const char* modeEnergy = "エネルギーのみ（厚さ %1 mm 固定）";
inline constexpr const char* modeFilter = "フィルタ厚のみ（E %1 MeV 固定）";
inline constexpr const char* depthAtMaximum = "最大深";
inline constexpr const char* depthValue = "%1 cm";
// %2 is empty or materialsNotApart, which starts with a Japanese comma so it joins inside the
// parentheses.
inline constexpr const char* materialChosen = "%1（自動選択%2）";
inline constexpr const char* materialsNotApart = "、他の材質と区別できません";
inline constexpr const char* priorNone = "事前分布なし";
inline constexpr const char* priorText = "公称エネルギー %1 ± %2 MeV";
inline constexpr const char* keptPrevious =
    "前回の結果を表示しています（新しいフィットは採用されませんでした）";

// The valley of equal hardness and a beam out of reach.
inline constexpr const char* valleyTitle =
    "硬さの等しい谷に沿った χ²（数字: 最良のフィルタ厚、破線: 1σ）";
// The axis is χ² minus its minimum; ValleyPlot inserts the optimum at 0 when the grid misses it.
inline constexpr const char* valleyAxis = "χ² − 最小";
inline constexpr const char* valleyEmpty = "谷の χ² はエネルギーをフィットしたときに描かれます";
inline constexpr const char* valleyClosed =
    "1σ 領域は範囲の内側で閉じています。谷に沿った χ² は上の図のとおりです。";
// Shown when the 1σ region reaches the range edge, meaning only the hardness along the valley is
// fixed.
inline constexpr const char* valleyOpen =
    "1σ "
    "領域が範囲の端まで続いています（開いた谷）。深さ曲線が決めるのはこの谷に沿ったビームの硬さで、"
    "谷の上の位置（エネルギーとフィルタ厚の組）は決まりません。エネルギーを装置の公称値に"
    "固定するか、「公称エネルギー ± σ」を使って下さい。";
// Six markers: TPR20,10 with sigma, mean photon energy with sigma, the depths of maximum, and
// their largest sigma.
inline constexpr const char* valleyDetermined =
    "よく決まる量: TPR20,10 = %1 ± %2、平均光子エネルギー = %3 ± %4 MeV\n最大深 (cm, 4×4 〜 "
    "35×35): %5（σ ≤ %6）";
inline constexpr const char* anywhere = "範囲全体（%1 〜 %2 %3）";
inline constexpr const char* best = "最良";
// %1 is the material name before "フィルタ"; %2 to %4 the hardest reachable TPR20,10, its energy and
// thickness; %5 the reference.
inline constexpr const char* outOfReach =
    "測定したビームは、このモデルで%1フィルタを使うどのスペクトルよりも硬いです。"
    "届く最大の TPR20,10 は %2（%3 MeV、%4 mm）、基準は %5 です。";
inline constexpr const char* tryMaterials =
    "他のフィルタ材質を試して下さい: %1 なら届きます（「自動」で各材質をフィットします）。";
inline constexpr const char* noMaterialReaches = "他のフィルタ材質でも届きません。";
// The Japanese enumeration comma, for joining material names into one list.
inline constexpr const char* listSeparator = "、";
// %1 is the Δχ² threshold, scaled by max(1, χ²/ν). %2 holds the per-material entries.
inline constexpr const char* materialsCompared =
    "材質ごとの Δχ²（%1 × max(1, χ²/ν) を超えると除外）: %2";
// %1 material, %2 its Δχ², %3 empty, materialBest or materialRuledOut.
inline constexpr const char* materialCompared = "%1 %2%3";
inline constexpr const char* materialBest = "（最良）";
inline constexpr const char* materialRuledOut = "（除外）";
inline constexpr const char* materialNoFit = "%1 フィットできず";

// The check before 適用, the history of applied settings and its undo.
inline constexpr const char* confirmApply =
    "この結果を適用する前に確かめて下さい:\n%1\n\nそれでも適用しますか？";
// Each reason line goes through this bullet prefix before being placed in confirmApply's %1.
inline constexpr const char* reasonItem = "・%1";
inline constexpr const char* reasonChi2Low =
    "χ²/ν = %1 が目安 0.2 〜 3 より小さい（許容差が大きすぎます）";
inline constexpr const char* reasonChi2High =
    "χ²/ν = %1 が目安 0.2 〜 3 より大きい（モデルか許容差・深さ下限が基準データに合っていません）";
inline constexpr const char* reasonTpr =
    "TPR20,10 の予測 %1 ± %2 が基準 %3 から %4 σ（目安 2σ 以内）";
// %3 appears twice; QString::arg fills every occurrence of the lowest marker, so the unit is given
// once.
inline constexpr const char* reasonEdge =
    "%1 %2 %3 が範囲 %4 〜 %5 %3 の端にあります（谷はその先へ続きます）";
inline constexpr const char* reasonOpen =
    "1σ 領域が範囲の端に達しています（開いた谷: この点は谷の上の一点です）";
inline constexpr const char* reasonOutOfReach = "ビームがこのフィルタ材質で届く硬さを超えています";
inline constexpr const char* history = "適用の履歴（新しい順）";
// Six markers; %6 follows the arrow.
inline constexpr const char* historyItem = "%1  %2 MeV, %3 mm %4, Z %5  ← %6";
inline constexpr const char* undo = "元に戻す";
inline constexpr const char* undoTip =
    " 最後の適用の前のスペクトル画面の値に戻し、スペクトルを計算し直します ";

// The pictures.
inline constexpr const char* plotEmpty = "フィットの結果がここに描かれます";
inline constexpr const char* depthAxis = "深さ (cm)";  // as the results window's axis
// Two entries that FitCurvesPlot appends after plotNotes, so they print after the three plot
// notes.
inline constexpr const char* exitFaceNote[2] = {"低下 (30 cm):", "水の出口面"};
inline constexpr const char* residualAxis = "偏差 (%)";
inline constexpr const char* fieldUnit = "cm";
inline constexpr const char* plotNotes[3] = {"線: フィット", "点: 基準データ", "白抜き: 不使用"};
// ConfidencePlot shrinks this title's font, down to 6 pixels, when the picture is narrower than
// the text.
inline constexpr const char* confidenceTitle = "1σ 領域（Δχ²=1：各軸 68 %、同時 39 %）";
inline constexpr const char* confidenceEmpty = "（フィット後に表示）";
// Drawn when either sigma of a free parameter is not finite.
inline constexpr const char* confidenceUndefined = "（不確かさが求まりません）";
inline constexpr const char* energyAxis = "エネルギー (MeV)";
inline constexpr const char* filterAxis = "フィルタ厚 (mm)";

}  // namespace tuning_text
