#pragma once

// lbjournal --html: one self-contained HTML page (no scripts, no files beside it, styles
// in the page) with the verify result at the top, the totals as tables and two bar charts
// drawn here as inline SVG: quantity per day stacked by grade, and quantity per operator.
// Laid out for A4 paper.

#include "tools/lbjournal/summary.h"
#include "tools/lbjournal/verify.h"

#include <string>
#include <string_view>

namespace lbjournal {

// The colour of the n-th grade (in key order) in the day chart, "#rrggbb"; the palette
// repeats after its end.
std::string gradeColour(std::size_t n);
// The colour of the operator chart's bars.
std::string_view operatorColour();

// Text made safe inside HTML elements and attributes.
std::string escapeHtml(std::string_view text);

std::string htmlReport(const Summary& summary, const Verification& verification, const DayRange& range);

}  // namespace lbjournal
