/*
 * Adds to the results window what lies beyond its tables and curves: extra labels, a curve legend,
 * a tuning button, CSV actions on the plot's save menu, and the uncertainty state of the loaded
 * result. The window's handlers drive it in order. resultLoaded clears that state and reads
 * NAME.sum and NAME.unc. referenceLoaded describes the reference table. drawBands adds sigma
 * strokes before the calculated curves, curvesDrawn records what each draw showed, and frameReset
 * forgets those draws. refresh sets which labels are visible from the two TPR boxes and the stored
 * optionals, and it also runs whenever either box's text changes.
 */
#include "results_annotations.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/messages.h"
#include "core/run_summary.h"
#include "fonts.h"
#include "library_status.h"
#include "messages.h"
#include "picture_box.h"
#include "plot_export.h"
#include "style.h"
#include "tuning_entry.h"
#include "workbench.h"

namespace {
// Blue marks calculated data and red marks reference data, both in the on-screen legend and in the
// saved legend lines.
const QColor blue(0, 0, 255);
const QColor red(255, 0, 0);
const QColor lightBlue(176, 176, 255);  // the band under a blue curve

// Indexes fieldSides directly by the 1-based field number used throughout and repeats the side, so
// a side of 10 reads "10×10". The CSV writers replace the "×" with "x".
QString fieldName(int f) {
  const int s = core::fieldSides[static_cast<std::size_t>(f)];
  return QStringLiteral("%1×%1").arg(s);
}
}  // namespace

