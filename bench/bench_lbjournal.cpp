// lbjournal on a generated journal of a million dispenses: writes the journal as the
// client writes it (prompts with commas and quotes included, every line chained), then
// times as whole processes, several runs each: lbjournal's sum, lbjournal --verify,
// lbjournal --html, and, when given its script (bench/lbjournal/run.sh installs it), DuckDB
// computing the same four totals from the same file.
//
//   bench_lbjournal [lines] [runs] [duckdb-totals.mjs]   (defaults: 1000000 and 5)
//
// Run it from a Release build; the figures go in the README.

#include "client/core/journal/journal.h"
#include "client/core/journal/journalchain.h"
#include "client/core/journal/journalrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Timing {
    double best = 1e9;
    double median = 0;
};

// Runs the program `runs` times; the best and the median wall-clock time, or a negative
// best when it failed.
Timing time(const QString& program, const QStringList& args, int runs)
{
    std::vector<double> all;
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
            return {-1, -1};
        }
        all.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(all.begin(), all.end());
    return {all.front(), all[all.size() / 2]};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const long long lines = args.size() > 1 ? args.at(1).toLongLong() : 1000000;
    const int runs = std::max(1, args.size() > 2 ? args.at(2).toInt() : 5);
    const QString duckdbScript = args.size() > 3 ? args.at(3) : QString();
    const QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("lbjournal"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Journal-2026-03-BAY1.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const QStringList grades{QStringLiteral("10W-30 Engine Oil"), QStringLiteral("80W-90 Gear Oil"),
                             QStringLiteral("ATF Dexron III"), QStringLiteral("15W-40 Diesel")};
    const QStringList operators{QStringLiteral("Ann Fitter"), QStringLiteral("Bob Greaser"), QStringLiteral("Cleo Lube")};
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T06:00:00"), Qt::ISODate);
    QByteArray chunk = lb::Journal::fileHeader();
    std::string chain(lb::chain::start);
    for (long long i = 0; i < lines; ++i) {
        lb::JournalRecord r;
        r.when = start.addSecs(i * 2);  // a month's worth and a bit
        r.computerName = QStringLiteral("BAY1");
        r.operatorName = operators.at(int(i % operators.size()));
        r.reel = QString::number(i % 12 + 1);
        r.quantity = QString::number(double(i % 4000) / 100.0, 'f', 2);
        r.units = QStringLiteral("L");
        r.promptTitles = {QStringLiteral("Job Number"), QStringLiteral("Registration"), QStringLiteral("Odometer"), QString()};
        lb::JournalEntryFields e;
        e.grade = grades.at(int(i % grades.size()));
        e.requestedQuantity = QStringLiteral("40");
        e.prompts = {QStringLiteral("J-%1").arg(i % 5000), i % 10 ? QStringLiteral("AB 123") : QStringLiteral("AB, \"12\""),
                     QString::number(40000 + i % 999), QString()};
        e.startTime = r.when.addSecs(-60);
        e.finishTime = r.when;
        r.entry = e;
        r.batchFile = QStringLiteral("morning.xml");
        chunk += lb::Journal::chainedLine(r, chain);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.close();
    std::printf("journal: %lld lines, %.1f MB, %d runs each (wall clock: best, median)\n", lines,
                double(QFileInfo(path).size()) / 1e6, runs);

    const QString report = dir.filePath(QStringLiteral("report.html"));
    const Timing sum = time(program, {path}, runs);
    const Timing verify = time(program, {QStringLiteral("--verify"), path}, runs);
    const Timing html = time(program, {QStringLiteral("--html"), report, path}, runs);
    if (sum.best < 0 || verify.best < 0 || html.best < 0)
        return 1;
    std::printf("lbjournal (sum)     %.3f s  %.3f s\n", sum.best, sum.median);
    std::printf("lbjournal --verify  %.3f s  %.3f s   %.2f x the sum (median)\n", verify.best, verify.median,
                verify.median / sum.median);
    std::printf("lbjournal --html    %.3f s  %.3f s\n", html.best, html.median);
    if (!duckdbScript.isEmpty()) {
        const Timing duck = time(QStringLiteral("node"), {duckdbScript, path}, runs);
        if (duck.best < 0)
            return 1;
        std::printf("DuckDB (node)       %.3f s  %.3f s   lbjournal's sum is %.2f of it (median)\n", duck.best, duck.median,
                    sum.median / duck.median);
    }
    return 0;
}
