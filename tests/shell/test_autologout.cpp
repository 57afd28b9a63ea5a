// The automatic logout through the real main window: the idle count, the countdown on
// the status line, the logout through page code 2005, the resets by activity, and the
// delay dialog.
#include "client/shell/baseform.h"
#include "client/shell/pagecodes.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

#include <QEnterEvent>

namespace {

using lb::PageKind;
using lbtest::ShellFixture;

QString countdown(int seconds)
{
    return QStringLiteral("Log out in %1 seconds, press Esc to abort").arg(seconds);
}

class AutoLogout : public ShellFixture {
protected:
    // The queue page shown with the given delay; the timer is stopped so that the test
    // drives its ticks itself.
    void showQueue(int delay)
    {
        writeSettings("AutoLogoutDelay=" + QByteArray::number(delay) + "\r\n");
        create();
        data->OperatorPIN = QStringLiteral("4321");
        switchTo(lb::PageCode::DispenseList);
        ASSERT_TRUE(window->AutoLogout->isActive());
        window->AutoLogout->stop();
        window->statusHistory.clear();
    }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            window->AutoLogoutTimer();
    }

    void hoverHelpButton()
    {
        lb::TGradBtn* b = window->CurrentPage->bReturn;
        QEnterEvent enter(QPointF(3, 3), b->mapToGlobal(QPointF(3, 3)), b->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(b, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }
};

TEST_F(AutoLogout, CountsDownInTheLastTenSecondsAndLogsOutAtTickDPlusOne)
{
    showQueue(12);
    tick(1);  // 11 left: nothing yet
    EXPECT_TRUE(window->statusHistory.isEmpty());
    tick(11);  // 10 ... 0 left
    QStringList expected;
    for (int left = 10; left >= 0; --left)
        expected << countdown(left);
    EXPECT_EQ(window->statusHistory, expected);
    EXPECT_FALSE(window->DelayedFormShow->isActive());

    tick(1);  // tick D + 1
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_TRUE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->DelayedFormShow->Tag, lb::PageCode::Logout);
    ASSERT_TRUE(waitForPages(3));
    EXPECT_EQ(built.last(), PageKind::RequestPIN);
    EXPECT_EQ(data->OperatorPIN, QString());
    EXPECT_EQ(window->statusText(), QString());
    EXPECT_FALSE(window->AutoLogout->isActive());
}

TEST_F(AutoLogout, AShortDelayShowsTheCountdownFromTheFirstTick)
{
    showQueue(3);
    tick(1);
    EXPECT_EQ(window->statusText(), countdown(2));
}

TEST_F(AutoLogout, TheRealTimerLogsOutAfterTheDelay)
{
    writeSettings("AutoLogoutDelay=2\r\n");
    create();
    data->OperatorPIN = QStringLiteral("4321");
    // A second of the count, shortened; still longer than the switch's 100 ms, as the
    // real second is, so that no tick falls between the logout request and the switch.
    window->AutoLogout->setInterval(150);
    switchTo(lb::PageCode::DispenseList);
    window->statusHistory.clear();
    ASSERT_TRUE(waitForPages(3));
    EXPECT_EQ(built.last(), PageKind::RequestPIN);
    EXPECT_EQ(window->statusHistory.mid(0, 3), (QStringList{countdown(1), countdown(0), QString()}));
    EXPECT_EQ(data->OperatorPIN, QString());
    EXPECT_FALSE(window->AutoLogout->isActive());
}

// --- Fills of this client flowing ----------------------------------------------------------
// Logging out shows the PIN page, which hides the queue page's Stop: while a reel of this
// client may flow, the logout waits, and it comes at the first tick after the last one ends.

TEST_F(AutoLogout, AFlowingReelHoldsTheLogoutUntilItIsReleased)
{
    showQueue(3);
    data->ActiveReels = QStringList{QStringLiteral("3"), QStringLiteral("12")};
    tick(3);  // the countdown as ever
    EXPECT_EQ(window->statusHistory, (QStringList{countdown(2), countdown(1), countdown(0)}));
    window->statusHistory.clear();

    tick(1);  // due: waits, and says for which reels, once
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->statusHistory, QStringList{QStringLiteral("Log out when the fill on reel 3, 12 has ended")});
    tick(20);
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->statusHistory.size(), 1);
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
    EXPECT_EQ(built.last(), PageKind::DispenseList);

    data->ActiveReels = QStringList{QStringLiteral("12")};
    tick(1);
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    data->ActiveReels.clear();
    tick(1);  // the last reel has ended: the logout runs now
    EXPECT_TRUE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->DelayedFormShow->Tag, lb::PageCode::Logout);
    ASSERT_TRUE(waitForPages(3));
    EXPECT_EQ(built.last(), PageKind::RequestPIN);
    EXPECT_EQ(data->OperatorPIN, QString());
}

