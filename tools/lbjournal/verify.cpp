/*
 * Checks the chain of journal files and reports on it. verify sorts the paths by workstation and
 * month, then checks each file against the Chains its first line may follow: the fixed start
 * value, the last Chain of each file already checked, and the newest earlier file of the same
 * workstation found beside it in its folder. A file that yields a last Chain joins that list for
 * every file after it, so the sort order decides what can be followed. formatVerification turns
 * the verdicts into report lines and a result.
 */
#include "tools/lbjournal/verify.h"

#include "client/core/journal/journalname.h"
#include "tools/lbjournal/filebytes.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace lbjournal {
namespace {

namespace fs = std::filesystem;

// Sorts files by workstation and month, so that a file's predecessors come before it;
// names that are no journal's keep their place after the others.
std::tuple<int, std::string, int, int, std::string> order(const std::string& path)
{
    // Parsed names sort first, by workstation, year, month, then path; any other name gets 1 and
    // follows them, ordered by path.
    const auto parts = lb::journalname::parse(fs::path(path).filename().string());
    if (!parts)
        return {1, {}, 0, 0, path};
    return {0, parts->workstation, parts->year, parts->month, path};
}

// The newest earlier file of the same workstation in the file's folder whose last Chain
// is known: what the client chained the file's first line from.
void besideCandidate(const std::string& path, const ReadFile& read, std::vector<std::string>& chains,
                     std::vector<std::string>& names)
{
    const fs::path file(path);
    const auto parts = lb::journalname::parse(file.filename().string());
    if (!parts || parts->workstation.empty())
        return;
    std::vector<std::string> earlier;
    std::error_code error;
    // A bare file name is searched in the current folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // With an error_code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const auto other = lb::journalname::parse(entry.path().filename().string());
        // Compares year first, then month.
        if (other && other->workstation == parts->workstation
            && std::tie(other->year, other->month) < std::tie(parts->year, parts->month))
            earlier.push_back(entry.path().string());
    }
    // Tried in descending path order; the first with a non-empty last Chain is taken and the
    // search stops.
    std::sort(earlier.rbegin(), earlier.rend());
    for (const std::string& candidate : earlier) {
        std::string last, ignored;
        // Read errors are ignored: an unreadable candidate leaves last empty, and the next one is
        // tried.
        read(candidate, [&](std::string_view bytes) { last = lb::chain::lastChain(bytes); }, ignored);
        if (!last.empty()) {
            chains.push_back(last);
            names.push_back(candidate);
            return;
        }
    }
}

}  // namespace

bool FileVerdict::broken() const
{
    // Broken when the file could not be read, has no journal header, or has a break line; a cut
    // end alone does not count.
    return !readError.empty() || !check.readable || check.breakLine != 0;
}

bool Verification::broken() const
{
    return std::any_of(files.begin(), files.end(), [](const FileVerdict& f) { return f.broken(); });
}

