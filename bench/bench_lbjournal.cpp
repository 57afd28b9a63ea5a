// lbjournal on a generated journal of a million dispenses: writes the journal as the
// client writes it (prompts with commas and quotes included), then runs the lbjournal
// program on it several times and prints each wall-clock time and the best one.
//
//   bench_lbjournal [lines] [runs]      (defaults: 1000000 and 5)
//
// Run it from a Release build; the figure goes in the README.

#include "client/core/journalrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const long long lines = args.size() > 1 ? args.at(1).toLongLong() : 1000000;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 5;
    const QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("lbjournal"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Journal-2026-03.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const QStringList grades{QStringLiteral("10W-30 Engine Oil"), QStringLiteral("80W-90 Gear Oil"),
                             QStringLiteral("ATF Dexron III"), QStringLiteral("15W-40 Diesel")};
    const QStringList operators{QStringLiteral("Ann Fitter"), QStringLiteral("Bob Greaser"), QStringLiteral("Cleo Lube")};
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T06:00:00"), Qt::ISODate);
    QByteArray chunk = "\xEF\xBB\xBF" + lb::journalHeader().toUtf8() + "\r\n";
    for (long long i = 0; i < lines; ++i) {
        lb::JournalRecord r;
        r.when = start.addSecs(i * 2);  // a month's worth and a bit
        r.computerName = QStringLiteral("BAY%1").arg(i % 4 + 1);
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
        chunk += lb::journalLine(r);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.close();
    std::printf("journal: %lld lines, %.1f MB\n", lines, double(QFileInfo(path).size()) / 1e6);

    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        p.start(program, {path});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "lbjournal failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = std::min(best, seconds);
        std::printf("run %d: %.3f s\n", run + 1, seconds);
    }
    std::printf("best: %.3f s\n", best);
    return 0;
}