// The legend beside the plot: which colour is calculated and which reference, and the fields
// drawn in each (every curve of a kind has the kind's colour).
class CurveLegend : public QWidget {
 public:
  explicit CurveLegend(QWidget* parent) : QWidget(parent) {}
  // With both lists empty, paintEvent returns before painting, so the legend shows no frame at
  // all.
  void reset() {
    calculated_.clear();
    reference_.clear();
    update();
  }
  // Merges without duplicates and keeps ascending field order, so repeating a Graph draw of the
  // same fields leaves the list unchanged.
  void add(bool calculated, const QList<int>& fields) {
    QList<int>& list = calculated ? calculated_ : reference_;
    for (int f : fields)
      if (!list.contains(f)) list.append(f);
    std::sort(list.begin(), list.end());
    update();
  }
  const QList<int>& fields(bool calculated) const { return calculated ? calculated_ : reference_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (calculated_.isEmpty() && reference_.isEmpty()) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(fonts::font(fonts::meiryo, 8.25));
    const int line = p.fontMetrics().height();
    int y = 4;
    // Each kind gets a coloured stroke and its caption, then its side lengths word-wrapped below.
    // y then advances by the height the wrapped text actually took, plus 2, so the next row starts
    // right under it.
    auto row = [&](const QColor& colour, const QString& caption, const QList<int>& fields) {
      if (fields.isEmpty()) return;
      p.setPen(QPen(colour, 2));
      p.drawLine(6, y + line / 2, 26, y + line / 2);
      p.setPen(Qt::black);
      p.drawText(QRect(30, y, width() - 32, line), Qt::AlignLeft | Qt::AlignVCenter, caption);
      y += line;
      QStringList sides;
      for (int f : fields) sides << QString::number(core::fieldSides[static_cast<std::size_t>(f)]);
      const QRect area(10, y, width() - 12, 2 * line);
      const QString text = sides.join(QStringLiteral(", "));
      const QRect used = p.boundingRect(area, Qt::TextWordWrap, text);
      p.drawText(area, Qt::TextWordWrap, text);
      y += used.height() + 2;
    };
    row(blue, QStringLiteral("計算データ"), calculated_);
    row(red, QStringLiteral("基準データ"), reference_);
    // A grey footnote under whichever rows were drawn gives the unit of the numbers.
    p.setPen(QColor(64, 64, 64));
    p.drawText(QRect(10, y, width() - 12, line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("（照射野の辺 cm）"));
  }

 private:
  QList<int> calculated_, reference_;
};

// Example: calculated 0.6784, sigma 0.00512, reference 0.6661 are shown as 0.678, 0.0051 and
// 0.666. The difference is +0.012, which is 2.35 sigma and 1.80 % of the reference, so the second
// line reads "（+2.4 σ, +1.80 %）".
QString tprMatchText(double calculated, double sigma, double reference) {
  // From the numbers as the window shows them (the TPR boxes to three decimals, sigma to four),
  // so that the difference, its multiple of sigma and its percentage can be checked by hand.
  const double shownCalculated = std::round(1000.0 * calculated) / 1000.0;
  const double shownReference = std::round(1000.0 * reference) / 1000.0;
  const double shownSigma = std::round(10000.0 * sigma) / 10000.0;
  // Rounding the difference again removes floating-point residue from the subtraction. Adding 0.0
  // turns a −0.0 into +0.0.
  const double diff = std::round(1000.0 * (shownCalculated - shownReference)) / 1000.0 + 0.0;
  // A value that prints as zero at the given decimals gets "±" rather than a sign, so a tiny
  // negative never shows as "−0.000".
  const auto signed_ = [](double v, int decimals) {
    const QString digits = QString::number(std::abs(v), 'f', decimals);
    if (digits.toDouble() == 0.0) return QStringLiteral("±") + digits;
    return (v < 0 ? QStringLiteral("−") : QStringLiteral("+")) + digits;
  };
  // With a sigma that shows as zero, the sigma part is left out rather than dividing by zero.
  const QString inSigma =
      shownSigma > 0 ? signed_(diff / shownSigma, 1) + QStringLiteral(" σ, ") : QString();
  // A zero reference likewise drops the percentage. If both parts drop, the parentheses stay
  // empty.
  const QString percent = shownReference != 0
                              ? signed_(100.0 * diff / shownReference, 2) + QStringLiteral(" %")
                              : QString();
  return QStringLiteral("基準との差  %1\n（%2%3）").arg(signed_(diff, 3), inSigma, percent);
}

// The header lists depth_mm, then every field, then a sigma_ column per field only when sigma is
// given. Each data row has the same column order, with values printed to 8 significant digits.
QByteArray calculatedCsv(const core::CalculatedTmrTable& tmr,
                         const core::CalculatedTmrTable* sigma) {
  QByteArray out = "depth_mm";
  for (int f = 1; f <= core::kFields; ++f)
    out += ',' + fieldName(f).replace(QStringLiteral("×"), QStringLiteral("x")).toLatin1();
  if (sigma)
    for (int f = 1; f <= core::kFields; ++f)
      out += ",sigma_" + fieldName(f).replace(QStringLiteral("×"), QStringLiteral("x")).toLatin1();
  out += "\r\n";
  for (int r = 1; r <= core::kDepthRows; ++r) {
    out += QByteArray::number(r - 0.5, 'f', 1);  // the centre of the 1 mm bin ending at r mm
    for (int f = 1; f <= core::kFields; ++f) out += ',' + QByteArray::number(tmr.at(f, r), 'g', 8);
    if (sigma)
      for (int f = 1; f <= core::kFields; ++f)
        out += ',' + QByteArray::number(sigma->at(f, r), 'g', 8);
    out += "\r\n";
  }
  return out;
}

// Rows run from 1 to referenceRowCount, and each gives the depth stored for that row followed by
// the table values of every field.
QByteArray referenceCsv(const core::ReferenceTmrData& reference) {
  QByteArray out = "depth_mm";
  for (int f = 1; f <= core::kFields; ++f)
    out += ',' + fieldName(f).replace(QStringLiteral("×"), QStringLiteral("x")).toLatin1();
  out += "\r\n";
  for (int k = 1; k <= reference.referenceRowCount; ++k) {
    out += QByteArray::number(reference.referenceDepths[static_cast<std::size_t>(k)], 'g', 8);
    for (int f = 1; f <= core::kFields; ++f)
      out += ',' + QByteArray::number(reference.table.at(f, k), 'g', 8);
    out += "\r\n";
  }
  return out;
}

ResultsAnnotations::ResultsAnnotations(const ResultsControls& controls, Workbench& workbench)
    : QObject(&controls.window), results_(controls), workbench_(workbench) {
  QWidget& form = controls.window;
  const QFont times = fonts::font(fonts::timesNewRoman, 14.25);
  const QFont meiryo = fonts::font(fonts::meiryo, 11.25);
  // Left column, in the free space below the calculated data's Graph draw button.
  sigmaLabel_ =
      style::makeLabel(&form, "TprSigma", QString(), style::twipsRect(120, 8280, 2895, 360), times);
  style::setForeground(sigmaLabel_, blue);
  sigmaLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  matchLabel_ = style::makeLabel(&form, "TprMatch", QString(),
                                 style::twipsRect(120, 8700, 2895, 720), meiryo);
  matchLabel_->setWordWrap(true);
  // Both stay hidden until refresh finds a shown calculated TPR with a sigma.
  sigmaLabel_->hide();
  matchLabel_->hide();
  const QFont note = fonts::font(fonts::meiryo, 9);
  uncNote_ =
      style::makeLabel(&form, "UncNote", QString(), style::twipsRect(120, 8280, 2895, 1500), note);
  // Right column: under the reference list, and between its Graph draw and help buttons.
  referenceNote_ = style::makeLabel(&form, "ReferenceNote", QString(),
                                    style::twipsRect(14880, 4230, 2895, 1110), note);
  exitNote_ = style::makeLabel(&form, "ExitFaceNote", QString(),
                               style::twipsRect(14880, 7605, 3015, 540), note);
  for (QLabel* l : {uncNote_, referenceNote_, exitNote_}) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->hide();
  }
  style::setForeground(uncNote_, QColor(160, 0, 0));
  // The exit-face note's text is fitted only here; afterwards only its visibility changes.
  library_status::fitText(*exitNote_, exitFaceText(), note.pointSizeF());
  // By the footer that asks for a new filter thickness and energy: the way to find them.
  addTuningButton(form, style::twipsRect(120, 9840, 2895, 495), fonts::font(fonts::meiryo, 12),
                  workbench_);
  // Right column, below the help button and left of Exit.
  legend_ = new CurveLegend(&form);
  legend_->setObjectName(QStringLiteral("CurveLegend"));
  legend_->setGeometry(style::twipsRect(14760, 8880, 1710, 1170));

