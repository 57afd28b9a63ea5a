#pragma once

// The sums of dispense journals: per grade, per job number (prompt 1), per operator and
// per day, over a range of days. Plain C++ over the bytes of a file, so that a journal of
// a million lines is summed without a string per field.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lbjournal {

struct Total {
    long long dispenses = 0;
    double quantity = 0;
    std::string units;  // "mixed" when the group holds more than one unit
};

struct Damaged {
    std::string file;
    long long line = 0;  // 1-based line of the file where the record starts
    std::string reason;
};

// The days to sum, "YYYY-MM-DD" both ends included; empty: open.
struct DayRange {
    std::string from;
    std::string to;
};

class Summary {
public:
    enum Group { Grade, Job, Operator, Day, GroupCount };
    static const char* groupName(Group group);  // "grade", "job", "operator", "day"

    // `byDayAndGrade`: also keep each day's quantity per grade (for the report's chart).
    explicit Summary(DayRange range = {}, bool byDayAndGrade = false);

    // Adds the records of one journal's bytes. `progress` (may be empty) is told the
    // bytes done now and then.
    void add(std::string_view bytes, const std::string& file, const std::function<void(std::size_t)>& progress = {});

    // The totals of a group, sorted by key.
    std::map<std::string, Total> totals(Group group) const;
    // The group's title in the table and the report.
    static const char* groupTitle(Group group);
    Total overall() const { return overall_; }
    // Each day's quantity per grade, when asked for; day, then grade, sorted.
    std::map<std::string, std::map<std::string, double>> dayGrades() const;
    // The statuses a line may have: the empty one (a dispense of this workstation, summed
    // above) and those kept apart from every total above, per grade and overall. Any
    // other status makes a damaged line.
    enum Apart { NotStartedHere, OwnerUncertain, ApartCount };
    struct ApartStatus {
        const char* status;   // as the journal writes it
        const char* title;    // in the table and the report
        const char* csvGroup; // the CSV's Group value
        const char* meaning;  // one sentence for the table and the report
    };
    static const ApartStatus& apartStatus(Apart apart);
    // The statuses kept apart that some line has, in the order above.
    std::vector<Apart> apartSeen() const;
    std::map<std::string, Total> apart(Apart which) const { return {apart_[which].begin(), apart_[which].end()}; }
    Total apartOverall(Apart which) const { return apartOverall_[which]; }
    // "not started here": a dispense on a reel this workstation had started no fill on.
    std::map<std::string, Total> notStartedHere() const { return apart(NotStartedHere); }
    Total notStartedHereOverall() const { return apartOverall(NotStartedHere); }
    const std::vector<Damaged>& damaged() const { return damaged_; }
    long long unreadable() const { return unreadable_; }  // records the client could not read: not summed
    int decimals() const { return decimals_; }             // most decimals of a quantity read

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Table = std::unordered_map<std::string, Total, Hash, std::equal_to<>>;

    static void count(Table& table, std::string_view key, double quantity, std::string_view units);
    static void count(Total& total, double quantity, std::string_view units);

    DayRange range_;
    bool byDayAndGrade_ = false;
    Table dayGrades_;  // key: day, a unit separator, grade
    std::string dayGradeKey_;  // the key being looked up, its buffer kept line after line
    Table apart_[ApartCount];
    Total apartOverall_[ApartCount];
    Table groups_[GroupCount];
    Total overall_;
    std::vector<Damaged> damaged_;
    long long unreadable_ = 0;
    int decimals_ = 0;
};

// A day in the form YYYY-MM-DD.
bool isDay(std::string_view text);

// Reads a quantity written with "." as decimal point; false when it is not one. `decimals`
// gets the number of digits after the point.
bool parseQuantity(std::string_view text, double& value, int& decimals);

// The totals as a plain table, or as CSV (group,key,dispenses,quantity,units); the lines
// kept apart follow, each status in its own table, or CSV group ("not started here",
// "OwnerUncertain") by grade.
std::string formatTable(const Summary& summary);
std::string formatCsv(const Summary& summary);

}  // namespace lbjournal
