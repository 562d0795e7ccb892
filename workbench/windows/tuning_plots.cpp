#include "tuning_plots.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "fonts.h"
#include "tuning_messages.h"

namespace {
const QColor blue(0, 0, 255);
const QColor red(255, 0, 0);
const QColor grey(128, 128, 128);
const QColor lightGrey(224, 224, 224);

// A linear map of a value range onto a pixel range (y ranges run downwards on the screen).
struct Axis {
  double v0, v1;  // values at the two ends
  double p0, p1;  // pixels of the two ends
  double operator()(double v) const { return p0 + (v - v0) * (p1 - p0) / (v1 - v0); }
};

QString number(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Decimals that show a value to about a tenth of `step`.
int decimalsFor(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 2;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 4);
}

void drawEmpty(QPainter& p, const QSize& size, const QString& text) {
  p.setPen(grey);
  p.setFont(fonts::font(fonts::meiryo, 11.25));
  p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
}
}  // namespace

FitCurvesPlot::FitCurvesPlot(QWidget* parent, MessageSink& messages)
    : SvgPicture(parent, tuning_text::plotEmpty) {
  options_.shown.fill(false);
  options_.shown[1] = options_.shown[tuning::kFields] = true;
  options_.shown[4] = true;  // the 10 x 10 field of TPR20,10
  options_.heading = false;  // the window shows the fitted values beside the plot
  options_.fontFamily = fonts::font(fonts::meiryo, 9).family().toStdString();
  options_.texts.depthAxis = tuning_text::depthAxis;
  options_.texts.depthUnit = "cm";
  options_.texts.residualAxis = tuning_text::residualAxis;
  options_.texts.fieldUnit = tuning_text::fieldUnit;
  options_.texts.notes.assign(std::begin(tuning_text::plotNotes), std::end(tuning_text::plotNotes));
  // The curves fall at the phantom's exit face (no water behind it scatters back): said beside
  // them, not left to be read as a feature of the beam.
  options_.texts.notes.insert(options_.texts.notes.end(), std::begin(tuning_text::exitFaceNote),
                              std::end(tuning_text::exitFaceNote));
  auto svgDocument = [this] { return svg(); };
  plot_export::attachDocumentSaveMenu(
      this, [this] { return image(); }, svgDocument, messages);
}

void FitCurvesPlot::setFit(const tuning::FitResult& fit, const tuning::Reference& reference) {
  fit_ = fit;
  reference_ = reference;
  update();
}

void FitCurvesPlot::clearFit() {
  fit_.reset();
  reference_.reset();
  update();
}

void FitCurvesPlot::setFieldShown(int field, bool shown) {
  options_.shown[static_cast<std::size_t>(field)] = shown;
  update();
}

QByteArray FitCurvesPlot::svg() const {
  if (!fit_ || !reference_) return {};
  tuning::FitPlotOptions options = options_;
  options.width = width();
  options.height = height();
  options.valleyPanel = false;  // the window draws the valley in a picture of its own
  return QByteArray::fromStdString(tuning::fitSvg(*fit_, *reference_, options));
}

void SvgPicture::draw(QPainter& p) const {
  p.fillRect(rect(), Qt::white);
  const QByteArray document = svg();
  if (document.isEmpty()) {
    drawEmpty(p, size(), tuning_text::text(emptyText_));
    return;
  }
  QSvgRenderer renderer(document);
  renderer.render(&p, QRectF(rect()));
}

QImage SvgPicture::image() const {
  QImage out(size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return out;
}

void SvgPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
}

ValleyPlot::ValleyPlot(QWidget* parent, MessageSink& messages)
    : SvgPicture(parent, tuning_text::valleyEmpty) {
  options_.fontFamily = fonts::font(fonts::meiryo, 9).family().toStdString();
  options_.texts.energyAxis = tuning_text::energyAxis;
  options_.texts.valleyAxis = tuning_text::valleyAxis;
  options_.texts.valleyTitle = tuning_text::valleyTitle;
  plot_export::attachDocumentSaveMenu(
      this, [this] { return image(); }, [this] { return svg(); }, messages);
}

void ValleyPlot::setFit(const tuning::FitResult& fit) {
  fit_ = fit;
  // The profile is sampled on an energy grid; the optimum is its lowest point (delta chi-square
  // 0 by definition), so the curve is drawn through it.
  auto& valley = fit_->valley;
  const bool sampled = std::any_of(valley.begin(), valley.end(), [&](const auto& p) {
    return std::abs(p.energy - fit.energy) < 1e-6;
  });
  if (!valley.empty() && !sampled && std::isfinite(fit.chi2)) {
    tuning::ValleyPoint best;
    best.energy = fit.energy;
    best.filter = fit.filter;
    best.chi2 = fit.chi2;
    best.deltaChi2 = 0.0;
    best.tpr = fit.prediction.tpr;
    valley.insert(
        std::upper_bound(valley.begin(), valley.end(), best,
                         [](const auto& a, const auto& b) { return a.energy < b.energy; }),
        best);
  }
  update();
}

void ValleyPlot::clearFit() {
  fit_.reset();
  update();
}

QByteArray ValleyPlot::svg() const {
  if (!fit_) return {};
  tuning::FitPlotOptions options = options_;
  options.width = width();
  options.valleyHeight = height();
  return QByteArray::fromStdString(tuning::valleySvg(*fit_, options));
}

