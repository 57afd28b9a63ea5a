// The main window's settings in LbRemote.ini: read at creation with their defaults and
// fall-backs for values that make no sense, written back when the window is destroyed.
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace {

using lbtest::ShellFixture;

using MainSettings = ShellFixture;

// The offscreen platform's one screen is 800 x 800: the design position would put the
// window's right-hand part past its edge, so the window moves left to the edge.
const QPoint designOnTestScreen(800 - 446, 104);

TEST(TestScreen, IsTheOffscreenPlatformsEightHundredSquare)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
}

TEST_F(MainSettings, WithoutKeysTheDesignValuesApply)
{
    create();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("f_Main - V1.1.1.1"));
    EXPECT_EQ(window->pos(), designOnTestScreen);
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
        NonsenseCase{"Left=abc\r\nTop=1e3\r\nWidth=wide\r\nHeight=\r\nAutoLogoutDelay=soon\r\n",
                     designOnTestScreen, QSize(446, 464), 0},
        // a size of 0 and one below the minimum
        NonsenseCase{"Left=10\r\nTop=10\r\nWidth=0\r\nHeight=200\r\n", QPoint(10, 10), QSize(446, 464), 0},
        // a window entirely off every screen comes back to the design position, on the screen
        NonsenseCase{"Left=-30000\r\nTop=-30000\r\n", designOnTestScreen, QSize(446, 464), 0},
        NonsenseCase{"Left=40000\r\nTop=10\r\nWidth=600\r\nHeight=500\r\n", QPoint(200, 104), QSize(600, 500), 0},
        // partly off the screen: moved onto it; larger than the screen: shrunk to it
        NonsenseCase{"Left=500\r\nTop=-50\r\nWidth=446\r\nHeight=464\r\n", QPoint(354, 0), QSize(446, 464), 0},
        NonsenseCase{"Left=10\r\nTop=10\r\nWidth=2000\r\nHeight=1500\r\n", QPoint(0, 0), QSize(800, 800), 0},
        // a negative delay would log out a second after the queue shows
        NonsenseCase{"AutoLogoutDelay=-20\r\n", designOnTestScreen, QSize(446, 464), 0}));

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
    EXPECT_EQ(lb::fitWindowGeometry(QRect(1500, 200, 500, 500), screens), QRect(1500, 200, 500, 500));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(0, 0, 1024, 768), screens), QRect(0, 0, 1024, 768));
    // Partly off: onto the screen, the size kept.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(-400, -400, 446, 464), screens), QRect(0, 0, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(2000, 700, 446, 464), screens), QRect(1858, 560, 446, 464));
    // Across two screens: wholly onto the one it overlaps most.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(900, 100, 446, 464), screens), QRect(1024, 100, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(700, 100, 446, 464), screens), QRect(578, 100, 446, 464));
    // Off every screen: the design position, which lies mostly on the first screen.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), screens), QRect(578, 104, 446, 464));
    // The design position is off the only screen too: the screen's corner.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), {QRect(-2000, 0, 640, 480)}),
              QRect(-2000, 0, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(5000, 5000, 446, 464), {}), QRect(5000, 5000, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(10, 10, -5, 0), screens), QRect(10, 10, 446, 464));
}

TEST(WindowGeometry, TheFirstStartShowsTheWholeWindowOnSmallScreens)
{
    const QRect design(702, 104, 446, 464);
    // Whole screens, and the area a task bar leaves.
    for (const QRect& screen : {QRect(0, 0, 1024, 768), QRect(0, 0, 800, 600), QRect(0, 0, 1024, 728),
                                QRect(0, 0, 800, 560), QRect(-800, 0, 800, 600)}) {
        const QRect placed = lb::fitWindowGeometry(design, {screen});
        EXPECT_TRUE(screen.contains(placed)) << screen.x() << "," << screen.width() << "x" << screen.height();
        EXPECT_EQ(placed.size(), design.size());
    }
    EXPECT_EQ(lb::fitWindowGeometry(design, {QRect(0, 0, 1024, 768)}), QRect(578, 104, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(design, {QRect(0, 0, 800, 600)}), QRect(354, 104, 446, 464));
    EXPECT_EQ(lb::fitWindowGeometry(design, {QRect(0, 0, 1280, 1024)}), design);
}

TEST(WindowGeometry, IsShrunkOnlyToTheScreenAndNeverBelowTheMinimum)
{
    EXPECT_EQ(lb::fitWindowGeometry(QRect(50, 50, 1200, 900), {QRect(0, 0, 1024, 768)}), QRect(0, 0, 1024, 768));
    EXPECT_EQ(lb::fitWindowGeometry(QRect(50, 50, 1200, 500), {QRect(0, 0, 1024, 768)}), QRect(0, 50, 1024, 500));
    // A screen lower than the minimum height: the window keeps it, from the screen's top.
    EXPECT_EQ(lb::fitWindowGeometry(QRect(50, 50, 446, 464), {QRect(0, 0, 640, 400)}), QRect(50, 0, 446, 464));
}

// --- The place over restarts -------------------------------------------------------------

class Restarts : public ShellFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Restarts, TheWindowComesBackExactlyWhereItWasTenTimesOver)
{
    const bool maximised = GetParam();
    writeSettings("Left=60\r\nTop=70\r\nWidth=480\r\nHeight=500\r\n");
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(start);
        create();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
        EXPECT_EQ(window->geometry(), QRect(60, 70, 480, 500));
        if (maximised) {
            window->showMaximized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() != QRect(60, 70, 480, 500); }, waitMs));
        }
        window.reset();
        const lb::IniFile ini = settings();
        EXPECT_EQ(ini.readInteger(QStringLiteral("Client"), QStringLiteral("Left"), -1), 60);
        EXPECT_EQ(ini.readInteger(QStringLiteral("Client"), QStringLiteral("Top"), -1), 70);
        EXPECT_EQ(ini.readInteger(QStringLiteral("Client"), QStringLiteral("Width"), -1), 480);
        EXPECT_EQ(ini.readInteger(QStringLiteral("Client"), QStringLiteral("Height"), -1), 500);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, Restarts, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Maximised" : "Normal"; });

}  // namespace