Verification verify(std::vector<std::string> files, const ReadFile& read, unsigned threads)
{
    // stable_sort keeps equal keys in the given order, and order parses both names on every
    // comparison.
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return order(a) < order(b); });
    Verification result;
    // The Chains a first line may follow, and whose they are.
    std::vector<std::string> known{std::string(lb::chain::start)};
    std::vector<std::string> knownNames{"the fixed start value"};
    for (const std::string& file : files) {
        FileVerdict verdict;
        verdict.file = file;
        // Copies, so that the candidate from beside the file applies to this file only.
        std::vector<std::string> chains = known, names = knownNames;
        besideCandidate(file, read, chains, names);
        const bool ok = read(
            file, [&](std::string_view bytes) { verdict.check = lb::chain::check(bytes, chains, threads); }, verdict.readError);
        // follows is an index into chains, so the same index in names gives the source.
        if (ok && verdict.check.follows)
            verdict.startsFrom = names[*verdict.check.follows];
        std::error_code error;
        // With an error_code, a failed check counts as no .cut file.
        verdict.cutAside = fs::exists(file + ".cut", error);
        // Only a file that was read and has a last Chain can be followed by later files.
        if (ok && !verdict.check.lastChain.empty()) {
            known.push_back(verdict.check.lastChain);
            knownNames.push_back(file);
        }
        result.files.push_back(std::move(verdict));
    }
    // The newest: the chained file of the latest month (the last one checked of its
    // workstation when several are).
    int newestMonth = -1;
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        const FileVerdict& f = result.files[i];
        if (!f.readError.empty() || !f.check.chained)
            continue;
        const auto parts = lb::journalname::parse(fs::path(f.file).filename().string());
        // year * 12 + month orders months across years: month 12 of year Y gives Y*12+12, below
        // Y*12+13 for month 1 of Y+1. An unparsed name counts as 0.
        const int month = parts ? parts->year * 12 + parts->month : 0;
        // >= lets a later entry of the same month win, that is, the last one in the sorted order.
        if (month >= newestMonth) {
            newestMonth = month;
            result.newest = static_cast<int>(i);
        }
    }
    return result;
}

std::string formatVerification(const Verification& v)
{
    std::string out;
    for (const FileVerdict& f : v.files) {
        const std::string& name = f.file;
        if (!f.readError.empty()) {
            out += name + ": cannot read: " + f.readError + '\n';
            continue;
        }
        const lb::chain::FileCheck& c = f.check;
        if (!c.readable) {
            out += name + ": no journal header\n";
            continue;
        }
        if (!c.chained) {
            out += name + ": not chained (written before the chain), " + std::to_string(c.lines) + " lines\n";
            continue;
        }
        // One "starts from" line, then the intact or broken line, then any notes on a cut end.
        if (c.lines == 0)
            out += name + ": no lines yet\n";
        else if (!f.startsFrom.empty())
            out += name + ": starts from " + f.startsFrom + '\n';
        else
            out += name + ": starts from no Chain known here: an earlier file of this workstation is missing, or its first line was changed\n";
        if (c.breakLine)
            out += name + ": BROKEN: changed or missing at line " + std::to_string(c.breakLine) + '\n';
        else
            out += name + ": intact, " + std::to_string(c.lines) + " lines, last Chain " + (c.lastChain.empty() ? "(none)" : c.lastChain) + '\n';
        if (c.cutEnd)
            out += name + ": the file ends inside a line: cut by a crash (the client sets it aside when it next starts) or changed\n";
        if (f.cutAside)
            out += name + ": lines cut off by a crash were set aside in " + name + ".cut (no break)\n";
    }
    if (v.newest >= 0) {
        const FileVerdict& f = v.files[static_cast<std::size_t>(v.newest)];
        out += "Newest: " + f.file + ", " + std::to_string(f.check.lines) + " lines, last Chain "
               + (f.check.lastChain.empty() ? "(none)" : f.check.lastChain) + " (write them down: a later edit before it shows)\n";
    }
    // Counts only files that were read and have a header but no chain.
    const auto unchained = std::count_if(v.files.begin(), v.files.end(), [](const FileVerdict& f) {
        return f.readError.empty() && f.check.readable && !f.check.chained;
    });
    if (v.broken())
        out += "Result: BROKEN\n";
    else if (unchained)
        out += "Result: intact where chained; " + std::to_string(unchained) + " file(s) not chained\n";
    else
        out += "Result: intact\n";
    return out;
}

bool readMapped(const std::string& path, const std::function<void(std::string_view)>& use, std::string& error)
{
    // bytes lives only for this call, so use must not keep the view after it returns.
    const FileBytes bytes(path);
    if (!bytes.error().empty()) {
        error = bytes.error();
        return false;
    }
    // use runs only when the file was read without error.
    use(bytes.bytes());
    return true;
}

}  // namespace lbjournal
