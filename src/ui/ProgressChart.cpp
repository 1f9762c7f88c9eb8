#include "ui/ProgressChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "base/Text.h"
#include "platform/terminal/Screen.h"

namespace kestrune {

namespace {

// The page and the plot area within it, in pixels.
constexpr double kWidth = 960, kHeight = 540;
constexpr double kLeft = 84, kRight = 876, kTop = 76, kBottom = 436;

std::string number(double v, int decimals) {
  std::string text = fixedText(v, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// A tick label of an axis that reaches `most`: the axis's large values with one of k, M, G or T,
// the same for all its ticks.
std::string tickText(double v, double most) {
  if (v == 0) return "0";
  const double a = std::fabs(most);
  if (a >= 1e12) return number(v / 1e12, 2) + "T";
  if (a >= 1e9) return number(v / 1e9, 2) + "G";
  if (a >= 1e6) return number(v / 1e6, 2) + "M";
  if (a >= 1e4) return number(v / 1e3, 2) + "k";
  return number(v, 2);
}

// 1, 2 or 5 times a power of ten, the first at or above `raw`.
double niceStep(double raw) {
  if (!(raw > 0)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  return 10 * magnitude;
}

// An axis from 0: `divisions` steps of `step`.
struct Scale {
  double step = 1;
  int divisions = 1;
  double top() const { return step * divisions; }
};

Scale scaleFrom0(double most, int aim) {
  Scale s;
  s.step = niceStep((most > 0 ? most : 1) / aim);
  s.divisions = std::max(1, static_cast<int>(std::ceil(most / s.step - 1e-9)));
  return s;
}

// The smallest nice step that reaches `most` in the given number of divisions (so that the right
// axis's ticks lie on the left axis's grid lines).
Scale scaleInDivisions(double most, int divisions) {
  Scale s;
  s.divisions = divisions;
  s.step = niceStep((most > 0 ? most : 1) / divisions);
  return s;
}

struct Series {
  const char* cssClass;
  const char* label;
  const char* colour;
  bool dashed;
  bool leftAxis;
  std::function<std::optional<double>(const ProgressRow&)> value;
};

using Points = std::vector<std::pair<double, double>>;

// A stretch of many more points than the plot has pixel columns, cut down to what can be seen: of
// the points that fall in one column, the first, the lowest, the highest and the last, in order.
// The line drawn looks the same; a log of months stays a chart a browser opens at once.
Points thinned(const Points& points) {
  if (points.size() <= 4 * static_cast<std::size_t>(kRight - kLeft)) return points;
  Points kept;
  for (std::size_t i = 0; i < points.size();) {
    std::size_t j = i, low = i, high = i;
    const double column = std::floor(points[i].first);
    while (j < points.size() && std::floor(points[j].first) == column) {
      if (points[j].second > points[low].second) low = j;  // screen y grows downwards
      if (points[j].second < points[high].second) high = j;
      ++j;
    }
    std::vector<std::size_t> picks{i, std::min(low, high), std::max(low, high), j - 1};
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    for (std::size_t k : picks) kept.push_back(points[k]);
    i = j;
  }
  return kept;
}

}  // namespace

std::string xmlText(const std::string& text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = nextUtf8Character(text, i).value_or(kReplacement);
    // XML has no place for control characters (not even as references) nor for U+FFFE and U+FFFF.
    if (code < 0x20 || code == 0x7F || code == 0xFFFE || code == 0xFFFF) code = kReplacement;
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += toUtf8(code);
    }
  }
  return out;
}

std::string progressChartSvg(const std::vector<ProgressRow>& rows, const std::string& title,
                             const std::string& source) {
  const std::vector<Series> series{
      {"survival-score", "survival score", "#c62828", false, true,
       [](const ProgressRow& r) -> std::optional<double> { return r.survivalScore; }},
      {"best-hall-score", "best hall score", "#6a1b9a", false, true,
       [](const ProgressRow& r) { return r.bestHallScore; }},
      {"warriors", "warriors", "#1565c0", true, false,
       [](const ProgressRow& r) -> std::optional<double> { return r.warriors; }},
      {"lineages", "lineages", "#2e7d32", true, false,
       [](const ProgressRow& r) -> std::optional<double> { return r.lineages; }},
  };

  double lo = rows.empty() ? 0 : rows.front().iteration, hi = lo, mostLeft = 0, mostRight = 0;
  bool anyHall = false;
  for (const ProgressRow& r : rows) {
    lo = std::min(lo, r.iteration);
    hi = std::max(hi, r.iteration);
    mostLeft = std::max(mostLeft, r.survivalScore);
    if (r.bestHallScore) {
      anyHall = true;
      mostLeft = std::max(mostLeft, *r.bestHallScore);
    }
    mostRight = std::max({mostRight, static_cast<double>(r.warriors), static_cast<double>(r.lineages)});
  }
  const double last = hi;
  // One iteration, or iterations so large that their doubles lie far apart: the axis still has a
  // width.
  if (!(hi - lo > std::fabs(lo) * 1e-9)) hi = lo + std::max(1.0, std::fabs(lo) * 1e-6);
  const Scale left = scaleFrom0(mostLeft, 6);
  const Scale right = scaleInDivisions(mostRight, left.divisions);
  auto xOf = [&](double iteration) { return kLeft + (iteration - lo) / (hi - lo) * (kRight - kLeft); };
  auto yOf = [&](double v, const Scale& s) { return kBottom - v / s.top() * (kBottom - kTop); };

  std::string svg;
  auto add = [&](const std::string& text) {
    svg += text;
    svg += '\n';
  };
  const std::string w = number(kWidth, 0), h = number(kHeight, 0);
  add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  add(kChartMark);
  add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " +
      h + "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"13\">");
  add("<title>" + xmlText(title) + "</title>");
  add("<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>");
  add("<text x=\"" + number(kLeft, 0) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#202020\">" +
      xmlText(title) + "</text>");
  std::string sub = source + ": " + std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
  if (!rows.empty()) {
    sub += ", iterations " + number(lo, 0) + " to " + number(last, 0);
    sub += ", " + rows.front().time + " to " + rows.back().time;
  }
  add("<text x=\"" + number(kLeft, 0) + "\" y=\"52\" font-size=\"12\" fill=\"#555555\">" + xmlText(sub) + "</text>");