TEST_F(AutoLogout, ActivityWhileTheLogoutWaitsStartsTheCountAgain)
{
    showQueue(3);
    data->ActiveReels = QStringList{QStringLiteral("5")};
    tick(6);
    window->RegisterActivity();
    data->ActiveReels.clear();
    tick(3);  // a whole delay again, with its countdown
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->statusText(), countdown(0));
    tick(1);
    EXPECT_EQ(window->DelayedFormShow->Tag, lb::PageCode::Logout);
}

TEST_F(AutoLogout, TheRealTimerWaitsForTheReelAndThenLogsOut)
{
    writeSettings("AutoLogoutDelay=1\r\n");
    create();
    data->OperatorPIN = QStringLiteral("4321");
    data->ActiveReels = QStringList{QStringLiteral("3")};
    window->AutoLogout->setInterval(150);  // a shortened second, longer than the switch
    switchTo(lb::PageCode::DispenseList);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->AutoLogout->Tag == 2; }, waitMs));
    ASSERT_TRUE(lbtest::waitForTicks(window->AutoLogout, 4));  // past its delay, with the reel active
    EXPECT_EQ(built.last(), PageKind::DispenseList);
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
    EXPECT_TRUE(window->AutoLogout->isActive());

    data->ActiveReels.clear();
    ASSERT_TRUE(waitForPages(3));
    EXPECT_EQ(built.last(), PageKind::RequestPIN);
    EXPECT_EQ(data->OperatorPIN, QString());
}

// A logout requested just before a fill was started: the switch refuses it, names the
// reel, and the queue page keeps counting.
TEST_F(AutoLogout, ALogoutThatFindsAFlowingReelAtTheSwitchIsRefused)
{
    showQueue(30);
    window->AutoLogout->start();  // counting, as on the queue page
    window->ShowPage(lb::PageCode::Logout);
    data->ActiveReels = QStringList{QStringLiteral("3"), QStringLiteral("5")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->switchPending(); }, waitMs));
    EXPECT_EQ(built.size(), 2);
    EXPECT_EQ(built.last(), PageKind::DispenseList);
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
    EXPECT_EQ(window->statusText(), QStringLiteral("Cannot log out while a fill flows on reel 3, 5"));
    EXPECT_EQ(data->Messages.StatusMessages.last(), QStringLiteral("Cannot log out while a fill flows on reel 3, 5"));
    EXPECT_TRUE(window->AutoLogout->isActive());

    data->ActiveReels.clear();
    switchTo(lb::PageCode::Logout);
    EXPECT_EQ(built.last(), PageKind::RequestPIN);
    EXPECT_EQ(data->OperatorPIN, QString());
}

TEST_F(AutoLogout, HoveringANavigationButtonRestartsTheCountAndBlanksTheCountdown)
{
    showQueue(12);
    tick(5);
    ASSERT_EQ(window->statusText(), countdown(7));
    hoverHelpButton();
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), QString());
    tick(1);  // 11 left again
    EXPECT_EQ(window->statusText(), QString());
    tick(1);
    EXPECT_EQ(window->statusText(), countdown(10));
}

TEST_F(AutoLogout, ADelaySetToZeroWhileCountingStopsTheTimerInsteadOfLoggingOut)
{
    showQueue(12);
    window->AutoLogout->start();
    lb::AutoLogoutDelay = 0;
    tick(1);
    EXPECT_FALSE(window->AutoLogout->isActive());
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
}

TEST_F(AutoLogout, ARequestResetsTheCountButLeavesTheText)
{
    showQueue(12);
    tick(4);
    window->ShowPage(7);
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), countdown(8));
}