  // The legend and the proposed name come through lambdas, so they are computed when the user
  // saves and reflect the draws made up to then.
  QMenu* menu = plot_export::attachSaveMenu(
      &results_.picture1, workbench_.messages(), [this] { return savedLegend(); },
      [this] { return proposedPictureName(); });
  menu->addSeparator();
  auto* calc = menu->addAction(QStringLiteral("計算データを CSV で保存…"));
  calc->setObjectName(QStringLiteral("SaveCalculatedCsv"));
  auto* ref = menu->addAction(QStringLiteral("基準データを CSV で保存…"));
  ref->setObjectName(QStringLiteral("SaveReferenceCsv"));
  // Proposes the loaded file's base name, so "run.tmr" is offered as "run" and chooseName adds
  // ".csv". An empty name means the user gave up, and nothing is written. A failed open, a short
  // write or a failed flush each raises the same message.
  auto save = [this](const QByteArray& content, const QString& name) {
    const QString file = plot_export::chooseName(&results_.window, QStringLiteral("csv"),
                                                 QFileInfo(name).completeBaseName());
    if (file.isEmpty()) return;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.flush())
      workbench_.messages().show(plot_export::cannotWriteMessage(file),
                                 MessageSink::Icon::Exclamation);
  };
  connect(calc, &QAction::triggered, this, [this, save] {
    if (!results_.calculated.hasData()) {
      workbench_.messages().show(QString::fromUtf8(core::messages::kNoDataSelected),
                                 MessageSink::Icon::Exclamation);
      return;
    }
    // Sigma columns are written only when a .unc table passed every check in readUncertainty.
    save(calculatedCsv(results_.calculated, sigmaLoaded_ ? &sigma_ : nullptr), resultName_);
  });
  connect(ref, &QAction::triggered, this, [this, save] {
    if (!results_.reference.table.hasData()) {
      workbench_.messages().show(QString::fromUtf8(core::messages::kNoDataSelected),
                                 MessageSink::Icon::Exclamation);
      return;
    }
    save(referenceCsv(results_.reference), referenceName_);
  });
  // Label visibility depends on the TPR boxes being non-empty, so a change to either box re-runs
  // refresh.
  connect(&results_.text1, &QLineEdit::textChanged, this, &ResultsAnnotations::refresh);
  connect(&results_.text2, &QLineEdit::textChanged, this, &ResultsAnnotations::refresh);
}

namespace {

// The named file in the same folder as the result file.
QString companion(const QString& resultFile, const std::string& name) {
  return QFileInfo(resultFile).dir().filePath(QFile::decodeName(name.c_str()));
}

// Rounds to a whole number and groups thousands with commas whatever the system locale, e.g.
// 1234567.4 becomes "1,234,567".
QString grouped(double n) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(std::llround(n));
}