  // Grid lines and ticks.
  add("<g class=\"grid\" stroke=\"#e2e2e2\" stroke-width=\"1\">");
  for (int i = 0; i <= left.divisions; ++i) {
    const std::string y = number(yOf(left.step * i, left), 1);
    add("<line x1=\"" + number(kLeft, 0) + "\" y1=\"" + y + "\" x2=\"" + number(kRight, 0) + "\" y2=\"" + y + "\"/>");
  }
  const double xStep = niceStep((hi - lo) / 8);
  std::vector<double> xTicks;
  for (double t = std::ceil(lo / xStep - 1e-9) * xStep; t <= hi + xStep * 1e-9 && xTicks.size() < 20; t += xStep)
    xTicks.push_back(t);
  for (double t : xTicks) {
    const std::string x = number(xOf(t), 1);
    add("<line x1=\"" + x + "\" y1=\"" + number(kTop, 0) + "\" x2=\"" + x + "\" y2=\"" + number(kBottom, 0) + "\"/>");
  }
  add("</g>");
  add("<rect x=\"" + number(kLeft, 0) + "\" y=\"" + number(kTop, 0) + "\" width=\"" + number(kRight - kLeft, 0) +
      "\" height=\"" + number(kBottom - kTop, 0) + "\" fill=\"none\" stroke=\"#808080\" stroke-width=\"1\"/>");
  add("<g class=\"ticks\" fill=\"#303030\">");
  for (int i = 0; i <= left.divisions; ++i) {
    const std::string y = number(yOf(left.step * i, left) + 4, 1);
    add("<text x=\"" + number(kLeft - 8, 0) + "\" y=\"" + y + "\" text-anchor=\"end\">" +
        tickText(left.step * i, left.top()) + "</text>");
    add("<text x=\"" + number(kRight + 8, 0) + "\" y=\"" + y + "\" text-anchor=\"start\">" +
        tickText(right.step * i, right.top()) + "</text>");
  }
  for (double t : xTicks)
    add("<text x=\"" + number(xOf(t), 1) + "\" y=\"" + number(kBottom + 20, 0) + "\" text-anchor=\"middle\">" +
        tickText(t, std::max(std::fabs(lo), std::fabs(hi))) + "</text>");
  add("</g>");

