// The main window's settings in LbRemote.ini: read at creation with their defaults and
// fall-backs for values that make no sense, written back when the window is destroyed.
#include "tests/shell/shellfixture.h"

#include <QRegularExpression>

namespace {

using lbtest::ShellFixture;

using MainSettings = ShellFixture;

TEST_F(MainSettings, WithoutKeysTheDesignValuesApply)
{
    create();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("f_Main - V1.1.1.1"));
    EXPECT_EQ(window->pos(), QPoint(702, 104));
    EXPECT_EQ(window->size(), QSize(446, 464));
    EXPECT_EQ(window->HelpFileName, QDir(dir.path()).filePath(QStringLiteral("Help/index.htm")));
    EXPECT_EQ(lb::AutoLogoutDelay, 0);
}

TEST_F(MainSettings, TheTitleCarriesTheProgramsOwnVersion)
{
    versionText.clear();
    create();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^f_Main - V\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(window->windowTitle())
                    .hasMatch())
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("f_Main - V") + window->VersionInfo);
}

TEST_F(MainSettings, TheThemeColoursTheWindowAndTheStatusLine)
{
    // red, green, blue, yellow as 0x00BBGGRR
    writeSettings("[Theme]\r\nColour=255\r\nFontColour=65280\r\nPanelColour=16711680\r\nPanelFontColour=65535\r\n");
    create();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor(Qt::green));
    EXPECT_EQ(window->StatusLabel->palette().color(QPalette::Window), QColor(Qt::blue));
    EXPECT_EQ(window->StatusLabel->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(window->Colour, 255u);
}

TEST_F(MainSettings, KeysOfTheFileAreRead)
{
    writeSettings("Caption=Workshop bay 3\r\nLeft=20\r\nTop=30\r\nWidth=520\r\nHeight=480\r\n"
                  "AutoLogoutDelay=45\r\n[HelpFile]\r\nLocation=/opt/help/start.htm\r\n");
    create();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Workshop bay 3 - V1.1.1.1"));
    EXPECT_EQ(window->pos(), QPoint(20, 30));
    EXPECT_EQ(window->size(), QSize(520, 480));
    EXPECT_EQ(window->HelpFileName, QStringLiteral("/opt/help/start.htm"));
    EXPECT_EQ(lb::AutoLogoutDelay, 45);
}

struct NonsenseCase {
    const char* keys;
    QPoint pos;
    QSize size;
    int delay;
};

class MainSettingsNonsense : public ShellFixture, public ::testing::WithParamInterface<NonsenseCase> {};

TEST_P(MainSettingsNonsense, FallsBackToTheDefaults)
{
    writeSettings(GetParam().keys);
    create();
    EXPECT_EQ(window->pos(), GetParam().pos);
    EXPECT_EQ(window->size(), GetParam().size);
    EXPECT_EQ(lb::AutoLogoutDelay, GetParam().delay);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MainSettingsNonsense,
    ::testing::Values(
        // text where a number belongs
        NonsenseCase{"Left=abc\r\nTop=1e3\r\nWidth=wide\r\nHeight=\r\nAutoLogoutDelay=soon\r\n", QPoint(702, 104),
                     QSize(446, 464), 0},
        // a size of 0 and one below the minimum
        NonsenseCase{"Left=10\r\nTop=10\r\nWidth=0\r\nHeight=200\r\n", QPoint(10, 10), QSize(446, 464), 0},
        // a window entirely off every screen comes back to the design position
        NonsenseCase{"Left=-30000\r\nTop=-30000\r\n", QPoint(702, 104), QSize(446, 464), 0},
        NonsenseCase{"Left=40000\r\nTop=10\r\nWidth=600\r\nHeight=500\r\n", QPoint(702, 104), QSize(600, 500), 0},
        // a negative delay would log out a second after the queue shows
        NonsenseCase{"AutoLogoutDelay=-20\r\n", QPoint(702, 104), QSize(446, 464), 0}));

TEST_F(MainSettings, GeometryDelayAndColourAreWrittenAtDestructionCaptionAndHelpAreNot)
{
    writeSettings("Caption=Bay\r\nAutoLogoutDelay=15\r\nOther=kept\r\n[Theme]\r\nColour=255\r\n"
                  "[HelpFile]\r\nLocation=/x/h.htm\r\n");
    create();
    window->move(40, 50);
    window->resize(500, 470);
    lb::AutoLogoutDelay = 25;
    window.reset();

    const lb::IniFile ini = settings();
    const QString client = QStringLiteral("Client");
    EXPECT_EQ(ini.readInteger(client, QStringLiteral("Left"), -1), 40);
    EXPECT_EQ(ini.readInteger(client, QStringLiteral("Top"), -1), 50);
    EXPECT_EQ(ini.readInteger(client, QStringLiteral("Width"), -1), 500);
    EXPECT_EQ(ini.readInteger(client, QStringLiteral("Height"), -1), 470);
    EXPECT_EQ(ini.readInteger(client, QStringLiteral("AutoLogoutDelay"), -1), 25);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Theme"), QStringLiteral("Colour"), -1), 255);
    EXPECT_EQ(ini.readString(client, QStringLiteral("Caption")), QStringLiteral("Bay"));
    EXPECT_EQ(ini.readString(client, QStringLiteral("Other")), QStringLiteral("kept"));
    EXPECT_EQ(ini.readString(QStringLiteral("HelpFile"), QStringLiteral("Location")), QStringLiteral("/x/h.htm"));
}

TEST_F(MainSettings, ASystemColourIsWrittenAsItsSignedValue)
{
    create();
    window.reset();
    // 0x8000000F, the button face, as a signed 32-bit number
    EXPECT_EQ(settings().readString(QStringLiteral("Theme"), QStringLiteral("Colour")), QStringLiteral("-2147483633"));
}

TEST_F(MainSettings, ASettingsFileThatCannotBeWrittenIsReportedAndTheWindowStillGoes)
{
    create();
    QPointer<lb::Tf_BaseClientForm> page = window->CurrentPage;
    // A folder in the settings file's place: the write fails.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("LbRemote.ini"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("LbRemote.ini/x"))));
    window.reset();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(lb::f_Main, nullptr);
    const QStringList errors = dialogs.texts(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot write"))) << errors[0].toStdString();
    ASSERT_TRUE(QDir(path(QStringLiteral("LbRemote.ini"))).removeRecursively());
}

TEST_F(MainSettings, WhatIsWrittenIsReadBackByTheNextWindow)
{
    create();
    window->move(60, 70);
    window->resize(480, 500);
    window.reset();
    create();
    EXPECT_EQ(window->pos(), QPoint(60, 70));
    EXPECT_EQ(window->size(), QSize(480, 500));
}

// --- The placing rule on its own ---------------------------------------------------------

TEST(WindowGeometry, KeepsAVisibleWindowAndRescuesALostOne)
{
    const QList<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
    const QRect design(702, 104, 446, 464);
    EXPECT_EQ(lb::fitWindowGeometry(QRect(1500, 200, 500, 500), screens), QRect(1500, 200, 500, 500));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(-400, -400, 446, 464), screens), QRect(-400, -400, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), screens), design);
    // The design position is off the only screen too: the screen's corner.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), {QRect(-2000, 0, 640, 480)}),
              QRect(-2000, 0, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), {}), QRect(5000, 5000, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(10, 10, -5, 0), screens), QRect(10, 10, 446, 464));
}

}  // namespace