// How the run summary's header differs from the result's: "履歴数 1,000,000（この結果は
// 3,000,000）", each value as its file prints it.
QString headerDifferences(const core::RunSummary& s, const core::ResultHeader& h) {
  QStringList out;
  // A difference of up to one unit, plus a 1e-9 relative slack, counts as equal. For example,
  // 1,000,000 and 1,000,001 histories do not differ, but 1,000,002 does.
  const auto differs = [](double a, double b, double unit) {
    return std::abs(a - b) > unit * (1 + 1e-9);
  };
  const auto add = [&out](const char* what, const QString& summary, const QString& result,
                          const char* unit) {
    out << QStringLiteral("%1 %2%4（この結果は %3%4）")
               .arg(QString::fromUtf8(what), summary, result, QString::fromUtf8(unit));
  };
  if (differs(s.historyTotal, h.historyTotal, 1.0))
    add("履歴数", grouped(s.historyTotal), grouped(h.historyTotal), "");
  if (differs(s.accelerationEnergy, h.accelerationEnergy, 1e-4))
    add("エネルギー", QString::number(s.accelerationEnergy, 'f', 4),
        QString::number(h.accelerationEnergy, 'f', 4), " MeV");
  if (differs(s.targetZ, h.targetZ, 1e-4))
    add("Z", QString::number(s.targetZ), QString::number(h.targetZ, 'f', 0), "");
  if (differs(s.filterThickness, h.filterThickness, 1e-4))
    add("フィルタ厚", QString::number(s.filterThickness, 'f', 4),
        QString::number(h.filterThickness, 'f', 4), " mm");
  return out.join(QStringLiteral("、"));
}

}  // namespace

QString exitFaceText() {
  return QStringLiteral("30 cm 付近の低下は水ファントムの出口面による（後方散乱なし）");
}

// NAME.sum names the run a NAME.unc belongs to: a batched run writes it after NAME.tmr and
// NAME.unc, and every run removes an earlier run's before writing its result, so a summary whose
// header values match the result's names this run's NAME.unc. What is not used is said.
void ResultsAnnotations::readUncertainty(const QString& resultFile) {
  // The companion names are derived by core from the result's file name alone, then placed in the
  // result's folder.
  const std::string name = QFile::encodeName(QFileInfo(resultFile).fileName()).toStdString();
  const QString unc = companion(resultFile, core::uncertaintyFileName(name));
  const QString sum = companion(resultFile, core::runSummaryFileName(name));
  const QString uncName = QFileInfo(unc).fileName(), sumName = QFileInfo(sum).fileName();
  const bool haveUnc = QFileInfo::exists(unc), haveSum = QFileInfo::exists(sum);
  if (!haveUnc && !haveSum) return;  // a plain result: the window as described
  // Every message names the .unc when it exists, since that is what goes unused; otherwise it
  // names the .sum.
  const QString ignored = haveUnc ? uncName : sumName;
  const QString folder = QFileInfo(resultFile).absolutePath();
  const auto failed = [&folder](const core::Failure& f) { return failureDetail(f, folder); };
  if (!haveSum) {
    uncWhy_ =
        QStringLiteral("%1 は使いません: 計算の要約 %2 がなく、この結果のものか確かめられません")
            .arg(ignored, sumName);
    return;
  }
  const auto summary = core::readRunSummary(QFile::encodeName(sum).toStdString());
  const auto header = core::readResultHeader(QFile::encodeName(resultFile).toStdString());
  // When both reads fail, only the summary's failure is reported.
  if (!summary || !header) {
    uncWhy_ = QStringLiteral("%1 は使いません: %2")
                  .arg(ignored, failed(!summary ? summary.failure() : header.failure()));
    return;
  }
  const auto& h = header.value();
  if (!core::summaryMatchesHeader(summary.value(), h.historyTotal, h.accelerationEnergy, h.targetZ,
                                  h.filterThickness)) {
    uncWhy_ = QStringLiteral("%1 は別の計算のものです: %2")
                  .arg(ignored, headerDifferences(summary.value(), h));
    return;
  }
  // The TPR20,10 sigma is the run's own jackknife value, the one its console printed.
  tprSigma_ = TprWithSigma{calculatedTpr_.value_or(0.0), summary->tprSigma};
  // With only the summary, no bands are drawn, no CSV sigma columns are written and no note is
  // shown.
  if (!haveUnc) return;
  core::CalculatedTmrTable sigma;
  // The .unc file has the result layout, so the result reader reads it; its "TPR" is unused.
  // Only a table of finite, non-negative sigmas is drawn: "1e999" would show as a band of
  // infinite width.
  const auto read = core::loadCalculatedTable(QFile::encodeName(unc).toStdString(), sigma);
  if (!read.ok()) {
    uncWhy_ = QStringLiteral("%1 は使いません: %2").arg(uncName, failed(read.failure()));
    return;
  }
  for (int r = 1; r <= core::kDepthRows; ++r)
    for (int f = 1; f <= core::kFields; ++f) {
      const double v = sigma.at(f, r);
      if (std::isfinite(v) && v >= 0.0) continue;
      // Rows follow the five header lines.
      uncWhy_ = QStringLiteral("%1 は使いません: %2 行目 %3 の σ が%4です")
                    .arg(uncName)
                    .arg(r + 5)
                    .arg(fieldName(f))
                    .arg(std::isfinite(v) ? QStringLiteral("負") : QStringLiteral("有限でない値"));
      return;
    }
  // Assigned only after every value has passed, so a partly bad table is never drawn.
  sigma_ = sigma;
  sigmaLoaded_ = true;
}

