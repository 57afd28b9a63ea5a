/*
 * Builds the HTML report as one string. htmlReport writes the head with its print styles, the
 * overall line and the chain-check box, then the two SVG charts, then one table per summary group.
 * After those come sections for records summed apart and counts of unreadable and damaged records.
 * Text taken from the journals passes through escapeHtml before it enters markup. Both charts
 * scale their axis with axisTop and share one fixed width. A grade's colour comes from its
 * position in the sorted grade totals, so the day chart and its legend match.
 */
#include "tools/lbjournal/htmlreport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace lbjournal {
namespace {

// Colours told apart in print and by most colour-blind readers.
constexpr const char* palette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#b07aa1",
                                   "#edc948", "#76b7b2", "#ff9da7", "#9c755f", "#bab0ac"};
constexpr std::string_view barColour = "#2f4b7c";

// The plot's width fits an A4 page's text width (180 mm at 96 dpi is 680 px).
constexpr double chartWidth = 680;

// Rounds to the given number of decimals, so fixed(3.14159, 2) gives "3.14".
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An empty key is shown as "(none)" in charts, legend and tables alike.
std::string shownKey(const std::string& key)
{
    return key.empty() ? std::string("(none)") : key;
}

// The upper end of a chart's axis: 1, 2 or 5 times a power of ten, at least `top`.
double axisTop(double top)
{
    // A maximum of zero or below gives 1, so the charts never divide by a zero top.
    if (top <= 0)
        return 1;
    // For top 340, power is 100; the steps give 100 and 200, both short, then 500, which is
    // returned.
    const double power = std::pow(10.0, std::floor(std::log10(top)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= top)
            return step * power;
    return 10 * power;
}

std::string dayChart(const Summary& summary, const std::vector<std::string>& grades)
{
    const auto days = summary.dayGrades();
    if (days.empty())
        return "<p>No dispenses in these days.</p>\n";
    double top = 0;
    // Negative quantities count as zero here, matching the drawing loop, which skips quantities
    // that are not positive.
    for (const auto& [day, byGrade] : days) {
        double sum = 0;
        for (const auto& [grade, quantity] : byGrade)
            sum += std::max(0.0, quantity);
        top = std::max(top, sum);
    }
    top = axisTop(top);
    // The 56 px on the left hold the axis labels and the 60 px below hold the rotated day labels,
    // making the SVG 270 px high.
    const double left = 56, right = 8, plotTop = 10, plotHeight = 200, labels = 60;
    const double height = plotTop + plotHeight + labels;
    // With 31 days each slot is 616 / 31 ≈ 19.9 px and every day is labelled. With 365 days a slot
    // is about 1.69 px, bars are 1.35 px, and every = ceil(7.1) = 8.
    const double step = (chartWidth - left - right) / double(days.size());
    const double barWidth = std::max(1.0, step * 0.8);
    // Every day's label where there is room, else every n-th.
    const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(12.0 / step)));
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(chartWidth, 0) + "\" height=\""
                      + fixed(height, 0) + "\" viewBox=\"0 0 " + fixed(chartWidth, 0) + ' ' + fixed(height, 0)
                      + "\" role=\"img\" aria-label=\"Quantity per day, stacked by grade\" font-family=\"sans-serif\" font-size=\"10\">\n";
    // Five grid lines are drawn at quarters of top. Labels get one decimal when top is below 4,
    // since quarters of 1 or 2 would otherwise round to whole numbers.
    for (int tick = 0; tick <= 4; ++tick) {
        const double y = plotTop + plotHeight - plotHeight * tick / 4;
        svg += "<line x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(y, 1) + "\" x2=\"" + fixed(chartWidth - right, 1) + "\" y2=\""
               + fixed(y, 1) + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + fixed(left - 4, 1) + "\" y=\"" + fixed(y + 3, 1) + "\" text-anchor=\"end\">"
               + fixed(top * tick / 4, top < 4 ? 1 : 0) + "</text>\n";
    }
    std::size_t i = 0;
    for (const auto& [day, byGrade] : days) {
        // Centres the bar within its day's slot.
        const double x = left + step * double(i) + (step - barWidth) / 2;
        // SVG's y grows downward, so each grade's segment is stacked by moving base up from the
        // axis.
        double base = plotTop + plotHeight;
        // g is the grade's position in the full list, not among this day's grades, so a grade
        // keeps one colour on every day.
        for (std::size_t g = 0; g < grades.size(); ++g) {
            const auto found = byGrade.find(grades[g]);
            if (found == byGrade.end() || found->second <= 0)
                continue;
            const double h = plotHeight * found->second / top;
            base -= h;
            svg += "<rect x=\"" + fixed(x, 2) + "\" y=\"" + fixed(base, 2) + "\" width=\"" + fixed(barWidth, 2) + "\" height=\""
                   + fixed(h, 2) + "\" fill=\"" + gradeColour(g) + "\"><title>" + escapeHtml(day) + ' '
                   + escapeHtml(shownKey(grades[g])) + ": " + fixed(found->second, summary.decimals()) + "</title></rect>\n";
        }
        if (i % every == 0) {
            // The label is anchored under the bar's centre and rotated by -60 degrees about that
            // point. With text-anchor end, it hangs down to the left.
            const double cx = x + barWidth / 2, cy = plotTop + plotHeight + 6;
            svg += "<text x=\"" + fixed(cx, 1) + "\" y=\"" + fixed(cy, 1) + "\" text-anchor=\"end\" transform=\"rotate(-60 "
                   + fixed(cx, 1) + ' ' + fixed(cy, 1) + ")\">" + escapeHtml(day) + "</text>\n";
        }
        ++i;
    }
    // The axis line is drawn last so that it lies over the bars' bottoms.
    svg += "<line x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(plotTop + plotHeight, 1) + "\" x2=\"" + fixed(chartWidth - right, 1)
           + "\" y2=\"" + fixed(plotTop + plotHeight, 1) + "\" stroke=\"#333333\"/>\n</svg>\n";
    std::string legend = "<p class=\"legend\">";
    // The legend lists every grade, including one that has no positive quantity on any day.
    for (std::size_t g = 0; g < grades.size(); ++g)
        legend += "<span><span class=\"swatch\" style=\"background:" + gradeColour(g) + "\"></span>" + escapeHtml(shownKey(grades[g]))
                  + "</span> ";
    return svg + legend + "</p>\n";
}

