// The HTML report of lbjournal opened in a real browser: Chromium headless takes a
// screenshot, which must show the day chart's grade colours and the operator chart's bars.
#include "client/core/journal/journal.h"
#include "tests/support/browser.h"
#include "tests/support/isolation.h"
#include "tools/lbjournal/htmlreport.h"
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Pixels of exactly the colour "#rrggbb".
int pixelsOf(const QImage& image, const std::string& colour)
{
    // Counts pixels equal to the colour. The image must be in a 32-bit format so that a scan line
    // reads as QRgb values. The alpha byte is forced to 0xFF to match the opaque value from
    // QColor::rgb(). Blended edge pixels do not match exactly and are not counted.
    const QRgb wanted = QColor(QString::fromStdString(colour)).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (row[x] | 0xFF000000u) == wanted;
    }
    return count;
}

TEST(BrowserDecision, ChromiumIsFoundOnlyAsAnExecutableAndItsAbsenceIsSaid)
{
    QTemporaryDir empty, withProgram, notExecutable, other;
    // Writes a shell script at path, executable by its owner or not.
    const auto make = [](const QString& path, bool executable) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
    };
    make(withProgram.filePath(QStringLiteral("chromium")), true);
    make(notExecutable.filePath(QStringLiteral("chromium")), false);
    make(other.filePath(QStringLiteral("chromium-browser")), true);
    // A file named chromium that is not executable is not found. chromium in a later folder is
    // chosen over chromium-browser in an earlier one, and chromium-browser is found when it is the
    // only candidate.
    const struct {
        QStringList folders;
        QString found;
    } cases[] = {{{}, {}},
                 {{empty.path()}, {}},
                 {{notExecutable.path()}, {}},
                 {{empty.path(), withProgram.path()}, withProgram.filePath(QStringLiteral("chromium"))},
                 {{other.path(), withProgram.path()}, withProgram.filePath(QStringLiteral("chromium"))},
                 {{other.path()}, other.filePath(QStringLiteral("chromium-browser"))}};
    for (const auto& c : cases) {
        const QString found = lbtest::findChromium(c.folders);
        EXPECT_EQ(found, c.found) << c.folders.join(':').toStdString();
        // browserMissing gives a message exactly when nothing was found.
        EXPECT_EQ(lbtest::browserMissing(found).isEmpty(), !found.isEmpty());
    }
    EXPECT_TRUE(lbtest::browserMissing({}).contains("no Chromium"));
}

TEST(BrowserReport, TheReportOpensInChromiumAndShowsBothCharts)
{
    // Skipped, not failed, when no Chromium is on the path or the test runs outside the isolated
    // network.
    const QString chromium = lbtest::findChromium(lbtest::pathFolders());
    if (const QString missing = lbtest::browserMissing(chromium); !missing.isEmpty())
        GTEST_SKIP() << "SKIPPED: " << missing.toStdString();
    if (!lbtest::insideIsolatedNetwork())
        GTEST_SKIP() << "SKIPPED: a browser may reach the network: run it inside scripts/netisolate";

    QTemporaryDir dir;
    const QString grades[] = {QStringLiteral("10W-30"), QStringLiteral("80W-90"), QStringLiteral("ATF")};
    const QString operators[] = {QStringLiteral("Ann Fitter"), QStringLiteral("Bob Greaser"), QStringLiteral("Cleo Lube")};
    // The clock handed to the journal advances three hours after each append, so the 60 records
    // run from 2026-03-01 07:00 to 2026-03-08 16:00. Operators change with each record and grades
    // every two records, and quantities run from 5.5 to 11.5.
    QDateTime clock(QDate(2026, 3, 1), QTime(7, 0));
    QString journalFile;
    {
        lb::Journal journal(dir.path(), QStringLiteral("BAY1"), [&] { return clock; });
        for (int i = 0; i < 60; ++i) {
            lb::JournalRecord r;
            r.computerName = QStringLiteral("BAY1");
            r.operatorName = operators[i % 3];
            r.reel = QStringLiteral("2");
            r.quantity = QString::number(5 + i % 7) + QStringLiteral(".5");
            r.units = QStringLiteral("L");
            lb::JournalEntryFields e;
            e.grade = grades[(i / 2) % 3];
            r.entry = e;
            ASSERT_EQ(journal.append(r), "");
            clock = clock.addSecs(3 * 3600);
        }
        journalFile = journal.currentPath();
    }
    const QString report = dir.filePath(QStringLiteral("report.html"));
    QProcess tool;
    tool.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal")),
               {QStringLiteral("--html"), report, journalFile});
    ASSERT_TRUE(tool.waitForFinished(lbtest::ConditionDeadlineMs));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    // A profile folder inside the temporary folder keeps the browser's state apart from any
    // existing profile. The window size fixes the screenshot at 800 × 1400.
    browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                             QStringLiteral("--window-size=800,1400"), QStringLiteral("--screenshot=") + shot,
                             QUrl::fromLocalFile(report).toString()});
    // Chromium gets its own two-minute limit rather than the tool deadline.
    ASSERT_TRUE(browser.waitForFinished(120000)) << "Chromium did not finish";
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no screenshot: " << browser.readAll().constData();
    // Set LB_REPORT_SCREENSHOT to a file name to keep the screenshot for inspection.
    if (const QByteArray keep = qgetenv("LB_REPORT_SCREENSHOT"); !keep.isEmpty())
        image.save(QString::fromLocal8Bit(keep));
    // pixelsOf reads scan lines as QRgb, which this conversion makes valid.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);

    // Each grade's colour stacked in the day chart and the operator bars' colour, in
    // areas the size of bars, not a stray pixel of a legend.
    for (std::size_t g = 0; g < 3; ++g)
        EXPECT_GT(pixelsOf(rgb, lbjournal::gradeColour(g)), 400) << "grade " << g << " " << lbjournal::gradeColour(g);
    EXPECT_GT(pixelsOf(rgb, std::string(lbjournal::operatorColour())), 3 * 1000) << "operator bars";
    // A colour the page does not use is absent: the count means something.
    EXPECT_EQ(pixelsOf(rgb, lbjournal::gradeColour(5)), 0);
}

}  // namespace
