/*
 * Renders a depth-curve agreement report twice, as a standalone HTML page with inline SVG plots
 * and as a JSON document, and writes them to a folder. Every number in both goes through
 * reportNumber, so the HTML and the JSON show the same rounded text, with a dash or null where a
 * value is not finite. reportHtml appends its sections in a fixed order to one string, and the
 * summary links to each curve section through a shared "curveN" anchor. curveSvg stacks three
 * panels that share one depth axis through plotX, each mapping its values with Panel::y.
 * writeReport converts line ends to CRLF and replaces each file as a whole.
 */
#include "tuning/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/durable_file.h"
#include "core/file_safety.h"
#include "core/scans/scan.h"
#include "tuning/tuning_failure.h"

namespace tuning {

// Fixes the value to `decimals` places, or returns an empty string for NaN or infinity; callers
// turn that empty string into a dash in HTML and null in JSON, so a missing estimate never prints
// as a number.
std::string reportNumber(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  char b[64];
  std::snprintf(b, sizeof(b), "%.*f", decimals, value);
  std::string s = b;
  // "-0.00": the sign of a value that rounds to zero says nothing.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

namespace {

std::string esc(const std::string& text) { return core::xmlEscape(text); }

// Sixteen lower-case hex digits, zero-padded, so checksums and plan hashes have a fixed width: 255
// gives "00000000000000ff".
std::string hex(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(v));
  return b;
}
// An absent checksum means the file could not be read, and the report says so instead of showing a
// value.
std::string checksumText(const std::optional<std::uint64_t>& v) {
  return v ? "FNV-1a 64 " + hex(*v) : "not readable";
}

// A number for the HTML: the report's text, or a dash when there is none.
std::string cell(double v, int decimals) {
  const std::string s = reportNumber(v, decimals);
  return s.empty() ? "&#8211;" : s;
}
// A number for the JSON: the same text, or null.
std::string num(double v, int decimals) {
  const std::string s = reportNumber(v, decimals);
  return s.empty() ? "null" : s;
}
// Wraps the text, escaped by core::jsonEscape, in double quotes; every JSON string of the report
// is built here.
std::string str(const std::string& text) { return "\"" + core::jsonEscape(text) + "\""; }

std::string kindText(core::scans::CurveKind k) { return core::scans::kindName(k); }

// Both figures are rounded to whole numbers, so 3 % and 3 mm read "3 %/3 mm"; any fractional part
// of a criterion is not shown.
std::string criterionText(const GammaCriterion& c) {
  return reportNumber(c.dosePercent, 0) + " %/" + reportNumber(c.distanceMm, 0) + " mm";
}

// A side of 100 and an SSD of 1000 give "100.0 mm square, SSD 1000.0 mm"; SSD and SAD are added
// only when the curve carries them.
std::string geometryText(const ComparedCurve& c) {
  std::string s = reportNumber(c.sideMm, 1) + " mm square";
  if (c.ssdMm) s += ", SSD " + reportNumber(*c.ssdMm, 1) + " mm";
  if (c.isocentreMm) s += ", SAD " + reportNumber(*c.isocentreMm, 1) + " mm";
  return s;
}

// The same title is the summary's link text and the curve section's heading, so the two always
// match.
std::string curveTitle(const ComparedCurve& c) {
  return c.file + ", scan " + std::to_string(c.scan) + " (line " + std::to_string(c.line) +
         "): " + kindText(c.kind) + " " + geometryText(c);
}

// The figure at 100 mm is a PDD10 for a PDD and a TMR10 for a TMR or TPR.
std::string d10Name(const ComparedCurve& c) { return c.geometry.pdd ? "PDD10" : "TMR10"; }

// The beam-quality rows: name, unit, decimals, measured value, model estimate.
struct QualityRow {
  std::string name, unit;
  int decimals;
  double measured;
  Estimate model;
};
// Four rows in a fixed order, shared by the HTML table and the JSON quality object, so both list
// the same figures with the same decimals; the third row is named by d10Name, so its JSON key is
// "PDD10" or "TMR10".
std::vector<QualityRow> qualityRows(const ComparedCurve& c) {
  const CurveAgreement& a = c.agreement;
  return {{"dmax", "mm", kDepthDecimals, a.measured.dmax, a.model.dmax},
          {"R50", "mm", kDepthDecimals, a.measured.r50, a.model.r50},
          {d10Name(c), "%", kPercentDecimals, a.measured.d10, a.model.d10},
          {"TPR20,10", "", kTprDecimals, a.measured.tpr, a.model.tpr}};
}

// ---------------------------------------------------------------------------------------------
// The plot of one curve: values against depth (measured points, model line), the gamma of each
// point in the middle panel and the dose difference below, the build-up's end marked in each.
// Inline SVG (no namespace attribute is needed inside HTML).

std::string px(double v) {
  // SVG coordinates carry one decimal: 464.99 becomes "465.0".
  char b[32];
  std::snprintf(b, sizeof(b), "%.1f", v);
  return b;
}

// Aims at about five grid lines at a round step. For a span of 110: raw 22, p 10; 1 × 10 and 2 ×
// 10 stay below 22, and 2.5 × 10 = 25 is the first that reaches it. Every caller passes a positive
// span, so the logarithm is finite.
double niceStep(double span) {
  const double raw = span / 5.0;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * p) return m * p;
  return 10.0 * p;
}

// One horizontal strip of the plot: top and height in SVG pixels, low and high the value range
// shown.
struct Panel {
  double top, height, low, high;
  // Maps a value to a pixel row with high at the top and clamps out-of-range values to the edge,
  // so an outlier stays on its panel. With top 30, height 250 and range 0 to 110, 55 maps to 155
  // and 200 maps to 30.
  double y(double v) const {
    return top + height * (high - std::clamp(v, low, high)) / (high - low);
  }
};

// The data run between x 70 and 860 of an 880-wide image; plotX maps 0 to kDepths mm linearly, so
// the middle depth lands at 465.
constexpr double kPlotWidth = 880, kLeft = 70, kRight = 860;
double plotX(double mm) { return kLeft + (kRight - kLeft) * mm / kDepths; }

// Only `text` is escaped; `attributes` is appended verbatim and must begin with a space.
void svgText(std::string& s, double x, double y, const std::string& text,
             const std::string& attributes = {}) {
  s += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + esc(text) + "</text>\n";
}
void svgLine(std::string& s, double x1, double y1, double x2, double y2, const std::string& style) {
  s += "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) +
       "\" " + style + "/>\n";
}

// Draws a panel's border, a vertical grid line every 50 mm, and horizontal grid lines labelled at
// multiples of `step`. Only the bottom panel passes depthNumbers, so the depth labels appear once,
// below the stack.
void frame(std::string& s, const Panel& p, const std::string& axisName, double step, int decimals,
           bool depthNumbers) {
  s += "<rect x=\"" + px(kLeft) + "\" y=\"" + px(p.top) + "\" width=\"" + px(kRight - kLeft) +
       "\" height=\"" + px(p.height) + "\" fill=\"none\" stroke=\"#000\"/>\n";
  for (int mm = 0; mm <= kDepths; mm += 50) {
    svgLine(s, plotX(mm), p.top, plotX(mm), p.top + p.height, "stroke=\"#ddd\"");
    if (depthNumbers)
      svgText(s, plotX(mm), p.top + p.height + 15, std::to_string(mm), " text-anchor=\"middle\"");
  }
  // Starts at the first multiple of step at or above low (−5 for low −5 and step 2.5); the 1e-9
  // keeps the line at high when repeated addition lands just above it.
  for (double v = std::ceil(p.low / step) * step; v <= p.high + 1e-9; v += step) {
    svgLine(s, kLeft, p.y(v), kRight, p.y(v), "stroke=\"#eee\"");
    svgText(s, kLeft - 6, p.y(v) + 4, reportNumber(v, decimals), " text-anchor=\"end\"");
  }
  // The axis name is rotated about its own anchor (16, centre), so it stands vertically, centred
  // on the panel.
  const double centre = p.top + p.height / 2;
  svgText(s, 16, centre, axisName,
          " text-anchor=\"middle\" transform=\"rotate(-90 16 " + px(centre) + ")\"");
}

std::string curveSvg(const ComparedCurve& c) {
  const CurveAgreement& a = c.agreement;
  double top = 0.0;
  for (double v : c.values) top = std::max(top, v);
  for (double v : c.model.values) top = std::max(top, v);
  // The range runs from 0 to 10 % above the largest value of either curve; 1.0 is used when no
  // value is positive, so high − low in Panel::y is never zero.
  const Panel main{30, 250, 0.0, top > 0 ? 1.1 * top : 1.0};
  double gammaTop = 0.0;
  // Non-finite gamma values mark points that were not evaluated and are left out of the range.
  for (const auto& g : a.gamma)
    for (double v : g)
      if (std::isfinite(v)) gammaTop = std::max(gammaTop, v);
  // The top is rounded up to a half and held between 1.5 and 3: a largest gamma of 1.7 gives
  // ceil(3.4) / 2 = 2.0, and 0.4 gives 1.5, so the gamma-1 line always lies inside the panel.
  const Panel gamma{310, 90, 0.0, std::clamp(std::ceil(2.0 * gammaTop) / 2.0, 1.5, 3.0)};
  double worst = 0.0;
  for (double v : a.doseDifference) worst = std::max(worst, std::abs(v));
  // The largest |difference| is rounded up to a whole per cent and held between 3 and 10: 4.2 %
  // gives a panel of ±5; larger differences sit on the panel's edge.
  const double limit = std::clamp(std::ceil(worst), 3.0, 10.0);
  const Panel difference{430, 90, -limit, limit};
  // The panels occupy 30–280, 310–400 and 430–520, which leaves room below for the depth numbers
  // and the axis title at 552.
  const double height = 560;

  std::string s = "<svg width=\"" + px(kPlotWidth) + "\" height=\"" + px(height) +
                  "\" viewBox=\"0 0 " + px(kPlotWidth) + " " + px(height) +
                  "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n" +
                  "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  // A PDD near 100 gives a range of 110, a step of 25 and whole-number labels; a TMR near 1 gives
  // 1.1, a step of 0.25 (raw 0.22, p 0.1) and one decimal.
  const double mainStep = niceStep(main.high);
  frame(s, main, c.geometry.pdd ? "PDD [%]" : "TMR", mainStep, mainStep < 1 ? 1 : 0, false);
  frame(s, gamma, "gamma", 0.5, 1, false);
  // A limit of 5 gives a span of 10 and a step of 2, with lines at −4 … 4.
  frame(s, difference, "model - measured [%]", niceStep(2 * limit), 0, true);
  svgText(s, (kLeft + kRight) / 2, height - 8, "depth [mm]", " text-anchor=\"middle\"");
  // The criteria: gamma 1, the dose tolerance band.
  svgLine(s, kLeft, gamma.y(1.0), kRight, gamma.y(1.0), "stroke=\"#888\" stroke-dasharray=\"5,4\"");
  for (double t : {-kDoseTolerancePercent, kDoseTolerancePercent})
    svgLine(s, kLeft, difference.y(t), kRight, difference.y(t),
            "stroke=\"#888\" stroke-dasharray=\"5,4\"");
  // The end of the build-up in every panel.
  if (std::isfinite(a.buildUpEnd))
    for (const Panel* p : {&main, &gamma, &difference})
      svgLine(s, plotX(a.buildUpEnd), p->top, plotX(a.buildUpEnd), p->top + p->height,
              "stroke=\"#aaa\" stroke-dasharray=\"2,3\"");
  // Model line and measured points.
  s += "<path fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" d=\"";
  // The model is drawn as one path, moving to the first depth and drawing lines to the rest; an
  // empty model leaves the d attribute empty.
  for (std::size_t i = 0; i < c.model.depths.size(); ++i)
    s += (i == 0 ? "M" : " L") + px(plotX(c.model.depths[i])) + "," + px(main.y(c.model.values[i]));
  s += "\"/>\n";
  // Point i reads c.values, every a.gamma[k] and a.doseDifference at the same index, so each of
  // them must hold one entry per entry of c.depths.
  for (std::size_t i = 0; i < c.depths.size(); ++i) {
    const double x = plotX(c.depths[i]);
    s += "<circle cx=\"" + px(x) + "\" cy=\"" + px(main.y(c.values[i])) +
         "\" r=\"2.2\" fill=\"#ff7f0e\"/>\n";
    // The first criterion is drawn filled green and every later one hollow purple; points with no
    // gamma are not drawn.
    for (std::size_t k = 0; k < a.gamma.size(); ++k)
      if (std::isfinite(a.gamma[k][i]))
        s += "<circle cx=\"" + px(x) + "\" cy=\"" + px(gamma.y(a.gamma[k][i])) + "\" r=\"2\" " +
             (k == 0 ? "fill=\"#2ca02c\"" : "fill=\"none\" stroke=\"#9467bd\"") + "/>\n";
    s += "<circle cx=\"" + px(x) + "\" cy=\"" + px(difference.y(a.doseDifference[i])) +
         "\" r=\"2\" fill=\"#d62728\"/>\n";
  }
  // Legend, at the upper right of the main panel.
  const double lx = kRight - 230;
  double ly = main.top + 18;
  // Each mark string is built from ly before the call, so a mark and its label share a row; ly
  // then moves down 17 for the next entry.
  const auto entry = [&](const std::string& mark, const std::string& label) {
    s += mark;
    svgText(s, lx + 26, ly + 4, label);
    ly += 17;
  };
  entry("<line x1=\"" + px(lx) + "\" y1=\"" + px(ly) + "\" x2=\"" + px(lx + 18) + "\" y2=\"" +
            px(ly) + "\" stroke=\"#1f77b4\" stroke-width=\"2\"/>\n",
        "model");
  entry("<circle cx=\"" + px(lx + 9) + "\" cy=\"" + px(ly) + "\" r=\"3\" fill=\"#ff7f0e\"/>\n",
        "measured (scale " + reportNumber(c.scale, kScaleDecimals) + ")");
  // The legend names only the first two criteria, while every criterion's points are plotted.
  entry("<circle cx=\"" + px(lx + 9) + "\" cy=\"" + px(ly) + "\" r=\"3\" fill=\"#2ca02c\"/>\n",
        "gamma " + criterionText(kGammaCriteria[0]));
  entry("<circle cx=\"" + px(lx + 9) + "\" cy=\"" + px(ly) +
            "\" r=\"3\" fill=\"none\" stroke=\"#9467bd\"/>\n",
        "gamma " + criterionText(kGammaCriteria[1]));
  entry("<line x1=\"" + px(lx) + "\" y1=\"" + px(ly) + "\" x2=\"" + px(lx + 18) + "\" y2=\"" +
            px(ly) + "\" stroke=\"#aaa\" stroke-dasharray=\"2,3\"/>\n",
        "end of the build-up (measured dmax)");
  s += "</svg>\n";
  return s;
}

// ---------------------------------------------------------------------------------------------
// HTML

const char* kStyle = R"(body{font-family:sans-serif;margin:24px;color:#111;max-width:1100px}
h1{font-size:22px;margin-bottom:4px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #ccc}
h3{font-size:15px;margin-top:22px}table{border-collapse:collapse;margin:8px 0}
th,td{border:1px solid #bbb;padding:3px 8px;font-size:13px}th{background:#f0f0f0;text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}.pass{color:#176317;font-weight:bold}
.fail{color:#b00;font-weight:bold}.meta{color:#444;font-size:13px}code{font-size:12px}
p{font-size:14px}svg{display:block;margin:6px 0;border:1px solid #ddd})";

// With no points there is nothing to judge, so a dash is shown rather than a pass or a fail.
std::string verdict(bool ok, int points) {
  if (points == 0) return "&#8211;";
  return ok ? "<span class=\"pass\">within 2 %</span>" : "<span class=\"fail\">beyond 2 %</span>";
}

void beamSection(std::string& h, const AgreementReport& r) {
  h += "<h2>Beam</h2>\n<table><tr><th>parameter</th><th>value</th><th>1 sigma</th><th>unit</th>"
       "<th></th></tr>\n";
  // Each beam parameter's sigma is printed with the same decimals as its value.
  for (const auto& p : r.beam)
    h += "<tr><td>" + esc(p.name) + "</td><td class=\"n\">" + cell(p.value, p.decimals) +
         "</td><td class=\"n\">" + cell(p.sigma, p.decimals) + "</td><td>" + esc(p.unit) +
         "</td><td>" + esc(p.note) + "</td></tr>\n";
  h += "</table>\n<p>Spectrum: " + esc(r.spectrum) + "</p>\n";
}

void librarySection(std::string& h, const AgreementReport& r) {
  const ReportLibrary& l = r.library;
  h += "<h2>Kernel library</h2>\n<table>\n";
  // k and v are inserted as given; callers escape text themselves, and checksum and number text
  // has nothing to escape.
  const auto row = [&](const std::string& k, const std::string& v) {
    h += "<tr><th>" + k + "</th><td>" + v + "</td></tr>\n";
  };
  row("file", esc(l.file));
  row("checksum", checksumText(l.checksum));
  row("engine", esc(l.identity.engineVersion));
  row("water20.dat", checksumText(l.identity.waterChecksum));
  row("ELDAT.dat", checksumText(l.identity.eldatChecksum));
  // The histories are printed without decimals and the scale with four; the plan hash is in hex,
  // the same as the checksums.
  row("plan", std::to_string(l.batches) + " batches, " + reportNumber(l.histories, 0) +
                  " histories (scale " + reportNumber(l.scale, 4) + "), seed " +
                  std::to_string(l.seed) + ", plan hash " + hex(l.planHash));
  h += "</table>\n";
}

void inputsSection(std::string& h, const AgreementReport& r) {
  h += "<h2>Measured files</h2>\n<table><tr><th>file</th><th>layout</th><th>checksum</th>"
       "<th>curves compared</th><th>scans left aside</th></tr>\n";
  // Compared curves and skipped scans are counted for a file by matching its name.
  for (const auto& f : r.inputs) {
    int used = 0, skipped = 0;
    for (const auto& c : r.curves) used += c.file == f.name;
    for (const auto& s : r.skipped) skipped += s.file == f.name;
    h += "<tr><td>" + esc(f.name) + "</td><td>" + esc(f.scans.format) + "</td><td><code>" +
         checksumText(f.checksum) + "</code></td><td class=\"n\">" + std::to_string(used) +
         "</td><td class=\"n\">" + std::to_string(skipped) + "</td></tr>\n";
  }
  h += "</table>\n";
  // The second table, which gives the reasons, appears only when some scan was left aside.
  if (r.skipped.empty()) return;
  h += "<table><tr><th>file</th><th>scan</th><th>line</th><th>left aside because</th></tr>\n";
  for (const auto& s : r.skipped)
    h += "<tr><td>" + esc(s.file) + "</td><td class=\"n\">" + std::to_string(s.scan) +
         "</td><td class=\"n\">" + std::to_string(s.line) + "</td><td>" + esc(s.reason) +
         "</td></tr>\n";
  h += "</table>\n";
}

// The figures in the text come from the kGamma…, kLowDose…, kDoseTolerance… and kPeakWindow…
// constants, so the description changes with them.
void methodSection(std::string& h, const AgreementReport& r) {
  h +=
      "<h2>Method</h2>\n<p>Scale: " + esc(r.normalisation) +
      ". Gamma: one-dimensional, global (the dose criterion in per cent of the measured "
      "maximum), the measured curve as reference and the model as the evaluated curve, "
      "interpolated linearly to steps of at most " +
      reportNumber(kGammaStepMm, 1) + " mm; points below " +
      reportNumber(kLowDoseCutoffPercent, 0) +
      " % of the measured maximum are not evaluated; a point passes at gamma &#8804; 1. Dose "
      "difference: model &#8722; measured in per cent of the measured maximum, judged against " +
      reportNumber(kDoseTolerancePercent, 0) +
      " % at and beyond the measured depth of maximum; the build-up region before it is "
      "reported on its own. dmax: vertex of the least-squares parabola through the points within " +
      reportNumber(kPeakWindowMm, 0) +
      " mm of the largest. TPR20,10: the ratio at 200 and 100 mm of a TMR or TPR of the 10 x 10 "
      "cm field; from a PDD of that field at SSD 100 cm, 1.2661 PDD20,10 &#8722; 0.0595. The "
      "model's 1 sigma is the jackknife over the library's batches.</p>\n";
}

void summarySection(std::string& h, const AgreementReport& r) {
  h += "<h2>Summary</h2>\n<table><tr><th>curve</th><th>scale</th>";
  // The headers follow kGammaCriteria and each row's cells follow a.gammaAll, so a.gammaAll must
  // hold one summary per criterion, in the same order.
  for (const auto& c : kGammaCriteria) h += "<th>gamma " + criterionText(c) + " pass [%]</th>";
  h += "<th>max |model &#8722; measured| beyond dmax [%]</th><th>RMS [%]</th><th>dose "
       "difference</th></tr>\n";
  for (std::size_t i = 0; i < r.curves.size(); ++i) {
    const ComparedCurve& c = r.curves[i];
    const CurveAgreement& a = c.agreement;
    // The anchor uses the 1-based position, the same number curveSection gives the curve's heading
    // id.
    h += "<tr><td><a href=\"#curve" + std::to_string(i + 1) + "\">" + esc(curveTitle(c)) +
         "</a></td><td class=\"n\">" + cell(c.scale, kScaleDecimals) + "</td>";
    for (const auto& g : a.gammaAll)
      h += "<td class=\"n\">" + cell(g.passRate, kPercentDecimals) + "</td>";
    h += "<td class=\"n\">" + cell(a.beyondMaximum.maxAbs, kPercentDecimals) +
         "</td><td class=\"n\">" + cell(a.beyondMaximum.rms, kPercentDecimals) + "</td><td>" +
         verdict(a.beyondMaximum.pass, a.beyondMaximum.points) + "</td></tr>\n";
  }
  h += "</table>\n";
}

void curveSection(std::string& h, const ComparedCurve& c, std::size_t index) {
  const CurveAgreement& a = c.agreement;
  h += "<h3 id=\"curve" + std::to_string(index + 1) + "\">" + std::to_string(index + 1) + ". " +
       esc(curveTitle(c)) + "</h3>\n<p class=\"meta\">energy " +
       esc(c.energy.empty() ? "not given" : c.energy) + "; detector " +
       esc(c.detector.empty() ? "not given" : c.detector) + "; " + std::to_string(c.depths.size()) +
       " points compared";
  // The count of points deeper than kDepths is mentioned only when there are any.
  if (c.leftOut > 0)
    h += ", " + std::to_string(c.leftOut) + " deeper than " + std::to_string(kDepths) +
         " mm left out";
  h += "; scale " + cell(c.scale, kScaleDecimals) + " (" + esc(c.normalisation) + ")</p>\n";
  h += curveSvg(c);

  h += "<table><tr><th>gamma</th><th>region</th><th>points</th><th>passed</th><th>pass rate "
       "[%]</th><th>mean</th><th>max</th></tr>\n";
  // Each criterion gets two rows, for the whole curve and for the build-up, taken from the same
  // index of gammaAll and gammaBuildUp.
  for (std::size_t k = 0; k < kGammaCriteria.size(); ++k)
    for (const auto& [region, g] :
         {std::pair<const char*, const GammaSummary&>{"whole curve", a.gammaAll[k]},
          {"build-up", a.gammaBuildUp[k]}})
      h += "<tr><td>" + criterionText(kGammaCriteria[k]) + "</td><td>" + region +
           "</td><td class=\"n\">" + std::to_string(g.points) + "</td><td class=\"n\">" +
           std::to_string(g.passed) + "</td><td class=\"n\">" + cell(g.passRate, kPercentDecimals) +
           "</td><td class=\"n\">" + cell(g.mean, kGammaDecimals) + "</td><td class=\"n\">" +
           cell(g.max, kGammaDecimals) + "</td></tr>\n";
  h += "</table>\n";

  h += "<table><tr><th>model &#8722; measured</th><th>points</th><th>max |difference| "
       "[%]</th><th>at depth [mm]</th><th>RMS [%]</th><th>against 2 %</th></tr>\n";
  for (const auto& [region, d] :
       {std::pair<const char*, const DoseDifference&>{"at and beyond dmax", a.beyondMaximum},
        {"build-up", a.buildUp}})
    h += "<tr><td>" + std::string(region) + "</td><td class=\"n\">" + std::to_string(d.points) +
         "</td><td class=\"n\">" + cell(d.maxAbs, kPercentDecimals) + "</td><td class=\"n\">" +
         cell(d.atDepth, kDepthDecimals) + "</td><td class=\"n\">" + cell(d.rms, kPercentDecimals) +
         "</td><td>" + verdict(d.pass, d.points) + "</td></tr>\n";
  h += "</table>\n";

  h += "<table><tr><th>beam quality</th><th>measured</th><th>model</th><th>1 sigma</th>"
       "<th>model &#8722; measured</th></tr>\n";
  // The difference is computed here; if either value is NaN the difference is NaN as well, and its
  // cell shows a dash.
  for (const auto& q : qualityRows(c)) {
    const std::string unit = q.unit.empty() ? "" : " [" + q.unit + "]";
    h += "<tr><td>" + esc(q.name + unit) + "</td><td class=\"n\">" + cell(q.measured, q.decimals) +
         "</td><td class=\"n\">" + cell(q.model.value, q.decimals) + "</td><td class=\"n\">" +
         cell(q.model.sigma, q.decimals) + "</td><td class=\"n\">" +
         cell(q.model.value - q.measured, q.decimals) + "</td></tr>\n";
  }
  h += "</table>\n";
}

// ---------------------------------------------------------------------------------------------
// JSON

std::string jsonGamma(const GammaSummary& g, const GammaCriterion& c) {
  // The same criterion text as the HTML, with each figure rounded as in the tables.
  return "{\"criterion\": " + str(criterionText(c)) + ", \"points\": " + std::to_string(g.points) +
         ", \"passed\": " + std::to_string(g.passed) +
         ", \"pass_rate_percent\": " + num(g.passRate, kPercentDecimals) +
         ", \"mean\": " + num(g.mean, kGammaDecimals) + ", \"max\": " + num(g.max, kGammaDecimals) +
         "}";
}

// within_2_percent is null when there were no points, so "not judged" stays distinct from false.
std::string jsonDifference(const DoseDifference& d) {
  return "{\"points\": " + std::to_string(d.points) +
         ", \"max_abs_percent\": " + num(d.maxAbs, kPercentDecimals) +
         ", \"at_depth_mm\": " + num(d.atDepth, kDepthDecimals) +
         ", \"rms_percent\": " + num(d.rms, kPercentDecimals) + ", \"within_2_percent\": " +
         (d.points == 0 ? "null"
          : d.pass      ? "true"
                        : "false") +
         "}";
}

// Prefixes the checksum with "fnv1a64:" and gives null when the file could not be read.
std::string jsonChecksum(const std::optional<std::uint64_t>& v) {
  return v ? str("fnv1a64:" + hex(*v)) : "null";
}

// One curve record indented for the "curves" array; its keys mirror the curve section of the HTML.
std::string jsonCurve(const ComparedCurve& c) {
  const CurveAgreement& a = c.agreement;
  std::string j = "    {\"file\": " + str(c.file) + ", \"scan\": " + std::to_string(c.scan) +
                  ", \"line\": " + std::to_string(c.line) + ", \"kind\": " + str(kindText(c.kind)) +
                  ", \"field_mm\": " + num(c.sideMm, 1) +
                  ", \"ssd_mm\": " + (c.ssdMm ? num(*c.ssdMm, 1) : "null") +
                  ", \"sad_mm\": " + (c.isocentreMm ? num(*c.isocentreMm, 1) : "null") +
                  ",\n     \"energy\": " + str(c.energy) + ", \"detector\": " + str(c.detector) +
                  ", \"points\": " + std::to_string(c.depths.size()) +
                  ", \"left_out_deeper_than_300_mm\": " + std::to_string(c.leftOut) +
                  ", \"scale\": " + num(c.scale, kScaleDecimals) +
                  ", \"normalisation\": " + str(c.normalisation) + ",\n     \"gamma\": [";
  for (std::size_t k = 0; k < kGammaCriteria.size(); ++k)
    j += (k ? ", " : "") + jsonGamma(a.gammaAll[k], kGammaCriteria[k]);
  j += "],\n     \"gamma_build_up\": [";
  for (std::size_t k = 0; k < kGammaCriteria.size(); ++k)
    j += (k ? ", " : "") + jsonGamma(a.gammaBuildUp[k], kGammaCriteria[k]);
  j += "],\n     \"dose_difference_beyond_dmax\": " + jsonDifference(a.beyondMaximum) +
       ",\n     \"dose_difference_build_up\": " + jsonDifference(a.buildUp) +
       ",\n     \"quality\": {";
  // Keeps a comma from coming before the first quality entry.
  bool first = true;
  for (const auto& q : qualityRows(c)) {
    j += std::string(first ? "" : ", ") + str(q.name) +
         ": {\"measured\": " + num(q.measured, q.decimals) +
         ", \"model\": " + num(q.model.value, q.decimals) +
         ", \"sigma\": " + num(q.model.sigma, q.decimals) +
         ", \"difference\": " + num(q.model.value - q.measured, q.decimals) + "}";
    first = false;
  }
  return j + "}}";
}

// Puts a carriage return before every line feed, so "a\nb" becomes "a\r\nb". The builders here
// emit bare "\n", so no line ends up with two returns; the reserve allows about one line end per
// 20 characters.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

}  // namespace

// The summary comes first so that its links lead down to the curve sections that are appended
// last; the command paragraph appears only when a command was recorded.
std::string reportHtml(const AgreementReport& r) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Depth-curve "
      "agreement: " +
      esc(r.title) + ", " + esc(r.date) + "</title>\n<style>\n" + kStyle +
      "\n</style>\n</head>\n<body>\n";
  h += "<h1>Depth-curve agreement of the model with measurement</h1>\n<p class=\"meta\">" +
       esc(r.title) + " &#183; " + esc(r.programVersion) + " &#183; " + esc(r.date) + "</p>\n";
  if (!r.command.empty())
    h += "<p class=\"meta\">Made by: <code>" + esc(r.command) + "</code></p>\n";
  summarySection(h, r);
  beamSection(h, r);
  librarySection(h, r);
  inputsSection(h, r);
  methodSection(h, r);
  h += "<h2>Curves</h2>\n";
  for (std::size_t i = 0; i < r.curves.size(); ++i) curveSection(h, r.curves[i], i);
  h += "</body>\n</html>\n";
  return h;
}

// Each array puts its comma before every element but the first, so an empty list is written as
// "[]".
std::string reportJson(const AgreementReport& r) {
  std::string j = "{\n  \"report\": " + str(r.title) +
                  ",\n  \"program\": " + str(r.programVersion) + ",\n  \"date\": " + str(r.date) +
                  ",\n  \"command\": " + str(r.command) + ",\n  \"beam\": [";
  for (std::size_t i = 0; i < r.beam.size(); ++i) {
    const auto& p = r.beam[i];
    j += std::string(i ? "," : "") + "\n    {\"name\": " + str(p.name) +
         ", \"value\": " + num(p.value, p.decimals) + ", \"sigma\": " + num(p.sigma, p.decimals) +
         ", \"unit\": " + str(p.unit) + ", \"note\": " + str(p.note) + "}";
  }
  const ReportLibrary& l = r.library;
  j += "],\n  \"spectrum\": " + str(r.spectrum) + ",\n  \"library\": {\"file\": " + str(l.file) +
       ", \"checksum\": " + jsonChecksum(l.checksum) +
       ", \"engine\": " + str(l.identity.engineVersion) +
       ", \"water20.dat\": " + jsonChecksum(l.identity.waterChecksum) +
       ", \"ELDAT.dat\": " + jsonChecksum(l.identity.eldatChecksum) +
       ", \"batches\": " + std::to_string(l.batches) + ", \"histories\": " + num(l.histories, 0) +
       ", \"seed\": " + std::to_string(l.seed) + ", \"plan_hash\": " + str(hex(l.planHash)) +
       "},\n  \"normalisation\": " + str(r.normalisation) + ",\n  \"inputs\": [";
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    const auto& f = r.inputs[i];
    j += std::string(i ? "," : "") + "\n    {\"file\": " + str(f.name) +
         ", \"format\": " + str(f.scans.format) + ", \"checksum\": " + jsonChecksum(f.checksum) +
         "}";
  }
  j += "],\n  \"skipped\": [";
  for (std::size_t i = 0; i < r.skipped.size(); ++i) {
    const auto& s = r.skipped[i];
    j += std::string(i ? "," : "") + "\n    {\"file\": " + str(s.file) +
         ", \"scan\": " + std::to_string(s.scan) + ", \"line\": " + std::to_string(s.line) +
         ", \"reason\": " + str(s.reason) + "}";
  }
  j += "],\n  \"curves\": [\n";
  // Every curve record but the last is followed by a comma.
  for (std::size_t i = 0; i < r.curves.size(); ++i)
    j += jsonCurve(r.curves[i]) + (i + 1 < r.curves.size() ? ",\n" : "\n");
  return j + "  ]\n}\n";
}

// `html` and `json` are file names inside `folder`; without a JSON name only the HTML file is
// written. Both texts are rendered from `report` here, not taken from earlier calls.
core::Status writeReport(const AgreementReport& report, const std::filesystem::path& folder,
                         const std::string& html, const std::optional<std::string>& json) {
  // Replaces the whole file with CRLF text; a failure becomes an output failure naming the file,
  // with the English description of the cause and a Japanese message.
  const auto write = [&](const std::string& name, const std::string& text) -> core::Status {
    if (auto e = core::replaceFileDurably(folder / name, crlf(text))) {
      const std::string why = core::describe(*e, core::Language::english);
      return failure(core::FailureKind::output, "cannot write " + name + " (" + why + ")",
                     "書き込めません: " + name, name);
    }
    return {};
  };
  if (json)
    if (auto e = write(*json, reportJson(report)); !e) return e;
  return write(html, reportHtml(report));
}

}  // namespace tuning
