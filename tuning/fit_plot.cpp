/*
 * Renders a fit as SVG text: a TMR panel with each shown field's predicted curve and reference
 * points, a residual panel below it with the used points' deviation in percent, a legend at the
 * right, and optionally the chi-square profile along the valley. layoutOf fixes every pixel
 * position once. drawFrames, drawFields and drawValley then append elements to one string in that
 * order, so later elements paint over earlier ones. valleySvg draws the profile alone in its own
 * picture and returns an empty string when fewer than two profile points have a finite chi-square.
 */
#include "tuning/fit_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_safety.h"
#include "core/grid.h"

namespace tuning {

namespace {

// Colours of the ten fields, distinct on white.
constexpr const char* kColour[kFields + 1] = {"",        "#1f77b4", "#ff7f0e", "#2ca02c",
                                              "#d62728", "#9467bd", "#8c564b", "#e377c2",
                                              "#7f7f7f", "#bcbd22", "#17becf"};

// Formats one double with a printf pattern that must take exactly one double; output longer than
// 63 characters is cut off by snprintf.
std::string fmt(const char* pattern, double v) {
  char b[64];
  std::snprintf(b, sizeof(b), pattern, v);
  return b;
}
// A pixel coordinate written with one decimal.
std::string px(double v) { return fmt("%.1f", v); }

std::string escaped(const std::string& text) { return core::xmlEscape(text); }

// Where everything stands: the main panel above, the residual panel below, the legend at the
// right; every position in pixels of the picture.
struct Layout {
  double left, right, top, plotH, gap, resTop, resH, fontSize, legendX;
  double residualLimit;  // the residual panel spans ±this [%]
  // Depth 0 ... 300 mm spans left ... right. TMR 1.1 sits at the top and 0 at top + plotH. The
  // residual +limit sits at resTop and -limit at the panel's bottom, so with limit 3, 0 % lands at
  // resTop + resH / 2.
  double x(double mm) const { return left + (right - left) * mm / 300.0; }
  double y(double tmr) const { return top + plotH * (1.1 - tmr) / 1.1; }
  double r(double pct) const { return resTop + resH * (residualLimit - pct) / (2 * residualLimit); }
};

double percent(const FitPoint& p) { return 100.0 * (p.predicted - p.reference) / p.reference; }

// Pictures 700 px or wider get a larger font and a wider legend column (160 px instead of 104).
// Example: height 500 with a heading gives top 40, bottom 460, panels 390, plotH 273 and resH 117.
Layout layoutOf(const FitResult& fit, const FitPlotOptions& o) {
  Layout l{};
  const bool wide = o.width >= 700;
  l.fontSize = wide ? 12 : 11;
  l.left = 64;
  l.right = o.width - (wide ? 160 : 104);
  l.legendX = l.right + 10;
  l.top = o.heading ? 40 : 12;
  const double bottom = o.height - 40;  // depth numbers and the depth axis name below
  l.gap = 30;
  const double panels = bottom - l.top - l.gap;
  l.plotH = 0.70 * panels;
  l.resTop = l.top + l.plotH + l.gap;
  l.resH = panels - l.plotH;
  // The residual range starts at ±1 % and grows to the worst shown deviation rounded up to a whole
  // percent: a worst of 2.3 % gives ±3 %. Every shown residual therefore fits inside the panel
  // without clipping.
  double worst = 1.0;
  for (const auto& p : fit.points)
    if (o.shown[static_cast<std::size_t>(p.field)]) worst = std::max(worst, std::abs(percent(p)));
  l.residualLimit = std::ceil(worst);
  return l;
}

// Content is XML-escaped, but `attributes` goes in raw and must begin with a space.
void text(std::string& s, double x, double y, const std::string& content,
          const std::string& attributes = {}) {
  s += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + escaped(content) +
       "</text>\n";
}
void line(std::string& s, double x1, double y1, double x2, double y2, const std::string& stroke) {
  s += "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) +
       "\" stroke=\"" + stroke + "\"/>\n";
}
// An axis name turned upright at the left edge, centred on a panel.
void yAxisName(std::string& s, double centre, const std::string& name) {
  // The rotation turns about the text's own anchor (16, centre), so the name turns in place rather
  // than swinging off the picture.
  const std::string at = "16 " + px(centre);
  text(s, 16, centre, name, " transform=\"rotate(-90 " + at + ")\" text-anchor=\"middle\"");
}

// Depth grid lines fall every 50 mm. Their labels are written in cm when depthUnit is "cm", so 50
// mm shows as "5". TMR lines fall every 0.1 up to 1.1, labelled at every second line. Residual
// lines fall at ±limit, ±limit/2 and a darker 0.
void drawFrames(std::string& s, const Layout& l, const FitPlotTexts& t) {
  const double w = l.right - l.left;
  for (const auto& [y0, h] : {std::pair{l.top, l.plotH}, std::pair{l.resTop, l.resH}})
    s += "<rect x=\"" + px(l.left) + "\" y=\"" + px(y0) + "\" width=\"" + px(w) + "\" height=\"" +
         px(h) + "\" fill=\"none\" stroke=\"black\"/>\n";
  for (int mm = 0; mm <= 300; mm += 50) {
    line(s, l.x(mm), l.top, l.x(mm), l.top + l.plotH, "#ddd");
    line(s, l.x(mm), l.resTop, l.x(mm), l.resTop + l.resH, "#ddd");
    text(s, l.x(mm), l.resTop + l.resH + 16,
         t.depthUnit == "cm" ? fmt("%.0f", mm / 10.0) : std::to_string(mm),
         " text-anchor=\"middle\"");
  }
  text(s, (l.left + l.right) / 2, l.resTop + l.resH + 34, t.depthAxis, " text-anchor=\"middle\"");
  for (int i = 0; i <= 11; ++i) {
    line(s, l.left, l.y(0.1 * i), l.right, l.y(0.1 * i), "#eee");
    if (i % 2 == 0)
      text(s, l.left - 6, l.y(0.1 * i) + 4, fmt("%.1f", 0.1 * i), " text-anchor=\"end\"");
  }
  yAxisName(s, l.top + l.plotH / 2, t.tmrAxis);
  const double lim = l.residualLimit;
  for (double pct : {-lim, -lim / 2, 0.0, lim / 2, lim}) {
    line(s, l.left, l.r(pct), l.right, l.r(pct), pct == 0.0 ? "#888" : "#eee");
    text(s, l.left - 6, l.r(pct) + 4, fmt("%+.1f", pct), " text-anchor=\"end\"");
  }
  yAxisName(s, l.resTop + l.resH / 2, t.residualAxis);
}

// Curves, reference points (filled where the fit used them) and the legend of the shown fields.
void drawFields(std::string& s, const Layout& l, const FitResult& fit, const Reference& reference,
                const FitPlotOptions& o) {
  // Legend entries are made only for shown fields and step by fontSize + 5, so hidden fields leave
  // no gaps.
  double legendY = l.top + 12;
  for (int f = 1; f <= kFields; ++f) {
    if (!o.shown[static_cast<std::size_t>(f)]) continue;
    const std::string colour = kColour[f];
    s += "<path fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.2\" d=\"";
    // The curve passes through each 1 mm row at its centre, d - 0.5 mm.
    for (int d = 1; d <= kDepths; ++d)
      s += (d == 1 ? "M" : " L") + px(l.x(d - 0.5)) + "," + px(l.y(fit.prediction.T(f, d)));
    s += "\"/>\n";
    // A reference row is filled only when some fit point has this field and row. Rows the
    // objective skipped, such as the build-up or those beyond depthMax, stay hollow.
    for (int k = 1; k <= reference.rows; ++k) {
      bool used = false;
      for (const auto& p : fit.points) used = used || (p.field == f && p.row == k);
      s += "<circle cx=\"" + px(l.x(reference.depth[k])) + "\" cy=\"" +
           px(l.y(reference.tmr[f][k])) + "\" r=\"3\" stroke=\"" + colour + "\" fill=\"" +
           (used ? colour : std::string("white")) + "\"/>\n";
    }
    s += "<line x1=\"" + px(l.legendX) + "\" y1=\"" + px(legendY) + "\" x2=\"" +
         px(l.legendX + 20) + "\" y2=\"" + px(legendY) + "\" stroke=\"" + colour +
         "\" stroke-width=\"2\"/>\n";
    const std::string side = std::to_string(core::fieldSides[static_cast<std::size_t>(f)]);
    text(s, l.legendX + 26, legendY + 4, side + " x " + side + " " + o.texts.fieldUnit);
    legendY += l.fontSize + 5;
  }
  // The notes follow the legend after a 6 px gap, one size smaller.
  legendY += 6;
  for (const auto& note : o.texts.notes) {
    text(s, l.legendX, legendY + 4, note, " font-size=\"" + fmt("%.0f", l.fontSize - 1) + "\"");
    legendY += l.fontSize + 3;
  }
  // The residual dots come last, one per used point of a shown field, in the field's colour.
  for (const auto& p : fit.points)
    if (o.shown[static_cast<std::size_t>(p.field)])
      s += "<circle cx=\"" + px(l.x(p.depth)) + "\" cy=\"" + px(l.r(percent(p))) +
           "\" r=\"2.5\" fill=\"" + kColour[p.field] + "\"/>\n";
}

// The profile points with a chi-square, in energy order, from the last point before the stretch
// within delta chi-square 25 of the optimum to the first after it: the picture shows the region
// that matters, not the whole energy range.
std::vector<ValleyPoint> finiteValley(const FitResult& fit) {
  // Example: finite deltas in energy order 30, 12, 0, 3, 40, 50 keep 30, 12, 0, 3, 40, that is one
  // point beyond each end of the stretch within 25. When no point lies within 25, every finite
  // point is returned.
  std::vector<ValleyPoint> points;
  for (const auto& p : fit.valley)
    if (std::isfinite(p.deltaChi2)) points.push_back(p);
  std::sort(points.begin(), points.end(),
            [](const ValleyPoint& a, const ValleyPoint& b) { return a.energy < b.energy; });
  const auto near = [](const ValleyPoint& p) { return p.deltaChi2 <= 25.0; };
  const auto first = std::find_if(points.begin(), points.end(), near);
  if (first == points.end()) return points;
  const auto last = std::find_if(points.rbegin(), points.rend(), near).base();
  const auto from = first == points.begin() ? first : first - 1;
  const auto to = last == points.end() ? last : last + 1;
  return {from, to};
}

// The profile in the box (left, top) ... (right, top + height): delta chi-square against the
// energy, clipped at a ceiling that keeps the 1 sigma region readable, the 1 sigma level dashed,
// the optimum marked, and the best thickness written at about six points along the curve.
void drawValley(std::string& s, const std::vector<ValleyPoint>& points, const FitResult& fit,
                double left, double right, double top, double height, double fontSize,
                const FitPlotTexts& t) {
  // The span's floor of 1e-6 keeps the x mapping finite when every point has the same energy.
  const double e0 = points.front().energy, e1 = points.back().energy;
  const double span = std::max(e1 - e0, 1e-6);
  // The ceiling is at least 4 and at most 25, rounded up: a largest delta of 2.6 gives 4, and 13.2
  // gives 14. Larger deltas are clamped onto the top edge.
  double ceiling = 4.0;
  for (const auto& p : points) ceiling = std::max(ceiling, std::min(p.deltaChi2, 25.0));
  ceiling = std::ceil(ceiling);
  const auto x = [&](double e) { return left + (right - left) * (e - e0) / span; };
  const auto y = [&](double d) {
    return top + height * (1.0 - std::clamp(d, 0.0, ceiling) / ceiling);
  };
  const std::string small = " font-size=\"" + fmt("%.0f", fontSize - 1) + "\"";
  text(s, left, top - 8, t.valleyTitle, small);
  s += "<rect x=\"" + px(left) + "\" y=\"" + px(top) + "\" width=\"" + px(right - left) +
       "\" height=\"" + px(height) + "\" fill=\"none\" stroke=\"black\"/>\n";
  // The tick step follows the span: over 8 MeV it is 2, over 3 it is 1, over 1 it is 0.5,
  // otherwise 0.1. Ticks start at the first multiple at or above e0, and the 1e-9 allowance lets a
  // tick exactly at e1 be drawn.
  const double step = span > 8 ? 2.0 : (span > 3 ? 1.0 : (span > 1 ? 0.5 : 0.1));
  for (double e = std::ceil(e0 / step) * step; e <= e1 + 1e-9; e += step) {
    line(s, x(e), top, x(e), top + height, "#ddd");
    text(s, x(e), top + height + 16, fmt(step < 0.5 ? "%.1f" : "%.4g", e),
         " text-anchor=\"middle\"");
  }
  text(s, (left + right) / 2, top + height + 34, t.energyAxis, " text-anchor=\"middle\"");
  // Delta labels fall every 1, or every 5 when the ceiling exceeds 10.
  for (double d = 0; d <= ceiling + 1e-9; d += ceiling > 10 ? 5.0 : 1.0)
    text(s, left - 6, y(d) + 4, fmt("%.0f", d), " text-anchor=\"end\"");
  yAxisName(s, top + height / 2, t.valleyAxis);
  // The dashed line marks delta chi-square 1, the 1 sigma level.
  s += "<line x1=\"" + px(left) + "\" y1=\"" + px(y(1.0)) + "\" x2=\"" + px(right) + "\" y2=\"" +
       px(y(1.0)) + "\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n";
  s += "<path fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" d=\"";
  for (std::size_t i = 0; i < points.size(); ++i)
    s += (i == 0 ? "M" : " L") + px(x(points[i].energy)) + "," + px(y(points[i].deltaChi2));
  s += "\"/>\n";
  // Example: 20 points give every = 3, so points 0, 3, ..., 18 get a dot and a thickness label,
  // seven in all.
  const std::size_t every = std::max<std::size_t>(1, points.size() / 6);
  for (std::size_t i = 0; i < points.size(); i += every) {
    const auto& p = points[i];
    s += "<circle cx=\"" + px(x(p.energy)) + "\" cy=\"" + px(y(p.deltaChi2)) +
         "\" r=\"2.5\" fill=\"#1f77b4\"/>\n";
    // A point at the ceiling has its thickness written below it, clear of the title above.
    const double at = y(p.deltaChi2) + (p.deltaChi2 >= ceiling ? fontSize + 2 : -6);
    text(s, x(p.energy), at, fmt("%.1f", p.filter) + " " + t.thicknessUnit,
         " text-anchor=\"middle\" font-size=\"" + fmt("%.0f", fontSize - 2) + "\"");
  }
  // The optimum is circled at delta 0, and only when its energy lies within the shown span.
  if (fit.energy >= e0 - 1e-9 && fit.energy <= e1 + 1e-9)
    s += "<circle cx=\"" + px(x(fit.energy)) + "\" cy=\"" + px(y(0.0)) +
         "\" r=\"4.5\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\"/>\n";
}

// The white rectangle comes first, so viewers that show transparency still draw a white
// background. The font family is escaped because it lands inside an attribute.
std::string svgHead(double width, double height, double fontSize, const std::string& family) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt("%.0f", width) +
         "\" height=\"" + fmt("%.0f", height) + "\" viewBox=\"0 0 " + fmt("%.0f", width) + " " +
         fmt("%.0f", height) + "\" font-family=\"" + escaped(family) + "\" font-size=\"" +
         fmt("%.0f", fontSize) + "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

}  // namespace

// The box leaves 64 px at the left for the delta labels and axis name, 24 px at the right, 28 px
// above for the title and 44 px below for the energy numbers and axis name.
std::string valleySvg(const FitResult& fit, const FitPlotOptions& o) {
  const auto points = finiteValley(fit);
  if (points.size() < 2) return {};
  const double fontSize = o.width >= 700 ? 12 : 11;
  std::string s = svgHead(o.width, o.valleyHeight, fontSize, o.fontFamily);
  drawValley(s, points, fit, 64, o.width - 24, 28, o.valleyHeight - 28 - 44, fontSize, o.texts);
  s += "</svg>\n";
  return s;
}

// The picture grows by valleyHeight only when the valley panel is asked for and has at least two
// finite points. The panel's box then starts 24 px below the main picture's height.
std::string fitSvg(const FitResult& fit, const Reference& reference, const FitPlotOptions& o) {
  const Layout l = layoutOf(fit, o);
  const auto valley = o.valleyPanel ? finiteValley(fit) : std::vector<ValleyPoint>{};
  const bool withValley = valley.size() >= 2;
  const double height = o.height + (withValley ? o.valleyHeight : 0.0);
  std::string s = svgHead(o.width, height, l.fontSize, o.fontFamily);
  // The heading gives the reference file's name, the fitted energy and thickness, the material,
  // and the predicted and reference TPR20,10 with the reduced chi-square.
  if (o.heading)
    text(s, l.left, 24,
         "TMR fit to " + reference.file.filename().string() + ": E = " + fmt("%.3f", fit.energy) +
             " MeV, filter " + fmt("%.2f", fit.filter) + " mm " +
             std::string(core::materialInfo(fit.material).englishName) + ", TPR20,10 " +
             fmt("%.4f", fit.prediction.tpr) + " (reference " + fmt("%.3f", fit.tprReference) +
             "), reduced chi2 " + fmt("%.2f", fit.chi2Reduced),
         " font-size=\"14\"");
  drawFrames(s, l, o.texts);
  drawFields(s, l, fit, reference, o);
  if (withValley)
    drawValley(s, valley, fit, l.left, l.right, o.height + 24, o.valleyHeight - 24 - 44, l.fontSize,
               o.texts);
  s += "</svg>\n";
  return s;
}

}  // namespace tuning
