#pragma once
// The pictures of the tuning window: the reference points with the fitted curves of chosen
// fields and a panel of the residuals below, and the 1 sigma confidence region of the fitted
// energy and filter thickness.
#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <array>
#include <optional>

#include "plot_export.h"
#include "tuning/fit.h"
#include "tuning/fit_plot.h"

// A picture that is one SVG document at the widget's size, shown through an SVG renderer (a note
// in its place while there is none) and rendered as an image for the PNG.
class SvgPicture : public QWidget {
 public:
  SvgPicture(QWidget* parent, const char* emptyText) : QWidget(parent), emptyText_(emptyText) {}
  // The document at the widget's size; empty while there is nothing to draw.
  virtual QByteArray svg() const = 0;
  QImage image() const;  // the picture as shown, at the widget's size

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void draw(QPainter& painter) const;
  const char* emptyText_;
};

// The fit's picture is the one SVG document of tuning::fitSvg (as beamfit writes it), at the
// widget's size with the window's words: shown through an SVG renderer, saved as that document,
// and as PNG rendered from it.
class FitCurvesPlot : public SvgPicture {
 public:
  FitCurvesPlot(QWidget* parent, MessageSink& messages);
  void setFit(const tuning::FitResult& fit, const tuning::Reference& reference);
  void clearFit();
  void setFieldShown(int field, bool shown);  // field 1 ... 10
  bool fieldShown(int field) const { return options_.shown[static_cast<std::size_t>(field)]; }
  bool hasFit() const { return fit_.has_value(); }
  // The SVG document of the fit at the widget's size; empty without a fit.
  QByteArray svg() const override;

 private:
  std::optional<tuning::FitResult> fit_;
  std::optional<tuning::Reference> reference_;
  tuning::FitPlotOptions options_;
};

// The chi-square along the valley of equal hardness: the panel tuning::valleySvg draws (as
// beamfit's picture has it), at the widget's size with the window's words.
class ValleyPlot : public SvgPicture {
 public:
  ValleyPlot(QWidget* parent, MessageSink& messages);
  void setFit(const tuning::FitResult& fit);
  void clearFit();
  bool hasValley() const { return !svg().isEmpty(); }
  QByteArray svg() const override;  // empty without a profile of at least two points

 private:
  std::optional<tuning::FitResult> fit_;
  tuning::FitPlotOptions options_;
};

class ConfidencePlot : public ExportablePlot {
 public:
  ConfidencePlot(QWidget* parent, MessageSink& messages);
  void setFit(const tuning::FitResult& fit);
  void clearFit();
  void draw(QPainter& painter, const QSize& size) const override;

 private:
  std::optional<tuning::FitResult> fit_;
};