std::string operatorChart(const Summary& summary)
{
    const auto operators = summary.totals(Summary::Operator);
    if (operators.empty())
        return "<p>No dispenses in these days.</p>\n";
    double top = 0;
    for (const auto& [name, total] : operators)
        top = std::max(top, total.quantity);
    top = axisTop(top);
    // Each operator gets a 20 px row. The 150 px on the left hold the names and the 70 px on the
    // right hold the value label beside the bar.
    const double left = 150, right = 70, row = 20, bar = 14;
    const double height = row * double(operators.size()) + 6;
    const double plotWidth = chartWidth - left - right;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(chartWidth, 0) + "\" height=\"" + fixed(height, 0)
                      + "\" viewBox=\"0 0 " + fixed(chartWidth, 0) + ' ' + fixed(height, 0)
                      + "\" role=\"img\" aria-label=\"Quantity per operator\" font-family=\"sans-serif\" font-size=\"11\">\n";
    std::size_t i = 0;
    for (const auto& [name, total] : operators) {
        const double y = 3 + row * double(i);
        // A negative total is drawn with zero width, while its label still shows the real number.
        const double w = std::max(0.0, plotWidth * total.quantity / top);
        svg += "<text x=\"" + fixed(left - 6, 1) + "\" y=\"" + fixed(y + bar - 3, 1) + "\" text-anchor=\"end\">"
               + escapeHtml(shownKey(name)) + "</text>\n";
        svg += "<rect x=\"" + fixed(left, 1) + "\" y=\"" + fixed(y, 1) + "\" width=\"" + fixed(w, 2) + "\" height=\"" + fixed(bar, 1)
               + "\" fill=\"" + std::string(barColour) + "\"/>\n";
        svg += "<text x=\"" + fixed(left + w + 4, 1) + "\" y=\"" + fixed(y + bar - 3, 1) + "\">"
               + fixed(total.quantity, summary.decimals()) + ' ' + escapeHtml(total.units) + "</text>\n";
        ++i;
    }
    return svg + "</svg>\n";
}

// Rows follow the map's key order. title is written unescaped, so it must already be safe as HTML
// text.
std::string table(const char* title, const std::map<std::string, Total>& totals, int decimals)
{
    std::string out = "<table><thead><tr><th>" + std::string(title)
                      + "</th><th class=\"n\">Dispenses</th><th class=\"n\">Quantity</th><th>Units</th></tr></thead><tbody>\n";
    for (const auto& [key, total] : totals)
        out += "<tr><td>" + escapeHtml(shownKey(key)) + "</td><td class=\"n\">" + std::to_string(total.dispenses)
               + "</td><td class=\"n\">" + fixed(total.quantity, decimals) + "</td><td>" + escapeHtml(total.units) + "</td></tr>\n";
    return out + "</tbody></table>\n";
}

std::string verificationBox(const Verification& v)
{
    // A file counts as unchained only when it was read without error, is readable and is not
    // chained. A read failure therefore never makes the box grey.
    const bool unchained = std::any_of(v.files.begin(), v.files.end(), [](const FileVerdict& f) {
        return f.readError.empty() && f.check.readable && !f.check.chained;
    });
    // broken takes precedence over unchained, and the state string doubles as the CSS class that
    // colours the box.
    const char* state = v.broken() ? "broken" : unchained ? "unchained" : "intact";
    const char* headline = v.broken()       ? "Chain check: BROKEN: a line was changed or is missing"
                           : unchained      ? "Chain check: intact where chained; some files are not chained"
                                            : "Chain check: intact";
    std::string out = "<div class=\"verify " + std::string(state) + "\"><strong>" + headline + "</strong><ul>\n";
    const std::string text = formatVerification(v);
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t to = text.find('\n', from);
        const std::string line = text.substr(from, to - from);
        // The "Result: " line is dropped because the headline already states the result.
        if (line.rfind("Result: ", 0) != 0)
            out += "<li>" + escapeHtml(line) + "</li>\n";
        // When no newline remains, substr takes the rest of the text and the loop ends. A final
        // newline therefore adds no empty item.
        from = to == std::string::npos ? text.size() : to + 1;
    }
    return out + "</ul></div>\n";
}

}  // namespace