ConfidencePlot::ConfidencePlot(QWidget* parent, MessageSink& messages)
    : ExportablePlot(parent, messages) {}

void ConfidencePlot::setFit(const tuning::FitResult& fit) {
  fit_ = fit;
  update();
}

void ConfidencePlot::clearFit() {
  fit_.reset();
  update();
}

void ConfidencePlot::draw(QPainter& p, const QSize& size) const {
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  const QFont font = fonts::font(fonts::timesNewRoman, 9.75);
  const QFont japanese = fonts::font(fonts::meiryo, 9);
  // The title in one line: a smaller size when the picture is narrower than the title.
  const QString title = tuning_text::text(tuning_text::confidenceTitle);
  QFont titleFont = japanese;
  const double titleWidth = QFontMetricsF(titleFont, p.device()).horizontalAdvance(title);
  if (titleWidth > size.width() - 4.0)
    titleFont.setPixelSize(std::max(
        6,
        static_cast<int>(std::floor(titleFont.pixelSize() * (size.width() - 4.0) / titleWidth))));
  p.setFont(titleFont);
  p.setPen(Qt::black);
  p.drawText(QRectF(0, 2, size.width(), 18), Qt::AlignCenter, title);
  p.setFont(japanese);
  if (!fit_) {
    drawEmpty(p, size, tuning_text::text(tuning_text::confidenceEmpty));
    return;
  }
  const double left = 50, right = size.width() - 12.0, top = 24, bottom = size.height() - 40.0;
  const double sE = fit_->energyHeld ? 0.0 : fit_->energySigma;
  const double sT = fit_->filterHeld ? 0.0 : fit_->filterSigma;
  if (!std::isfinite(sE) || !std::isfinite(sT)) {
    drawEmpty(p, size, tuning_text::text(tuning_text::confidenceUndefined));
    return;
  }
  // Each axis spans ±2.5 sigma around the best value (a fixed small span for a held parameter).
  const double halfE = sE > 0 ? 2.5 * sE : 0.05, halfT = sT > 0 ? 2.5 * sT : 0.1;
  const Axis x{fit_->energy - halfE, fit_->energy + halfE, left, right};
  const Axis y{fit_->filter - halfT, fit_->filter + halfT, bottom, top};
  p.setPen(Qt::black);
  p.drawRect(QRectF(QPointF(left, top), QPointF(right, bottom)));

  // Ticks at the best value and ±2 sigma.
  p.setFont(font);
  const int dE = decimalsFor(std::max(sE, 0.01)), dT = decimalsFor(std::max(sT, 0.01));
  for (int k = -2; k <= 2; k += 2) {
    const double e = fit_->energy + k * halfE / 2.5, t = fit_->filter + k * halfT / 2.5;
    p.setPen(lightGrey);
    p.drawLine(QPointF(x(e), top), QPointF(x(e), bottom));
    p.drawLine(QPointF(left, y(t)), QPointF(right, y(t)));
    p.setPen(Qt::black);
    p.drawText(QRectF(x(e) - 30, bottom + 2, 60, 14), Qt::AlignCenter, number(e, dE));
    p.drawText(QRectF(0, y(t) - 7, left - 3, 14), Qt::AlignRight | Qt::AlignVCenter, number(t, dT));
  }
  p.setFont(japanese);
  p.drawText(QRectF(left, bottom + 16, right - left, 16), Qt::AlignCenter,
             tuning_text::text(tuning_text::energyAxis));
  p.save();
  p.translate(9, (top + bottom) / 2);
  p.rotate(-90);
  p.drawText(QRectF(-50, -8, 100, 16), Qt::AlignCenter, tuning_text::text(tuning_text::filterAxis));
  p.restore();

  // The region: the ellipse of the covariance (both free) or the interval (one held).
  p.setPen(QPen(blue, 1.5));
  p.setBrush(QColor(0, 0, 255, 40));
  if (sE > 0 && sT > 0) {
    const double rho = std::clamp(fit_->correlation, -1.0, 1.0);
    QPainterPath path;
    for (int i = 0; i <= 120; ++i) {
      const double a = 2.0 * M_PI * i / 120.0;
      const double e = fit_->energy + sE * std::cos(a);
      const double t =
          fit_->filter + sT * (rho * std::cos(a) + std::sqrt(1 - rho * rho) * std::sin(a));
      if (i == 0)
        path.moveTo(x(e), y(t));
      else
        path.lineTo(x(e), y(t));
    }
    p.drawPath(path);
  } else if (sE > 0) {
    p.drawLine(QPointF(x(fit_->energy - sE), y(fit_->filter)),
               QPointF(x(fit_->energy + sE), y(fit_->filter)));
  } else if (sT > 0) {
    p.drawLine(QPointF(x(fit_->energy), y(fit_->filter - sT)),
               QPointF(x(fit_->energy), y(fit_->filter + sT)));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(red, 1.5));
  const QPointF best(x(fit_->energy), y(fit_->filter));
  p.drawLine(best - QPointF(5, 0), best + QPointF(5, 0));
  p.drawLine(best - QPointF(0, 5), best + QPointF(0, 5));
}