TEST_F(AutoLogout, NoLogoutWhileAnotherPageIsShown)
{
    writeSettings("AutoLogoutDelay=1\r\n");
    create();
    window->AutoLogout->setInterval(150);
    switchTo(lb::PageCode::DispenseList);
    switchTo(lb::PageCode::StatusLog);
    EXPECT_FALSE(window->AutoLogout->isActive());
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());
    EXPECT_EQ(built.last(), PageKind::StatusLog);
}

TEST_F(AutoLogout, HelpOnTheQueuePageLeavesTheTimerStopped)
{
    writeSettings("AutoLogoutDelay=30\r\n");
    writeFile(QStringLiteral("Help/index.htm"), "<html></html>");
    create();
    switchTo(lb::PageCode::DispenseList);
    auto* queue = window->CurrentPage;
    runAction(lb::PageCode::Help);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(window->CurrentPage, queue);
    EXPECT_FALSE(window->AutoLogout->isActive());
}

// --- The delay dialog ------------------------------------------------------------------------

struct DelayCase {
    std::optional<QString> answer;  // nothing: the operator cancels
    int expected;                   // the delay afterwards, from 30
    bool runningAfter;              // the timer was running before
};

class DelayDialog : public AutoLogout, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayDialog, StoresTheEnteredDelayAndRestoresTheTimer)
{
    const DelayCase c = GetParam();
    showQueue(30);
    window->AutoLogout->start();
    tick(25);
    ASSERT_EQ(window->statusText(), countdown(5));
    dialogs.inputAnswers << c.answer;

    window->EditAutoLogoutDelay();

    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].kind, QStringLiteral("input"));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Automatic Logout Delay"));
    EXPECT_EQ(dialogs.calls[0].prompt, QStringLiteral("Enter logout period (seconds)"));
    EXPECT_EQ(dialogs.calls[0].initial, QStringLiteral("30"));
    EXPECT_EQ(lb::AutoLogoutDelay, c.expected);
    EXPECT_EQ(window->AutoLogout->isActive(), c.runningAfter);
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DelayDialog,
    ::testing::Values(DelayCase{QStringLiteral("45"), 45, true}, DelayCase{QStringLiteral(" 60 "), 60, true},
                      DelayCase{std::nullopt, 30, true}, DelayCase{QStringLiteral("abc"), 30, true},
                      DelayCase{QStringLiteral("12.5"), 30, true}, DelayCase{QString(), 30, true},
                      // 0 or less: no automatic logout, stored as 0, the timer stays stopped
                      DelayCase{QStringLiteral("0"), 0, false}, DelayCase{QStringLiteral("-5"), 0, false}));

TEST_F(AutoLogout, TheDialogLeavesAStoppedTimerStopped)
{
    showQueue(30);
    dialogs.inputAnswers << QStringLiteral("20");
    window->EditAutoLogoutDelay();
    EXPECT_EQ(lb::AutoLogoutDelay, 20);
    EXPECT_FALSE(window->AutoLogout->isActive());
}

TEST_F(AutoLogout, ANewDelayIsSavedWithTheWindow)
{
    showQueue(30);
    dialogs.inputAnswers << QStringLiteral("90");
    window->EditAutoLogoutDelay();
    window.reset();
    EXPECT_EQ(settings().readInteger(QStringLiteral("Client"), QStringLiteral("AutoLogoutDelay"), -1), 90);
}

TEST(LogoutDelayText, ParsesIntegersOnlyAndTakesNothingBelowZero)
{
    EXPECT_EQ(lb::parseLogoutDelay(QStringLiteral("300")), 300);
    EXPECT_EQ(lb::parseLogoutDelay(QStringLiteral("-1")), 0);
    EXPECT_EQ(lb::parseLogoutDelay(QStringLiteral("0x10")), std::nullopt);
    EXPECT_EQ(lb::parseLogoutDelay(QStringLiteral("99999999999")), std::nullopt);
    EXPECT_EQ(lb::countdownText(QStringLiteral("%d s left, %d"), 4), QStringLiteral("4 s left, %d"));
    EXPECT_EQ(lb::countdownText(QStringLiteral("no number"), 4), QStringLiteral("no number"));
}

}  // namespace
