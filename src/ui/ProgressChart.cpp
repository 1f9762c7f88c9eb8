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

// The page, in pixels: the panels lie one above the other between kLeft and kRight, each
// kPanelHeight high with kPanelGap above it for its title.
constexpr double kWidth = 960;
constexpr double kLeft = 84, kRight = 876, kTop = 64, kPanelHeight = 112, kPanelGap = 38;

std::string number(double v, int decimals) {
  std::string text = fixedText(v, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// Values beyond this are written with an exponent: an edited log may hold any number, and its
// digits would run across the chart.
constexpr double kPlainDigits = 1e15;

std::string exponentText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

// A whole number as a reader takes it in at a glance: its digits, or with an exponent when huge.
std::string countText(double v) { return std::fabs(v) >= kPlainDigits ? exponentText(v) : number(v, 0); }

// A tick label of an axis that reaches `most`: the axis's large values with one of k, M, G or T,
// the same for all its ticks.
std::string tickText(double v, double most) {
  if (v == 0) return "0";
  const double a = std::fabs(most);
  if (a >= kPlainDigits) return exponentText(v);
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

// An axis from `base` (0, or a whole number of steps): `divisions` steps of `step`.
struct Scale {
  double base = 0;
  double step = 1;
  int divisions = 1;
  double top() const { return base + step * divisions; }
};

// An axis from 0, or from a whole number of steps below it for values below 0 (which no run
// writes, but an edited log may hold).
Scale scaleFrom0(double least, double most, int aim) {
  Scale s;
  least = std::min(least, 0.0);
  most = std::max(most, 0.0);
  s.step = niceStep((most > least ? most - least : 1) / aim);
  s.base = std::floor(least / s.step + 1e-9) * s.step;
  s.divisions = std::max(1, static_cast<int>(std::ceil((most - s.base) / s.step - 1e-9)));
  return s;
}

// An axis around the values from `least` to `most`, from a whole number of steps below them: a
// change of a few points stands out (the ticks say how large it is).
Scale scaleAround(double least, double most, int aim) {
  if (!(most > least)) return scaleFrom0(std::min(least, most), most, aim);
  Scale s;
  s.step = niceStep((most - least) / aim);
  s.base = std::floor(least / s.step + 1e-9) * s.step;
  s.divisions = std::max(1, static_cast<int>(std::ceil((most - s.base) / s.step - 1e-9)));
  return s;
}

struct Series {
  const char* cssClass;
  const char* label;
  const char* colour;
  bool dashed;
  std::function<std::optional<double>(const ProgressRow&)> value;
};

// A panel: one quantity (or two of the same unit), on an axis of its own: from 0, or for a count
// that falls from hundreds to a few a logarithmic one (1, 10, 100...) whose foot lies below 1, so
// that a count of 1 stands clear of it.
struct Panel {
  std::string title;
  std::vector<Series> series;
  bool logScale = false;
  bool zoomed = false;  // an axis around the values, not from 0
};

constexpr double kLogFoot = -0.3;  // the foot of a logarithmic axis: 10^-0.3, about 0.5

// The colours of the populations, when a log holds more than one.
constexpr const char* kPopulationColours[] = {"#c62828", "#1565c0", "#2e7d32", "#ef6c00",
                                              "#6a1b9a", "#00838f", "#5d4037", "#ad1457"};

using Points = std::vector<std::pair<double, double>>;

// A series' value of a row as the chart draws it: within +-1e300, so that the distance between any
// two, and an axis around them, is a finite number.
std::optional<double> drawn(const Series& s, const ProgressRow& r) {
  const std::optional<double> v = s.value(r);
  if (!v) return v;
  return std::clamp(*v, -1e300, 1e300);
}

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

// The text cut to `columns` columns, with an ellipsis where it was cut.
std::string cutToColumns(const std::string& text, std::size_t columns) {
  if (shownColumns(text) <= columns) return text;
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    nextUtf8Character(text, i);
    if (shownColumns(text.substr(0, i)) + 1 > columns) break;
    kept = text.substr(0, i);
  }
  return kept + "\u2026";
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
  auto any = [&rows](auto has) { return std::any_of(rows.begin(), rows.end(), has); };
  const bool anyHall = any([](const ProgressRow& r) { return r.bestHallScore || r.meanHallScore; });
  const bool anyCodes = any([](const ProgressRow& r) { return r.distinctCodes.has_value(); });
  const bool anyLines = any([](const ProgressRow& r) { return r.meanInstructionLines.has_value(); });

  // What the hall's scores were taken against, as the rows say it (each form once, in order).
  std::vector<std::string> terms;
  for (const ProgressRow& r : rows) {
    if (!r.bestHallScore || !r.hallOpponents) continue;
    std::string t = std::to_string(*r.hallOpponents) + (*r.hallOpponents == 1 ? " opponent" : " opponents");
    if (!r.hallMask.empty()) t += " (" + r.hallMask + ")";
    if (r.hallRounds)
      t += ", " + (std::fabs(*r.hallRounds) >= kPlainDigits ? exponentText(*r.hallRounds) : number(*r.hallRounds, 2)) +
           " rounds";
    if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(t);
  }
  std::string against;
  for (const std::string& t : terms) against += (against.empty() ? "" : "; ") + t;

  std::vector<Panel> panels;
  if (anyHall)
    panels.push_back(
        {"hall score against " + (against.empty() ? std::string("its opponents") : against) + ":",
         {{"best-hall-score", "best", "#6a1b9a", false, [](const ProgressRow& r) { return r.bestHallScore; }},
          {"mean-hall-score", "mean", "#6a1b9a", true, [](const ProgressRow& r) { return r.meanHallScore; }}},
         false,
         true});
  panels.push_back({"",
                    {{"survival-score", "survival score", "#c62828", false,
                      [](const ProgressRow& r) -> std::optional<double> { return r.survivalScore; }}}});
  Panel population{"", {{"warriors", "warriors", "#1565c0", false, [](const ProgressRow& r) -> std::optional<double> {
                           return r.warriors;
                         }}}};
  if (anyCodes)
    population.series.push_back({"distinct-codes", "of distinct code", "#1565c0", true, [](const ProgressRow& r) {
                                   return r.distinctCodes ? std::optional<double>(*r.distinctCodes) : std::nullopt;
                                 }});
  panels.push_back(std::move(population));
  panels.push_back({"",
                    {{"lineages", "lineages (on a logarithmic axis)", "#2e7d32", false,
                      [](const ProgressRow& r) -> std::optional<double> { return r.lineages; }}},
                    true});
  if (anyLines)
    panels.push_back({"", {{"mean-lines", "mean instruction lines", "#ef6c00", false, [](const ProgressRow& r) {
                              return r.meanInstructionLines;
                            }}}});

  // The populations: a row at a lower iteration than the one before begins a new one. The runs: a
  // row at 0 seconds begins one.
  std::vector<int> populationOf;
  std::vector<std::pair<double, double>> populationSpan;  // first and last iteration
  std::vector<double> runStarts;
  std::size_t runs = 0;
  double previous = -INFINITY;
  for (const ProgressRow& r : rows) {
    if (populationSpan.empty() || r.iteration < previous) populationSpan.emplace_back(r.iteration, r.iteration);
    populationSpan.back().second = std::max(populationSpan.back().second, r.iteration);
    populationOf.push_back(static_cast<int>(populationSpan.size()) - 1);
    if (r.seconds == 0) {
      ++runs;
      runStarts.push_back(r.iteration);
    }
    previous = r.iteration;
  }
  const bool several = populationSpan.size() > 1;
  // The legend names the first populations; the rest are counted.
  constexpr std::size_t kNamedPopulations = 10;
  const std::size_t named = std::min(populationSpan.size(), kNamedPopulations);
  auto colourOf = [&](const Series& s, int population) -> std::string {
    if (!several) return s.colour;
    return kPopulationColours[static_cast<std::size_t>(population) % std::size(kPopulationColours)];
  };

  auto drawnIteration = [](double iteration) { return std::clamp(iteration, -1e300, 1e300); };
  double lo = rows.empty() ? 0 : drawnIteration(rows.front().iteration), hi = lo;
  for (const ProgressRow& r : rows) {
    lo = std::min(lo, drawnIteration(r.iteration));
    hi = std::max(hi, drawnIteration(r.iteration));
  }
  const double last = hi;
  // One iteration, or iterations so large that their doubles lie far apart: the axis still has a
  // width.
  if (!(hi - lo > std::fabs(lo) * 1e-9)) hi = lo + std::max(1.0, std::fabs(lo) * 1e-6);
  auto xOf = [&](double iteration) { return kLeft + (drawnIteration(iteration) - lo) / (hi - lo) * (kRight - kLeft); };
  // A mark for each run, but one to a pixel column: a log of many short runs stays a chart.
  std::sort(runStarts.begin(), runStarts.end());
  runStarts.erase(std::unique(runStarts.begin(), runStarts.end(),
                              [&](double a, double b) { return std::floor(xOf(a)) == std::floor(xOf(b)); }),
                  runStarts.end());
  const double xStep = niceStep((hi - lo) / 8);
  std::vector<double> xTicks;
  for (double t = std::ceil(lo / xStep - 1e-9) * xStep; t <= hi + xStep * 1e-9 && xTicks.size() < 20; t += xStep)
    xTicks.push_back(t);

  const double panelsBottom = kTop + static_cast<double>(panels.size()) * (kPanelGap + kPanelHeight);
  const double legendRows = several ? static_cast<double>(named) + (populationSpan.size() > named ? 1 : 0) : 0;
  const double height = panelsBottom + 56 + legendRows * 18 + (several ? 8 : 0);

  std::string svg;
  auto add = [&](const std::string& text) {
    svg += text;
    svg += '\n';
  };
  const std::string w = number(kWidth, 0), h = number(height, 0);
  add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  add(kChartMark);
  add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " +
      h + "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"13\">");
  add("<title>" + xmlText(title) + "</title>");
  add("<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>");
  add("<text x=\"" + number(kLeft, 0) + "\" y=\"28\" font-size=\"18\" font-weight=\"bold\" fill=\"#202020\">" +
      xmlText(title) + "</text>");
  std::string sub = source + ": " + std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
  if (!rows.empty()) {
    sub += ", " + std::to_string(runs) + (runs == 1 ? " run" : " runs");
    if (several) sub += ", " + std::to_string(populationSpan.size()) + " populations";
    sub += ", iterations " + countText(lo) + " to " + countText(last);
    sub += ", " + rows.front().time + " to " + rows.back().time;
  }
  add("<text x=\"" + number(kLeft, 0) + "\" y=\"48\" font-size=\"12\" fill=\"#555555\">" + xmlText(sub) + "</text>");

  const bool markers = rows.size() <= 60;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    const double top = kTop + static_cast<double>(p) * (kPanelGap + kPanelHeight) + kPanelGap;
    const double bottom = top + kPanelHeight;
    double most = 0, least = INFINITY;
    for (const Series& s : panel.series)
      for (const ProgressRow& r : rows)
        if (std::optional<double> v = drawn(s, r)) {
          most = std::max(most, *v);
          least = std::min(least, *v);
        }
    const Scale scale = panel.zoomed ? scaleAround(least, most, 4) : scaleFrom0(least, most, 4);
    // The logarithmic axis: from its foot to the power of ten at or above the largest value.
    const double logTop = std::max(1.0, std::ceil(std::log10(std::max(most, 1.0)) - 1e-9));
    auto yOf = [&](double v) {
      if (panel.logScale) {
        const double l = v > 0 ? std::max(kLogFoot, std::log10(v)) : kLogFoot;
        return bottom - (l - kLogFoot) / (logTop - kLogFoot) * (bottom - top);
      }
      return bottom - (v - scale.base) / (scale.top() - scale.base) * (bottom - top);
    };
    std::vector<double> yTicks;
    if (panel.logScale)
      for (int e = 0; e <= static_cast<int>(logTop) && e < 400; ++e) yTicks.push_back(std::pow(10.0, e));
    else
      for (int i = 0; i <= scale.divisions; ++i) yTicks.push_back(scale.base + scale.step * i);
    const std::string left = number(kLeft, 0), right = number(kRight, 0);

    add("<g class=\"panel " + std::string(panel.series.front().cssClass) + "-panel\">");
    // The panel's title, then a swatch and the label of each series.
    const std::string titleY = number(top - 10, 0);
    // A series no row has a value of (the hall's mean in an older log) is not named.
    auto named = [&rows](const Series& s) {
      return std::any_of(rows.begin(), rows.end(), [&s](const ProgressRow& r) { return s.value(r).has_value(); });
    };
    double x = kLeft;
    if (!panel.title.empty()) {
      // The title as far as it fits on the page beside the series' names (the hall's opponents of
      // many runs, or a long mask, can make it longer).
      double room = kWidth - 12 - kLeft - 12;
      for (const Series& s : panel.series)
        if (named(s)) room -= 48 + 7.4 * static_cast<double>(std::string(s.label).size());
      const std::string shown =
          cutToColumns(shownText(panel.title), static_cast<std::size_t>(std::max(8.0, room / 7.4)));
      add("<text class=\"label\" x=\"" + number(x, 0) + "\" y=\"" + titleY + "\" fill=\"#202020\">" + xmlText(shown) +
          "</text>");
      x += 12 + 7.4 * static_cast<double>(shownColumns(shown));
    }
    for (const Series& s : panel.series) {
      if (!named(s)) continue;
      const std::string colour = several ? "#404040" : s.colour;
      add("<line x1=\"" + number(x, 0) + "\" y1=\"" + number(top - 14, 0) + "\" x2=\"" + number(x + 24, 0) +
          "\" y2=\"" + number(top - 14, 0) + "\" stroke=\"" + colour + "\" stroke-width=\"2.5\"" +
          (s.dashed ? " stroke-dasharray=\"6 3\"" : "") + "/>");
      add("<text class=\"label\" x=\"" + number(x + 30, 0) + "\" y=\"" + titleY + "\" fill=\"#202020\">" + s.label +
          "</text>");
      x += 48 + 7.4 * static_cast<double>(std::string(s.label).size());
    }

    add("<g class=\"grid\" stroke=\"#e2e2e2\" stroke-width=\"1\">");
    for (double t : yTicks) {
      const std::string y = number(yOf(t), 1);
      add("<line x1=\"" + left + "\" y1=\"" + y + "\" x2=\"" + right + "\" y2=\"" + y + "\"/>");
    }
    for (double t : xTicks) {
      const std::string tx = number(xOf(t), 1);
      add("<line x1=\"" + tx + "\" y1=\"" + number(top, 0) + "\" x2=\"" + tx + "\" y2=\"" + number(bottom, 0) + "\"/>");
    }
    add("</g>");
    add("<rect x=\"" + left + "\" y=\"" + number(top, 0) + "\" width=\"" + number(kRight - kLeft, 0) + "\" height=\"" +
        number(kPanelHeight, 0) + "\" fill=\"none\" stroke=\"#808080\" stroke-width=\"1\"/>");
    add("<g class=\"ticks\" fill=\"#303030\">");
    // A logarithmic axis's powers of ten each by itself (1, 10, 100, 10k), and of many of them a
    // few, so that the labels stay apart.
    const std::size_t labelEvery = panel.logScale ? (yTicks.size() + 5) / 6 : 1;
    for (std::size_t i = 0; i < yTicks.size(); i += labelEvery)
      add("<text x=\"" + number(kLeft - 8, 0) + "\" y=\"" + number(yOf(yTicks[i]) + 4, 1) + "\" text-anchor=\"end\">" +
          tickText(yTicks[i], panel.logScale ? yTicks[i] : yTicks.back()) + "</text>");
    add("</g>");

    // Where each run began.
    for (std::size_t k = 0; k < runStarts.size(); ++k) {
      const std::string rx = number(xOf(runStarts[k]), 2);
      add("<line class=\"run-start\" x1=\"" + rx + "\" y1=\"" + number(top, 0) + "\" x2=\"" + rx + "\" y2=\"" +
          number(bottom, 0) + "\" stroke=\"#757575\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>");
      // Named while they are few and in the order they ran.
      if (p == 0 && !several && runs <= 12 && runStarts.size() == runs)
        add("<text class=\"run-label\" x=\"" + number(xOf(runStarts[k]) + 3, 2) + "\" y=\"" + number(top + 12, 0) +
            "\" font-size=\"10\" fill=\"#757575\">run " + std::to_string(k + 1) + "</text>");
    }

    // The series: one polyline per stretch of rows of one population with values.
    for (const Series& s : panel.series) {
      Points stretch;
      int population = 0;
      auto flush = [&] {
        const std::string colour = colourOf(s, population);
        if (stretch.size() >= 2) {
          std::string points;
          for (const auto& [px, py] : thinned(stretch)) {
            if (!points.empty()) points += ' ';
            points += number(px, 2) + "," + number(py, 2);
          }
          add("<polyline class=\"series " + std::string(s.cssClass) + "\" fill=\"none\" stroke=\"" + colour +
              "\" stroke-width=\"2\"" + (s.dashed ? " stroke-dasharray=\"6 3\"" : "") +
              " stroke-linejoin=\"round\" points=\"" + points + "\"/>");
        }
        if (markers || stretch.size() == 1)
          for (const auto& [px, py] : stretch)
            add("<circle class=\"marker " + std::string(s.cssClass) + "\" cx=\"" + number(px, 2) + "\" cy=\"" +
                number(py, 2) + "\" r=\"2.5\" fill=\"" + colour + "\"/>");
        stretch.clear();
      };
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<double> v = drawn(s, rows[i]);
        if (populationOf[i] != population || !v) flush();
        population = populationOf[i];
        if (v) stretch.emplace_back(xOf(rows[i].iteration), yOf(*v));
      }
      flush();
    }
    add("</g>");
  }

  // The iteration axis, under the last panel.
  add("<g class=\"ticks\" fill=\"#303030\">");
  for (double t : xTicks)
    add("<text x=\"" + number(xOf(t), 1) + "\" y=\"" + number(panelsBottom + 18, 0) + "\" text-anchor=\"middle\">" +
        tickText(t, std::max(std::fabs(lo), std::fabs(hi))) + "</text>");
  add("</g>");
  add("<text x=\"" + number((kLeft + kRight) / 2, 0) + "\" y=\"" + number(panelsBottom + 40, 0) +
      "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#202020\">iteration</text>");

  // The legend of the populations, when there are several.
  if (several) {
    add("<g class=\"legend\" font-size=\"13\" fill=\"#202020\">");
    for (std::size_t k = 0; k < named; ++k) {
      const double y = panelsBottom + 64 + static_cast<double>(k) * 18;
      const std::string colour = kPopulationColours[k % std::size(kPopulationColours)];
      add("<line x1=\"" + number(kLeft, 0) + "\" y1=\"" + number(y - 4, 0) + "\" x2=\"" + number(kLeft + 28, 0) +
          "\" y2=\"" + number(y - 4, 0) + "\" stroke=\"" + colour + "\" stroke-width=\"3\"/>");
      add("<text x=\"" + number(kLeft + 34, 0) + "\" y=\"" + number(y, 0) + "\">population " + std::to_string(k + 1) +
          ": iterations " + countText(populationSpan[k].first) + " to " + countText(populationSpan[k].second) +
          "</text>");
    }
    if (populationSpan.size() > named)
      add("<text x=\"" + number(kLeft + 34, 0) + "\" y=\"" +
          number(panelsBottom + 64 + static_cast<double>(named) * 18, 0) + "\">and " +
          std::to_string(populationSpan.size() - named) + " more populations</text>");
    add("</g>");
  }
  add("</svg>");
  return svg;
}

}  // namespace kestrune