// Every piece of uncertainty state is cleared before reading, so a previous result's sigma can
// never attach to the new result, even when the new read fails early.
void ResultsAnnotations::resultLoaded(const QString& resultFile, double tpr) {
  calculatedTpr_ = tpr;
  resultName_ = QFileInfo(resultFile).fileName();
  sigmaLoaded_ = false;
  tprSigma_.reset();
  sigma_ = {};
  uncWhy_.clear();
  readUncertainty(resultFile);
  refresh();
}

// completeBaseName drops only the last suffix, so "a.tmr" with "b.csv" proposes "a_b". With
// neither file loaded, it proposes "TMR".
QString ResultsAnnotations::proposedPictureName() const {
  QStringList names;
  for (const QString& n : {resultName_, referenceName_})
    if (!n.isEmpty()) names << QFileInfo(n).completeBaseName();
  return names.isEmpty() ? QStringLiteral("TMR") : names.join(QLatin1Char('_'));
}

void ResultsAnnotations::showReferenceNote(double lastDepth, int rows) {
  const auto& depths = results_.reference.referenceDepths;
  // Depths are in mm and shown in cm to four significant digits, so 250 mm reads "25".
  const QString cm = [](double mm) { return QString::number(mm / 10.0, 'g', 4); }(lastDepth);
  QString note = QStringLiteral("%1: %2 行、深さ %3〜%4 cm")
                     .arg(referenceName_)
                     .arg(rows)
                     .arg(QString::number(depths[1] / 10.0, 'g', 4), cm);
  // TPR20,10 needs 20 cm: a table ending before it draws a short stub, which is said.
  const bool shortTable = rows < 2 || lastDepth < 200.0;
  if (shortTable) note += QStringLiteral("\n短い表です: 曲線は %1 cm で終わります").arg(cm);
  style::setForeground(referenceNote_, shortTable ? QColor(160, 0, 0) : QColor(Qt::black));
  library_status::fitText(*referenceNote_, note, 9);
  referenceNote_->show();
}

void ResultsAnnotations::referenceLoaded(const QString& referenceFile, double tpr) {
  referenceTpr_ = tpr;
  referenceName_ = QFileInfo(referenceFile).fileName();
  const int rows = results_.reference.referenceRowCount;
  showReferenceNote(
      rows >= 1 ? results_.reference.referenceDepths[static_cast<std::size_t>(rows)] : 0.0, rows);
  refresh();
}

void ResultsAnnotations::refresh() {
  // A side counts as shown only when its TPR box has text and a TPR was loaded for it.
  const bool calculatedShown = !results_.text1.text().isEmpty() && calculatedTpr_;
  const bool referenceShown = !results_.text2.text().isEmpty() && referenceTpr_;
  if (calculatedShown && tprSigma_) {
    sigmaLabel_->setText(
        QStringLiteral("± %1  (1σ)")
            .arg(QString::fromStdString(core::formatByPattern(tprSigma_->sigma, "0.0000"))));
    sigmaLabel_->show();
  } else {
    sigmaLabel_->hide();
  }
  // Shown with the uncertainty only: without NAME.unc the window stays as it always was.
  if (calculatedShown && referenceShown && tprSigma_) {
    matchLabel_->setText(tprMatchText(*calculatedTpr_, tprSigma_->sigma, *referenceTpr_));
    matchLabel_->show();
  } else {
    matchLabel_->hide();
  }
  // Below the sigma and the distance when they are shown, else in their place.
  if (!uncWhy_.isEmpty() && calculatedShown) {
    uncNote_->setGeometry(sigmaLabel_->isVisible() ? style::twipsRect(120, 9420, 2895, 420)
                                                   : style::twipsRect(120, 8280, 2895, 1500));
    library_status::fitText(*uncNote_, uncWhy_, 9, 6.5);
    uncNote_->show();
  } else {
    uncNote_->hide();
  }
}