  // Axis labels.
  const std::string midY = number((kTop + kBottom) / 2, 0);
  add("<text x=\"" + number((kLeft + kRight) / 2, 0) + "\" y=\"" + number(kBottom + 44, 0) +
      "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#202020\">iteration</text>");
  add("<text transform=\"translate(24 " + midY +
      ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\" fill=\"#202020\">score (survival, best in hall)</text>");
  add("<text transform=\"translate(" + number(kWidth - 20, 0) + " " + midY +
      ") rotate(90)\" text-anchor=\"middle\" font-size=\"14\" fill=\"#202020\">warriors, lineages</text>");

  // The series: one polyline per stretch of rows with values and rising iterations.
  const bool markers = rows.size() <= 60;
  for (const Series& s : series) {
    const Scale& scale = s.leftAxis ? left : right;
    const std::string style = "fill=\"none\" stroke=\"" + std::string(s.colour) + "\" stroke-width=\"2\"" +
                              (s.dashed ? " stroke-dasharray=\"7 4\"" : "") + " stroke-linejoin=\"round\"";
    Points stretch;
    auto flush = [&] {
      if (stretch.size() >= 2) {
        std::string points;
        for (const auto& [x, y] : thinned(stretch)) {
          if (!points.empty()) points += ' ';
          points += number(x, 2) + "," + number(y, 2);
        }
        add("<polyline class=\"series " + std::string(s.cssClass) + "\" " + style + " points=\"" + points + "\"/>");
      }
      if (markers || stretch.size() == 1)
        for (const auto& [x, y] : stretch)
          add("<circle class=\"marker " + std::string(s.cssClass) + "\" cx=\"" + number(x, 2) + "\" cy=\"" +
              number(y, 2) + "\" r=\"2.5\" fill=\"" + s.colour + "\"/>");
      stretch.clear();
    };
    double previous = -INFINITY;
    for (const ProgressRow& r : rows) {
      const std::optional<double> v = s.value(r);
      if (r.iteration < previous || !v) flush();
      previous = r.iteration;
      if (v) stretch.emplace_back(xOf(r.iteration), yOf(*v, scale));
    }
    flush();
  }

  // The legend, below the plot: an entry in each quarter of its width.
  double x = kLeft;
  const double y = kHeight - 22;
  add("<g class=\"legend\" font-size=\"13\" fill=\"#202020\">");
  for (const Series& s : series) {
    if (std::string(s.cssClass) == "best-hall-score" && !anyHall) continue;
    const std::string label = std::string(s.label) + (s.leftAxis ? " (left)" : " (right)");
    add("<line x1=\"" + number(x, 0) + "\" y1=\"" + number(y - 4, 0) + "\" x2=\"" + number(x + 28, 0) + "\" y2=\"" +
        number(y - 4, 0) + "\" stroke=\"" + s.colour + "\" stroke-width=\"2.5\"" +
        (s.dashed ? " stroke-dasharray=\"7 4\"" : "") + "/>");
    add("<text x=\"" + number(x + 34, 0) + "\" y=\"" + number(y, 0) + "\">" + label + "</text>");
    x += (kRight - kLeft) / 4;
  }
  add("</g>");
  add("</svg>");
  return svg;
}

}  // namespace kestrune
