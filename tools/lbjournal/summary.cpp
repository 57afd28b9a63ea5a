/*
 * Sums dispense journals given as CSV bytes. add finds the columns by name in the header, then
 * reads each record and either marks it damaged, counts it as unreadable, skips it for its day, or
 * counts it. A record with a status that is kept apart goes only into that status's per-grade
 * table and total. Any other record goes into the grade, job, operator and day tables and the
 * overall total. The tables are hash maps, copied into sorted maps by totals, apart and dayGrades,
 * and formatTable and formatCsv read only those accessors, so they show every add made before
 * them.
 */
#include "tools/lbjournal/summary.h"

#include "client/core/journal/csvscan.h"
#include "client/core/journal/journalstatus.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lbjournal {
namespace {

// The UTF-8 byte order mark, skipped at the start so that the first header name still compares
// equal to "Date".
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// 16u << 20 is 16,777,216 bytes: progress is told at most about once per 16 MiB read.
constexpr std::size_t progressStep = 16u << 20;

// Quotes only when the text holds a comma, quote, CR or LF, doubling each inner quote: a"b becomes
// "a""b", while plain text is returned unchanged.
std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

// Fixed notation with `decimals` places, so every quantity of one report shows the same places:
// 2.5 with 3 gives "2.500".
std::string number(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

const char* Summary::groupName(Group group)
{
    // The order must follow the Group enum (Grade, Job, Operator, Day), since the enum value is
    // the index.
    static const char* const names[] = {"grade", "job", "operator", "day"};
    return names[group];
}

Summary::Summary(DayRange range, bool byDayAndGrade) : range_(std::move(range)), byDayAndGrade_(byDayAndGrade) {}

// Joins day and grade in dayGrades_ keys; dayGrades splits at its first occurrence, and a day that
// passed isDay never contains it.
constexpr char keySeparator = '\x1f';

// Checks shape and that month is 1 to 12 and day is 1 to 31, not the length of each month, so a
// 31st of a 30-day month passes. The fixed zero-padded form is what lets add compare days as
// strings.
bool isDay(std::string_view t)
{
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (t[i] < '0' || t[i] > '9')
            return false;
    const int month = (t[5] - '0') * 10 + (t[6] - '0');
    const int day = (t[8] - '0') * 10 + (t[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// from_chars in fixed format must consume the whole text, so "12 kg" or "1e3" fail. Decimals
// counts the characters after the point: "12.50" gives 12.5 and 2.
bool parseQuantity(std::string_view text, double& value, int& decimals)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error != std::errc() || end != last)
        return false;
    const std::size_t point = text.find('.');
    decimals = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
    return true;
}

// The transparent Hash and equal_to<> let find take the string_view without building a string; a
// string is built only when the key is new.
void Summary::count(Table& table, std::string_view key, double quantity, std::string_view units)
{
    auto it = table.find(key);
    if (it == table.end())
        it = table.emplace(std::string(key), Total{0, 0, std::string(units)}).first;
    count(it->second, quantity, units);
}

void Summary::count(Total& total, double quantity, std::string_view units)
{
    // The first dispense sets the units; a different one later turns them to "mixed", which then
    // sticks: "l", "l", "kg" ends as "mixed".
    if (total.dispenses == 0)
        total.units = std::string(units);
    else if (total.units != units && total.units != "mixed")
        total.units = "mixed";
    ++total.dispenses;
    total.quantity += quantity;
}

void Summary::add(std::string_view bytes, const std::string& file, const std::function<void(std::size_t)>& progress)
{
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* at = begin;
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        at += byteOrderMark.size();

    lb::csv::Record record;
    const char* next = at;
    long long line = 1;
    const auto damage = [&](const std::string& reason) { damaged_.push_back({file, line, reason}); };

    // The header names the columns.
    std::size_t fieldCount = 0;
    // A column the header lacks stays npos, and field then gives an empty view, so records without
    // an Operator, Grade, Units, P1 or Status column count under an empty key or status.
    std::size_t date = 0, op = 0, grade = 0, qty = 0, units = 0, job = 0, status = 0;
    {
        const lb::csv::Scan scan = lb::csv::scanRecord(at, end, record, next);
        const auto column = [&](std::string_view name) {
            const auto found = std::find(record.fields.begin(), record.fields.end(), name);
            return found == record.fields.end() ? std::string_view::npos : static_cast<std::size_t>(found - record.fields.begin());
        };
        // Only Date and Quantity are required; without them the whole file is one damaged entry
        // and nothing is counted.
        if (scan != lb::csv::Scan::Record || column("Date") == std::string_view::npos || column("Quantity") == std::string_view::npos) {
            damage("no journal header");
            return;
        }
        // Every later record must have exactly the header's number of fields.
        fieldCount = record.fields.size();
        date = column("Date");
        op = column("Operator");
        grade = column("Grade");
        qty = column("Quantity");
        units = column("Units");
        job = column("P1");
        status = column("Status");
        // lineEnds counts the line breaks the record took, quoted newlines included, so later line
        // numbers stay those of the file.
        line += record.lineEnds;
        at = next;
    }
    // Gives an empty view for any index past the record's fields, npos included.
    const auto field = [&](std::size_t i) { return i < record.fields.size() ? record.fields[i] : std::string_view(); };

    std::size_t reported = 0;
    while (at < end) {
        // Taken before scanning, so a damaged record is reported at the line where it starts, not
        // where it ends.
        const long long startLine = line;
        const lb::csv::Scan scan = lb::csv::scanRecord(at, end, record, next);
        line += record.lineEnds;
        at = next;
        // Counted from the start of the bytes, BOM included, so the final call below reports
        // bytes.size().
        if (progress && static_cast<std::size_t>(at - begin) >= reported + progressStep) {
            reported = static_cast<std::size_t>(at - begin);
            progress(reported);
        }
        const auto damageAt = [&](const char* reason) { damaged_.push_back({file, startLine, reason}); };
        // A record that runs into the end of the bytes ends the file; nothing after it can be
        // read.
        if (scan == lb::csv::Scan::Cut) {
            damageAt("cut off at the end of the file");
            break;
        }
        // A stray quote loses only this record; scanning goes on from next.
        if (scan == lb::csv::Scan::Malformed) {
            damageAt("a stray quote");
            continue;
        }
        if (record.fields.size() != fieldCount) {
            damageAt("wrong number of fields");
            continue;
        }
        const std::string_view when = field(date);
        // substr is bounded by size, so a short Date gives a short view, which the size check
        // rejects.
        const std::string_view day = when.substr(0, 10);
        if (when.size() < 10 || !isDay(day)) {
            damageAt("no date");
            continue;
        }
        const std::string_view state = field(status);
        // Checked before the quantity and the day range, so unreadable records are counted even
        // without a quantity and outside the range.
        if (state == lb::journalstatus::unreadable) {
            ++unreadable_;
            continue;
        }
        double quantity = 0;
        int places = 0;
        if (!parseQuantity(field(qty), quantity, places)) {
            damageAt("no quantity");
            continue;
        }
        // YYYY-MM-DD compares as text in day order; an empty end leaves that side open, and both
        // ends are included.
        if ((!range_.from.empty() && day < range_.from) || (!range_.to.empty() && day > range_.to))
            continue;
        // Capped at 6 places and taken only from records in range, kept-apart ones included.
        decimals_ = std::max(decimals_, std::min(places, 6));
        const std::string_view unit = field(units);
        // A non-empty status must be one of the kept-apart statuses, found by a linear search over
        // ApartCount entries; any other makes the record damaged.
        if (!state.empty()) {
            int which = 0;
            while (which < ApartCount && state != apartStatus(static_cast<Apart>(which)).status)
                ++which;
            if (which == ApartCount) {
                damageAt("unknown status");
                continue;
            }
            // Kept-apart records count only here and go into none of groups_ or overall_.
            count(apart_[which], field(grade), quantity, unit);
            count(apartOverall_[which], quantity, unit);
            continue;
        }
        if (byDayAndGrade_) {
            // dayGradeKey_ keeps its buffer from line to line, so building the key usually needs
            // no allocation.
            dayGradeKey_.assign(day);
            dayGradeKey_ += keySeparator;
            dayGradeKey_ += field(grade);
            count(dayGrades_, dayGradeKey_, quantity, unit);
        }
        // Each counted record goes once into each of the four groups, so each group's dispenses
        // add up to overall_.dispenses.
        count(groups_[Grade], field(grade), quantity, unit);
        count(groups_[Job], field(job), quantity, unit);
        count(groups_[Operator], field(op), quantity, unit);
        count(groups_[Day], day, quantity, unit);
        count(overall_, quantity, unit);
    }
    // Told the full size at the end, even when the loop stopped early at a cut record.
    if (progress)
        progress(bytes.size());
}

std::map<std::string, Total> Summary::totals(Group group) const
{
    // Copies the hash table into a sorted map on each call.
    return {groups_[group].begin(), groups_[group].end()};
}

std::vector<Summary::Apart> Summary::apartSeen() const
{
    std::vector<Apart> seen;
    // In the Apart enum's order, and only statuses with at least one dispense.
    for (int a = 0; a < ApartCount; ++a)
        if (apartOverall_[a].dispenses > 0)
            seen.push_back(static_cast<Apart>(a));
    return seen;
}

const char* Summary::groupTitle(Group group)
{
    static const char* const titles[] = {"Grade", "Job number", "Operator", "Day"};
    return titles[group];
}

const Summary::ApartStatus& Summary::apartStatus(Apart apart)
{
    // Indexed by Apart, so the order must follow NotStartedHere, OwnerUncertain.
    static const ApartStatus statuses[ApartCount] = {
        {lb::journalstatus::notStartedHere, "Not started here", "not started here",
         "dispenses on a reel with no fill of this workstation"},
        {lb::journalstatus::ownerUncertain, "Owner uncertain", "OwnerUncertain",
         "dispenses that a fill of this workstation may own, or another workstation's"},
    };
    return statuses[apart];
}

std::map<std::string, std::map<std::string, double>> Summary::dayGrades() const
{
    std::map<std::string, std::map<std::string, double>> out;
    // Splits each key at the separator and sums quantity per day and grade; units are dropped
    // here.
    for (const auto& [key, total] : dayGrades_) {
        const std::size_t cut = key.find(keySeparator);
        out[key.substr(0, cut)][key.substr(cut + 1)] += total.quantity;
    }
    return out;
}

namespace {

// One group's totals under its title, keys padded to one width.
void appendTable(std::string& out, const char* title, const std::map<std::string, Total>& totals, int decimals)
{
    // An empty key shows as "(none)", and the column is as wide as the longest shown key or the
    // title.
    const auto shown = [](const std::string& key) { return key.empty() ? std::string("(none)") : key; };
    std::size_t width = std::string_view(title).size();
    for (const auto& [key, total] : totals)
        width = std::max(width, shown(key).size());
    char row[512];
    std::snprintf(row, sizeof row, "%-*s %10s %14s  %s\n", static_cast<int>(width), title, "Dispenses", "Quantity", "Units");
    out += row;
    for (const auto& [key, total] : totals) {
        out += shown(key);
        // Pads by hand after the key, so keys of any length line up without going through the
        // fixed row buffer.
        out.append(width - shown(key).size(), ' ');
        std::snprintf(row, sizeof row, " %10lld %14s  %s\n", total.dispenses, number(total.quantity, decimals).c_str(),
                      total.units.c_str());
        out += row;
    }
    out += '\n';
}

void appendCsv(std::string& out, const std::string& group, const std::map<std::string, Total>& totals, int decimals)
{
    // The group name is written as it is; key and units pass through csvField. Lines end in CRLF,
    // like the header.
    for (const auto& [key, total] : totals)
        out += group + ',' + csvField(key) + ',' + std::to_string(total.dispenses) + ',' + number(total.quantity, decimals) + ','
               + csvField(total.units) + "\r\n";
}

}  // namespace

std::string formatTable(const Summary& summary)
{
    std::string out;
    // Four group tables, then the All line, then a table and a total for each kept-apart status
    // that was seen.
    for (int g = 0; g < Summary::GroupCount; ++g) {
        const auto group = static_cast<Summary::Group>(g);
        appendTable(out, Summary::groupTitle(group), summary.totals(group), summary.decimals());
    }
    const Total all = summary.overall();
    out += "All: " + std::to_string(all.dispenses) + " dispenses, " + number(all.quantity, summary.decimals()) + ' ' + all.units + '\n';
    for (const Summary::Apart which : summary.apartSeen()) {
        const Summary::ApartStatus& kind = Summary::apartStatus(which);
        const Total apart = summary.apartOverall(which);
        out += std::string("\n") + kind.title + " (" + kind.meaning + "; in none of the totals above)\n";
        appendTable(out, "Grade", summary.apart(which), summary.decimals());
        out += std::string(kind.title) + ": " + std::to_string(apart.dispenses) + " dispenses, "
               + number(apart.quantity, summary.decimals()) + ' ' + apart.units + '\n';
    }
    return out;
}

std::string formatCsv(const Summary& summary)
{
    std::string out = "Group,Key,Dispenses,Quantity,Units\r\n";
    for (int g = 0; g < Summary::GroupCount; ++g) {
        const auto group = static_cast<Summary::Group>(g);
        appendCsv(out, Summary::groupName(group), summary.totals(group), summary.decimals());
    }
    // Every kept-apart status, even one with no lines; an empty table adds no rows.
    for (int a = 0; a < Summary::ApartCount; ++a) {
        const auto which = static_cast<Summary::Apart>(a);
        appendCsv(out, Summary::apartStatus(which).csvGroup, summary.apart(which), summary.decimals());
    }
    return out;
}

}  // namespace lbjournal
