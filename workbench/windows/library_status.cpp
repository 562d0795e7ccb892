/*
 * Texts and helpers for a status display of the beam kernel library: a location line, size and
 * build-cost texts, a fitting of text into a fixed label, and a damped time-left read-out.
 * buildSeconds sums tuning::unitCost over each batch of every bin that has histories, and
 * sizeAndCost divides that sum among the threads. fitText shrinks a label's font step by step
 * until the text fits. TimeLeft counts a shown estimate down between reports and moves only part
 * of the way toward each new one.
 */
#include "library_status.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace library_status {

void showLocation(QLabel& label, const QString& file) {
  const QString full = QStringLiteral("場所: ") + QDir::toNativeSeparators(file);
  // Elided in the middle to the label's width less 2 pixels; the tooltip keeps the whole path.
  label.setText(QFontMetrics(label.font()).elidedText(full, Qt::ElideMiddle, label.width() - 2));
  label.setToolTip(full);
}

double buildSeconds(const tuning::LibraryPlan& plan) {
  double seconds = 0.0;
  // Bins run from 1 through kBins; a bin with no histories adds no cost.
  for (int bin = 1; bin <= tuning::kBins; ++bin)
    if (plan.histories[bin] > 0)
      for (int b = 0; b < plan.batches; ++b) seconds += tuning::unitCost(plan, bin, b);
  return seconds;
}

namespace {
QString duration(double seconds) {
  // Examples: 0.3 s shows "約 1 秒" through the max; 600 s shows "約 10 分"; 7200 s shows "約 2.0 時間".
  if (seconds < 90) return QStringLiteral("約 %1 秒").arg(std::max(1L, std::lround(seconds)));
  if (seconds < 5400) return QStringLiteral("約 %1 分").arg(std::lround(seconds / 60));
  return QStringLiteral("約 %1 時間").arg(QString::number(seconds / 3600, 'f', 1));
}
}  // namespace

QString sizeAndCost(qint64 bytes, const tuning::LibraryPlan& plan, int threads) {
  // A thread count of zero or below counts as one, so the division never divides by zero.
  const int n = std::max(1, threads);
  const QString cost =
      QStringLiteral("作成に %1（%2 スレッド）").arg(duration(buildSeconds(plan) / n)).arg(n);
  // A negative byte count means no size is known, and only the cost is shown; 12,345,678 bytes
  // gives "12.3 MB・".
  if (bytes < 0) return cost;
  return QStringLiteral("%1 MB・").arg(QString::number(static_cast<double>(bytes) / 1e6, 'f', 1)) +
         cost;
}

QString stalePartialNote() {
  return QStringLiteral("古い %1.partial も残っています（削除できます）")
      .arg(QString::fromLatin1(tuning::kLibraryFileName));
}

QString unusableText(const QString& failure, const QString& folder) {
  QString cause = failure;
  // The folder is removed with either separator after it, so the cause names files relative to it.
  for (const QString& f : {QDir::toNativeSeparators(folder), folder})
    cause.replace(f + QLatin1Char('/'), QString()).replace(f + QLatin1Char('\\'), QString());
  // The console's way to rebuild is this window's build button here.
  cause.replace(QStringLiteral("beamfit library"), QStringLiteral("「ライブラリを作成」"));
  return QStringLiteral("ビームカーネルライブラリを使えません。作り直して下さい。\n") + cause;
}

QString doneSoFar(int done, int total) {
  return QStringLiteral("（完了 %1 / %2 ビン）").arg(done).arg(total);
}

namespace {
// A path breaks after its separators (a zero-width space there), so a long one wraps.
QString breakable(QString text) {
  return text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}
bool fitsIn(const QFont& font, const QSize& box, const QString& text) {
  // The tall 100000-pixel box lets the wrapped text's full height be measured rather than cut off.
  const QRect used = QFontMetrics(font).boundingRect(QRect(0, 0, box.width(), 100000),
                                                     Qt::TextWordWrap | Qt::AlignLeft, text);
  return used.height() <= box.height() && used.width() <= box.width();
}
}  // namespace

bool fits(const QLabel& label, const QString& text) {
  return fitsIn(label.font(), label.contentsRect().size(), text);
}

bool fitText(QLabel& label, const QString& text, double points, double minimumPoints) {
  const QString shown = breakable(text);
  // The label's own font (kept from the first call) in its own kind of size, points or pixels.
  if (!label.property("fitTextFont").isValid()) label.setProperty("fitTextFont", label.font());
  const QFont base = label.property("fitTextFont").value<QFont>();
  const bool pixels = base.pixelSize() > 0;
  const double start = pixels ? base.pixelSize() : (points > 0 ? points : base.pointSizeF());
  // For a pixel-sized font the minimum becomes pixels at 96 dpi: 8 points gives about 10.7 pixels.
  const double least = pixels ? minimumPoints * 96.0 / 72.0 : minimumPoints;  // 96 dpi
  QFont font = base;
  const auto sized = [&](double size) {
    if (pixels)
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    else
      font.setPointSizeF(size);
  };
  const QSize box = label.contentsRect().size();
  double size = start;
  // Steps down 1 pixel or 0.5 point and never below the minimum: from 12 to a minimum of 8 points
  // it tries 12, 11.5, ... 8 and stops at 8 even if the text still does not fit.
  for (sized(size); size > least && !fitsIn(font, box, shown); sized(size))
    size = std::max(least, size - (pixels ? 1.0 : 0.5));
  label.setFont(font);
  label.setText(shown);
  label.setToolTip(text);
  // The smallest font is kept even when the text still does not fit; the result only reports it.
  return fitsIn(font, box, shown);
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TimeLeft::start(double now) {
  running_ = true;
  at_ = now;  // the time stopped does not count
}

void TimeLeft::report(double now, double estimate) {
  // The negated comparison also rejects NaN, and isfinite rejects infinity.
  if (!(estimate >= 0) || !std::isfinite(estimate)) return;
  if (value_ < 0) {
    value_ = estimate;
    at_ = now;
    return;
  }
  const double current = shown(now);
  if (current < 1.0) {  // nothing left to damp against
    value_ = estimate;
    at_ = now;
    return;
  }
  // Each report moves a third of the way toward the estimate, held within half to twice the
  // current value: current 100 and estimate 400 give target 200 and value 133.3.
  const double target = std::clamp(estimate, 0.5 * current, 2.0 * current);
  value_ = current + (target - current) / 3.0;
  at_ = now;
}

void TimeLeft::stop(double now) {
  // Stopping freezes the shown value; start then counts down from it again.
  value_ = shown(now);
  at_ = now;
  running_ = false;
}

double TimeLeft::shown(double now) const {
  if (value_ < 0) return -1.0;
  // No report yet gives -1; while running, the value falls by the time passed and never below 0.
  return running_ ? std::max(0.0, value_ - (now - at_)) : value_;
}

}  // namespace library_status
