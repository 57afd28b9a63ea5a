// Opening the help file (page code 1): straight away when it exists, after asking for it
// when it is missing; a chosen file serves for the rest of the run only.
#include "client/shell/baseform.h"
#include "client/shell/pagecodes.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

namespace {

using lbtest::ShellFixture;

class Help : public ShellFixture {
protected:
    QUrl fileUrl(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Runs the Help page code's action directly, as the page's button does, without showing the
    // window.
    void help()
    {
        runAction(lb::PageCode::Help);
    }
};

TEST_F(Help, ThePresentHelpFileOpensWithoutTheDialog)
{
    writeFile(QStringLiteral("Help/index.htm"), "<html></html>");
    create();
    auto* page = window->CurrentPage;
    help();
    EXPECT_EQ(opened, QList<QUrl>{fileUrl(QStringLiteral("Help/index.htm"))});
    EXPECT_TRUE(dialogs.calls.isEmpty());
    EXPECT_EQ(window->CurrentPage, page);
    EXPECT_EQ(built.size(), 1);
}

TEST_F(Help, AnInstalledClientOpensTheInstalledHelpAndReadsTheUsersSettings)
{
    // A program folder that cannot be written is taken as installed: settings come from
    // config/lubeline/LbRemote.ini, and help comes from share/Help although a Help folder also
    // lies beside the program.
    lb::FileLocationInputs in;
    in.programFolder = dir.path();
    in.programFolderWritable = false;
    in.configHome = path(QStringLiteral("config"));
    in.stateHome = path(QStringLiteral("state"));
    in.dataFolder = path(QStringLiteral("share"));
    files = lb::decideFileLocations(in);
    writeFile(QStringLiteral("Help/index.htm"), "<html>beside the program</html>");
    writeFile(QStringLiteral("share/Help/index.htm"), "<html>installed</html>");
    writeFile(QStringLiteral("config/lubeline/LbRemote.ini"), "[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\nAutoLogoutDelay=7\r\n");
    create();
    EXPECT_EQ(lb::AutoLogoutDelay, 7);
    help();
    EXPECT_EQ(opened, QList<QUrl>{fileUrl(QStringLiteral("share/Help/index.htm"))});
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(Help, TheHelpButtonOfThePageOpensIt)
{
    writeFile(QStringLiteral("Help/index.htm"), "<html></html>");
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    // bReturn is the page's Help button; the click lands at (5, 5), inside it. The opening is
    // waited for rather than checked at once.
    QTest::mouseClick(window->CurrentPage->bReturn, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, waitMs));
    EXPECT_EQ(opened.first(), fileUrl(QStringLiteral("Help/index.htm")));
}

TEST_F(Help, AMissingFileIsAskedForAndACancelOpensNothing)
{
    writeSettings("[HelpFile]\r\nLocation=" + path(QStringLiteral("manual/start.htm")).toUtf8() + "\r\n");
    create();
    help();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(dialogs.calls.size(), 1);
    const lb::FileDialogRequest& asked = dialogs.calls[0].file;
    EXPECT_EQ(dialogs.calls[0].kind, QStringLiteral("open"));
    EXPECT_EQ(asked.title, QStringLiteral("Locate help files"));
    EXPECT_EQ(asked.defaultSuffix, QStringLiteral("htm"));
    EXPECT_EQ(asked.filter, QString());
    EXPECT_EQ(asked.fileName, QStringLiteral("start.htm"));
    EXPECT_EQ(asked.initialFolder, path(QStringLiteral("manual")));
    EXPECT_EQ(window->HelpFileName, path(QStringLiteral("manual/start.htm")));

    help();  // asks again
    EXPECT_EQ(dialogs.calls.size(), 2);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Help, AChosenFileServesForTheRestOfTheRunButIsNotSaved)
{
    writeFile(QStringLiteral("elsewhere/help.htm"), "<html></html>");
    create();
    // The queued answer is the chosen file. The dialog's initial folder then follows it, and the
    // second help opens it without asking.
    dialogs.openAnswers << path(QStringLiteral("elsewhere/help.htm"));
    help();
    EXPECT_EQ(opened, QList<QUrl>{fileUrl(QStringLiteral("elsewhere/help.htm"))});
    EXPECT_EQ(window->HelpDialog.initialFolder, path(QStringLiteral("elsewhere")));
    help();
    EXPECT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(opened.size(), 2);

    // Destroying the window writes the settings, but the chosen file is not among them. The next
    // window falls back to Help/index.htm in the test folder.
    window.reset();
    EXPECT_FALSE(settings().hasKey(QStringLiteral("HelpFile"), QStringLiteral("Location")));
    create();
    EXPECT_EQ(window->HelpFileName, path(QStringLiteral("Help/index.htm")));
}

TEST_F(Help, TheInstalledHelpPagesLinkOnlyToPagesThatExist)
{
    // The help as the build puts it beside the program: every local link of every page
    // leads to a file of the help.
    const QDir helpDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help")));
    ASSERT_TRUE(helpDir.exists(QStringLiteral("index.htm"))) << helpDir.path().toStdString();
    // Capture 1 is the target up to any fragment. Empty targets (fragment-only links) and targets
    // with a colon, such as other schemes, are skipped, so only relative file links are checked.
    const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)(#[^\"]*)?\""));
    int links = 0;
    for (const QString& name : helpDir.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
        QFile f(helpDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = href.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.isEmpty() || target.contains(QLatin1Char(':')))
                continue;
            ++links;
            EXPECT_TRUE(helpDir.exists(target)) << name.toStdString() << " -> " << target.toStdString();
        }
    }
    // Keeps the check from passing when no page has a local link at all.
    EXPECT_GT(links, 0);
}

}  // namespace