// Only checked fields get bands, and rows whose sigma is zero draw nothing. Row 1 is skipped. Each
// stroke stands at depth r − 0.5, the same bin centre the CSV uses.
void ResultsAnnotations::drawBands() {
  if (!sigmaLoaded_) return;
  PictureBox& plot = results_.picture1;
  const auto& tmr = results_.calculated;
  for (int f = 1; f <= core::kFields; ++f) {
    if (!results_.check(f).isChecked()) continue;
    // One vertical stroke per 1 mm row from T - sigma to T + sigma: at about two pixels per mm
    // the strokes join into a band.
    for (int r = 2; r <= core::kDepthRows; ++r) {
      const double t = tmr.at(f, r), s = sigma_.at(f, r);
      if (s > 0) plot.line(r - 0.5, t - s, r - 0.5, t + s, lightBlue);
    }
  }
}

// Records the fields checked at this draw. The exit note appears once calculated curves have been
// drawn and stays until frameReset.
void ResultsAnnotations::curvesDrawn(bool calculated) {
  QList<int> fields;
  for (int f = 1; f <= core::kFields; ++f)
    if (results_.check(f).isChecked()) fields << f;
  legend_->add(calculated, fields);
  if (calculated && !fields.isEmpty()) exitNote_->show();
  // The file and its TPR20,10 as the window shows them now: a later load does not change what
  // the curves on the plot are.
  QString tpr = (calculated ? results_.text1 : results_.text2).text();
  // Example entry: "run.tmr    TPR20,10 = 0.678 ± 0.0051 (1σ)". Identical entries are kept once.
  if (calculated && tprSigma_ && !tpr.isEmpty())
    tpr += QStringLiteral(" ± %1 (1σ)")
               .arg(QString::fromStdString(core::formatByPattern(tprSigma_->sigma, "0.0000")));
  const QString name = calculated ? resultName_ : referenceName_;
  const QString entry = tpr.isEmpty() ? name : QStringLiteral("%1    TPR20,10 = %2").arg(name, tpr);
  QStringList& drawn = calculated ? drawnCalculated_ : drawnReference_;
  if (!drawn.contains(entry)) drawn << entry;
}

// For each kind with both drawn entries and fields, the first line carries the caption, later
// entries follow in the same colour, and the field list comes last with an invalid colour so no
// stroke is drawn.
QList<plot_export::LegendLine> ResultsAnnotations::savedLegend() const {
  QList<plot_export::LegendLine> lines;
  const auto kind = [&](bool calculated) {
    const QStringList& drawn = calculated ? drawnCalculated_ : drawnReference_;
    const QList<int>& fields = legend_->fields(calculated);
    if (drawn.isEmpty() || fields.isEmpty()) return;
    const QColor colour = calculated ? blue : red;
    lines.append(
        {colour, (calculated ? QStringLiteral("計算データ  ") : QStringLiteral("基準データ  ")) +
                     drawn.constFirst()});
    for (qsizetype i = 1; i < drawn.size(); ++i) lines.append({colour, drawn[i]});
    QStringList sides;
    for (int f : fields) sides << fieldName(f);
    lines.append(
        {QColor(), QStringLiteral("    照射野 (cm)  ") + sides.join(QStringLiteral(", "))});
  };
  kind(true);
  kind(false);
  // isVisibleTo reads the note's own shown state relative to the window, so the line is kept even
  // when the window itself is not on screen.
  if (exitNote_->isVisibleTo(&results_.window))
    lines.append({QColor(), QStringLiteral("    ") + exitFaceText()});
  return lines;
}

// The exit note stays hidden until the next calculated draw. refresh runs so the label visibility
// matches the current state.
void ResultsAnnotations::frameReset() {
  legend_->reset();
  exitNote_->hide();
  drawnCalculated_.clear();
  drawnReference_.clear();
  refresh();
}