std::string gradeColour(std::size_t n)
{
    // The palette repeats, so the eleventh grade (n = 10) gets the first colour.
    return palette[n % (sizeof palette / sizeof *palette)];
}

std::string_view operatorColour()
{
    return barColour;
}

std::string escapeHtml(std::string_view text)
{
    std::string out;
    // Reserves for the common case of nothing to replace. Other bytes pass through unchanged, so
    // UTF-8 text stays intact.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlReport(const Summary& summary, const Verification& verification, const DayRange& range)
{
    std::vector<std::string> grades;
    // Grades are taken in the key order of the grade totals, the order that the colours and the
    // stacking follow.
    for (const auto& [grade, total] : summary.totals(Summary::Grade))
        grades.push_back(grade);
    // With only range.to set, the phrase reads "from the first day to " followed by that day.
    const std::string days = range.from.empty() && range.to.empty() ? std::string("all days")
                             : "from " + (range.from.empty() ? std::string("the first day") : range.from) + " to "
                                   + (range.to.empty() ? std::string("the last day") : range.to);
    const Total all = summary.overall();
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Dispense journal report</title>\n"
        "<style>\n"
        "@page { size: A4; margin: 15mm; }\n"
        "body { font-family: 'DejaVu Sans', Arial, sans-serif; font-size: 10pt; color: #222222; max-width: 180mm; margin: 0 auto; }\n"
        "h1 { font-size: 16pt; margin: 0 0 4pt; } h2 { font-size: 12pt; margin: 14pt 0 4pt; break-after: avoid; }\n"
        ".verify { border: 2px solid; padding: 4pt 8pt; margin: 8pt 0; break-inside: avoid; }\n"
        ".verify ul { margin: 4pt 0; padding-left: 14pt; font-family: 'DejaVu Sans Mono', monospace; font-size: 8pt; overflow-wrap: anywhere; }\n"
        ".intact { border-color: #2e7d32; background: #eef7ee; } .broken { border-color: #c62828; background: #fdecea; }\n"
        ".unchained { border-color: #9e9e9e; background: #f5f5f5; }\n"
        "table { border-collapse: collapse; margin: 4pt 0 8pt; break-inside: auto; } tr { break-inside: avoid; }\n"
        "th, td { border-bottom: 1px solid #cccccc; padding: 2pt 8pt 2pt 0; text-align: left; } .n { text-align: right; }\n"
        "svg { display: block; max-width: 100%; height: auto; break-inside: avoid; }\n"
        ".legend span { margin-right: 10pt; white-space: nowrap; }\n"
        ".swatch { display: inline-block; width: 9pt; height: 9pt; margin-right: 3pt; vertical-align: middle;"
        " -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
        "rect { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
        "</style>\n</head>\n<body>\n<h1>Dispense journal report</h1>\n<p>"
        + escapeHtml(days) + ": " + std::to_string(all.dispenses) + " dispenses, " + fixed(all.quantity, summary.decimals()) + ' '
        + escapeHtml(all.units) + "</p>\n" + verificationBox(verification);
    out += "<h2>Quantity per day, by grade</h2>\n" + dayChart(summary, grades);
    out += "<h2>Quantity per operator</h2>\n" + operatorChart(summary);
    // Indexed by group number, so this array needs one heading per Group, in the enum's order, for
    // all GroupCount groups.
    static const char* const headings[] = {"Per grade", "Per job number", "Per operator", "Per day"};
    for (int g = 0; g < Summary::GroupCount; ++g) {
        const auto group = static_cast<Summary::Group>(g);
        out += "<h2>" + std::string(headings[g]) + "</h2>\n"
               + table(Summary::groupTitle(group), summary.totals(group), summary.decimals());
    }
    for (const Summary::Apart which : summary.apartSeen()) {
        const Summary::ApartStatus& kind = Summary::apartStatus(which);
        const Total apart = summary.apartOverall(which);
        std::string meaning = kind.meaning;
        // Only the first byte is upper-cased, to start the sentence.
        meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
        out += "<h2>" + std::string(kind.title) + "</h2>\n<p>" + escapeHtml(meaning) + ": in none of the totals or charts above. "
               + std::to_string(apart.dispenses) + " dispenses, " + fixed(apart.quantity, summary.decimals()) + ' '
               + escapeHtml(apart.units) + ".</p>\n" + table("Grade", summary.apart(which), summary.decimals());
    }
    if (summary.unreadable() > 0)
        out += "<p>" + std::to_string(summary.unreadable()) + " records the client could not read are not summed.</p>\n";
    if (!summary.damaged().empty())
        out += "<p>" + std::to_string(summary.damaged().size()) + " damaged lines were skipped.</p>\n";
    return out + "</body>\n</html>\n";
}

}  // namespace lbjournal
