// lbjournal: sums dispense journals per grade, per job number, per operator and per day;
// checks their chain; writes a report as one HTML page.
//
//   lbjournal [--csv] [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...
//   lbjournal --verify JOURNAL...
//   lbjournal --html REPORT.html [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...
//
// A damaged line is reported with its file and line and skipped; on a terminal a
// progress line shows how far the reading has come.

#include "tools/lbjournal/filebytes.h"
#include "tools/lbjournal/htmlreport.h"
#include "tools/lbjournal/summary.h"
#include "tools/lbjournal/verify.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Printed to standard output for --help (exit 0) and to standard error on wrong use (exit 2).
const char* const usage =
    "Usage: lbjournal [--csv] [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...\n"
    "       lbjournal --verify JOURNAL...\n"
    "       lbjournal --html REPORT.html [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...\n"
    "Sums the dispense journals (Journal-YYYY-MM-COMPUTER.csv, Journal-YYYY-MM.csv) per grade,\n"
    "per job number (prompt 1), per operator and per day, as a table or, with --csv, as CSV.\n"
    "  --from DAY       first day summed (local date of the dispense)\n"
    "  --to DAY         last day summed\n"
    "  --csv            CSV lines: Group,Key,Dispenses,Quantity,Units\n"
    "  --verify         checks each journal's chain: what it starts from, then intact (lines\n"
    "                   and last Chain) or the first line changed or missing; exit status 1\n"
    "                   on any break\n"
    "  --html REPORT    writes the totals, a chart per day and per operator and the chain\n"
    "                   check as one HTML page\n"
    "Damaged lines are reported on standard error with file and line, and skipped.\n"
    "Records the client marked unreadable are counted but not summed; records not started\n"
    "on this workstation are summed apart.\n";

unsigned hashThreads()
{
    // hardware_concurrency may report 0 when the count is unknown, so at least one thread is used.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv)
{
    bool csv = false;
    bool verifyOnly = false;
    std::string html;
    lbjournal::DayRange range;
    std::vector<std::string> files;
    // Options and files may come in any order. An argument of two or more characters starting with
    // '-' is an option, so a lone "-" counts as a file name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--csv") {
            csv = true;
        } else if (arg == "--verify") {
            verifyOnly = true;
        } else if (arg == "--html") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "lbjournal: --html wants the report's file name\n");
                return 2;
            }
            // The next argument is taken as the report's name even if it starts with '-'.
            html = argv[++i];
        } else if (arg == "--from" || arg == "--to") {
            // When --from or --to is given more than once, the last one wins.
            if (i + 1 >= argc || !lbjournal::isDay(argv[i + 1])) {
                std::fprintf(stderr, "lbjournal: %s wants a day as YYYY-MM-DD\n", arg.c_str());
                return 2;
            }
            (arg == "--from" ? range.from : range.to) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "lbjournal: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // At least one journal is required. --verify stands alone, and --html and --csv exclude each
    // other.
    if (files.empty() || (verifyOnly && (csv || !html.empty())) || (!html.empty() && csv)) {
        std::fputs(usage, stderr);
        return 2;
    }

    if (verifyOnly) {
        // Verify mode reads the files itself through readMapped and builds no summary. Its exit
        // status follows broken() alone.
        const lbjournal::Verification verification = lbjournal::verify(files, lbjournal::readMapped, hashThreads());
        const std::string out = lbjournal::formatVerification(verification);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return verification.broken() ? 1 : 0;
    }

    // Progress output and line clearing happen only when standard error is a terminal, so
    // redirected logs get no carriage returns.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    lbjournal::Summary summary(range, !html.empty());
    int failed = 0;
    for (const std::string& file : files) {
        const lbjournal::FileBytes bytes(file);
        // An unreadable file is reported and counted, and the remaining files are still summed.
        // The count makes the exit status 1 at the end, even after a report is written.
        if (!bytes.error().empty()) {
            std::fprintf(stderr, "lbjournal: cannot read %s: %s\n", file.c_str(), bytes.error().c_str());
            ++failed;
            continue;
        }
        const std::size_t total = bytes.bytes().size();
        std::function<void(std::size_t)> progress;
        if (terminal)
            progress = [&](std::size_t done) {
                std::fprintf(stderr, "\r%s: %3d%%", file.c_str(), total ? static_cast<int>(done * 100 / total) : 100);
                std::fflush(stderr);
            };
        // damaged() accumulates over all files. Remembering its size first lets only this file's
        // new entries be printed, after "\r\033[K" has cleared the progress line.
        const std::size_t before = summary.damaged().size();
        summary.add(bytes.bytes(), file, progress);
        if (terminal)
            std::fputs("\r\033[K", stderr);
        for (std::size_t d = before; d < summary.damaged().size(); ++d) {
            const lbjournal::Damaged& damaged = summary.damaged()[d];
            std::fprintf(stderr, "%s:%lld: damaged line skipped: %s\n", damaged.file.c_str(), damaged.line, damaged.reason.c_str());
        }
    }
    if (summary.unreadable() > 0)
        std::fprintf(stderr, "lbjournal: %lld records the client could not read are not summed\n", summary.unreadable());

    if (!html.empty()) {
        // The chain check reads every journal again, separately from the summing above. The report
        // is written even when the chain is broken, and the exit status then depends only on
        // failed reads.
        const lbjournal::Verification verification = lbjournal::verify(files, lbjournal::readMapped, hashThreads());
        const std::string page = lbjournal::htmlReport(summary, verification, range);
        std::FILE* out = std::fopen(html.c_str(), "wb");
        // A failed open, a short write or a failed close is each reported with errno's message and
        // exit status 1.
        if (!out || std::fwrite(page.data(), 1, page.size(), out) != page.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "lbjournal: cannot write %s: %s\n", html.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("Report written to %s (chain check: %s)\n", html.c_str(), verification.broken() ? "BROKEN" : "no break");
        return failed ? 1 : 0;
    }
    // Without --html, the totals go to standard output as a table or, with --csv, as CSV lines.
    const std::string out = csv ? lbjournal::formatCsv(summary) : lbjournal::formatTable(summary);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return failed ? 1 : 0;
}
