#include "results_annotations.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/messages.h"
#include "core/run_summary.h"
#include "fonts.h"
#include "messages.h"
#include "picture_box.h"
#include "plot_export.h"
#include "style.h"
#include "tuning_entry.h"
#include "workbench.h"

namespace {
const QColor blue(0, 0, 255);
const QColor red(255, 0, 0);
const QColor lightBlue(176, 176, 255);  // the band under a blue curve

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
  void reset() {
    calculated_.clear();
    reference_.clear();
    update();
  }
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
    p.setPen(QColor(64, 64, 64));
    p.drawText(QRect(10, y, width() - 12, line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("（照射野の辺 cm）"));
  }

 private:
  QList<int> calculated_, reference_;
};

QString tprMatchText(double calculated, double sigma, double reference) {
  // From the numbers as the window shows them (the TPR boxes to three decimals, sigma to four),
  // so that the difference, its multiple of sigma and its percentage can be checked by hand.
  const double shownCalculated = std::round(1000.0 * calculated) / 1000.0;
  const double shownReference = std::round(1000.0 * reference) / 1000.0;
  const double shownSigma = std::round(10000.0 * sigma) / 10000.0;
  const double diff = std::round(1000.0 * (shownCalculated - shownReference)) / 1000.0 + 0.0;
  const auto signed_ = [](double v, int decimals) {
    const QString digits = QString::number(std::abs(v), 'f', decimals);
    if (digits.toDouble() == 0.0) return QStringLiteral("±") + digits;
    return (v < 0 ? QStringLiteral("−") : QStringLiteral("+")) + digits;
  };
  const QString inSigma =
      shownSigma > 0 ? signed_(diff / shownSigma, 1) + QStringLiteral(" σ, ") : QString();
  const QString percent = shownReference != 0
                              ? signed_(100.0 * diff / shownReference, 2) + QStringLiteral(" %")
                              : QString();
  return QStringLiteral("基準との差  %1\n（%2%3）").arg(signed_(diff, 3), inSigma, percent);
}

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
  sigmaLabel_->hide();
  matchLabel_->hide();
  // By the footer that asks for a new filter thickness and energy: the way to find them.
  addTuningButton(form, style::twipsRect(120, 9840, 2895, 495), fonts::font(fonts::meiryo, 12),
                  workbench_);
  // Right column, below the help button and left of Exit.
  legend_ = new CurveLegend(&form);
  legend_->setObjectName(QStringLiteral("CurveLegend"));
  legend_->setGeometry(style::twipsRect(14760, 8880, 1710, 1170));

  QMenu* menu = plot_export::attachSaveMenu(&results_.picture1, workbench_.messages(),
                                            [this] { return savedLegend(); });
  menu->addSeparator();
  auto* calc = menu->addAction(QStringLiteral("計算データを CSV で保存…"));
  calc->setObjectName(QStringLiteral("SaveCalculatedCsv"));
  auto* ref = menu->addAction(QStringLiteral("基準データを CSV で保存…"));
  ref->setObjectName(QStringLiteral("SaveReferenceCsv"));
  auto save = [this](const QByteArray& content) {
    const QString file = plot_export::chooseName(&results_.window, QStringLiteral("csv"));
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
    save(calculatedCsv(results_.calculated, sigmaLoaded_ ? &sigma_ : nullptr));
  });
  connect(ref, &QAction::triggered, this, [this, save] {
    if (!results_.reference.table.hasData()) {
      workbench_.messages().show(QString::fromUtf8(core::messages::kNoDataSelected),
                                 MessageSink::Icon::Exclamation);
      return;
    }
    save(referenceCsv(results_.reference));
  });
  connect(&results_.text1, &QLineEdit::textChanged, this, &ResultsAnnotations::refresh);
  connect(&results_.text2, &QLineEdit::textChanged, this, &ResultsAnnotations::refresh);
}

namespace {

// The run summary NAME.sum beside a result, when it belongs to it: a batched run writes it
// after NAME.tmr and NAME.unc, and every run removes an earlier run's before writing its
// result, so a summary whose header values match the result's names this run's NAME.unc.
std::optional<core::RunSummary> summaryOfResult(const QString& resultFile) {
  const QFileInfo info(resultFile);
  const QString name = QFile::decodeName(
      core::runSummaryFileName(QFile::encodeName(info.fileName()).toStdString()).c_str());
  auto summary = core::readRunSummary(QFile::encodeName(info.dir().filePath(name)).toStdString());
  if (!summary) return std::nullopt;
  const auto header = core::readResultHeader(QFile::encodeName(resultFile).toStdString());
  if (!header) return std::nullopt;
  const auto& h = header.value();
  if (!core::summaryMatchesHeader(summary.value(), h.historyTotal, h.accelerationEnergy, h.targetZ,
                                  h.filterThickness))
    return std::nullopt;
  return summary.value();
}

}  // namespace

void ResultsAnnotations::resultLoaded(const QString& resultFile, double tpr) {
  calculatedTpr_ = tpr;
  resultName_ = QFileInfo(resultFile).fileName();
  sigmaLoaded_ = false;
  tprSigma_.reset();
  sigma_ = {};
  const auto summary = summaryOfResult(resultFile);
  if (summary) {
    const QFileInfo info(resultFile);
    const QString unc = info.dir().filePath(QFile::decodeName(
        core::uncertaintyFileName(QFile::encodeName(info.fileName()).toStdString()).c_str()));
    core::CalculatedTmrTable sigma;
    // The .unc file has the result layout, so the result reader reads it; its "TPR" is unused.
    // Only a table of finite, non-negative sigmas is drawn: "1e999" would show as a band of
    // infinite width.
    const bool read = core::loadCalculatedTable(QFile::encodeName(unc).toStdString(), sigma).ok();
    if (read && std::all_of(sigma.values.begin(), sigma.values.end(),
                            [](double s) { return std::isfinite(s) && s >= 0.0; })) {
      sigma_ = sigma;
      sigmaLoaded_ = true;
    }
    // The TPR20,10 sigma is the run's own jackknife value, the one its console printed.
    tprSigma_ = TprWithSigma{tpr, summary->tprSigma};
  }
  refresh();
}

void ResultsAnnotations::referenceLoaded(const QString& referenceFile, double tpr) {
  referenceTpr_ = tpr;
  referenceName_ = QFileInfo(referenceFile).fileName();
  refresh();
}

void ResultsAnnotations::refresh() {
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
}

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

void ResultsAnnotations::curvesDrawn(bool calculated) {
  QList<int> fields;
  for (int f = 1; f <= core::kFields; ++f)
    if (results_.check(f).isChecked()) fields << f;
  legend_->add(calculated, fields);
  // The file and its TPR20,10 as the window shows them now: a later load does not change what
  // the curves on the plot are.
  QString tpr = (calculated ? results_.text1 : results_.text2).text();
  if (calculated && tprSigma_ && !tpr.isEmpty())
    tpr += QStringLiteral(" ± %1 (1σ)")
               .arg(QString::fromStdString(core::formatByPattern(tprSigma_->sigma, "0.0000")));
  const QString name = calculated ? resultName_ : referenceName_;
  const QString entry = tpr.isEmpty() ? name : QStringLiteral("%1    TPR20,10 = %2").arg(name, tpr);
  QStringList& drawn = calculated ? drawnCalculated_ : drawnReference_;
  if (!drawn.contains(entry)) drawn << entry;
}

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
  return lines;
}

void ResultsAnnotations::frameReset() {
  legend_->reset();
  drawnCalculated_.clear();
  drawnReference_.clear();
  refresh();
}
