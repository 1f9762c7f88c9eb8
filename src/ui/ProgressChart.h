#pragma once
// The chart of a progress log: one self-contained SVG document, against the iteration, a panel for
// each quantity one above the other, each on an axis of its own (the hall's scores, the survival
// score, the warriors, the lineages on a logarithmic axis, the mean lines), under a title. Each
// series is a polyline of class "series" and of the series' own class (best-hall-score,
// survival-score, warriors, lineages...), one point per row; a run that begins at a lower iteration
// than the row before it (a new population in the same log) starts new polylines, and so does a row
// without a hall score in the hall's series. Values an edited log may hold (below 0, or huge) stay
// within their panels, and every text on the page.
#include <string>
#include <vector>

#include "evolution/ProgressLog.h"

namespace kestrune {

// The mark every chart carries on its second line, so that the program tells its charts from other
// files (it writes a chart over none of those).
inline constexpr const char* kChartMark = "<!-- a progress chart of kestrune evolve -->";

// `title` names the directory of the evolution; `source` the log the rows come from. Both are
// outside text: they are escaped, and bytes that are not UTF-8 or are control characters become
// U+FFFD, so the document is always well-formed.
std::string progressChartSvg(const std::vector<ProgressRow>& rows, const std::string& title, const std::string& source);

// Text as XML character data or an attribute value (see above).
std::string xmlText(const std::string& text);

}  // namespace kestrune
