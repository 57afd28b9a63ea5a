// The main window's page switching through the real window and timers: ShowPage and the
// delayed switch, every page code, LoadPage's order and its loading text, resizing.
#include "client/core/error.h"
#include "client/shell/baseform.h"
#include "client/shell/guard.h"
#include "client/shell/pagecodes.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

namespace {

using lb::PageKind;
using lbtest::ShellFixture;

using Navigation = ShellFixture;

// Creation builds exactly one page, the connect page, and embeds it in the panel straight away, so
// neither timer has been started. The interval checks fix the delayed switch at 100 ms and the
// logout tick at one second.
TEST_F(Navigation, TheConnectPageIsLoadedDirectlyAtCreation)
{
    create();
    ASSERT_EQ(built, QList<PageKind>{PageKind::Wait4Server});
    ASSERT_NE(window->CurrentPage, nullptr);
    EXPECT_EQ(window->CurrentPage->parentWidget(), window->EmbeddedPanel);
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_FALSE(window->AutoLogout->isActive());
    EXPECT_EQ(window->DelayedFormShow->interval(), 100);
    EXPECT_EQ(window->AutoLogout->interval(), 1000);
}

TEST_F(Navigation, ShowPageSwitchesOnlyAfterTheRequestingHandlerHasReturned)
{
    create();
    // ShowPage only schedules: it stores the code in the timer's Tag and starts the timer, so the
    // caller's handler can return before its own page is destroyed.
    window->ShowPage(lb::PageCode::StatusLog);
    EXPECT_EQ(built.size(), 1);  // nothing built inside ShowPage
    EXPECT_TRUE(window->DelayedFormShow->isActive());
    EXPECT_EQ(window->DelayedFormShow->Tag, lb::PageCode::StatusLog);
    // Two pages means the connect page from creation plus the one the timer built.
    ASSERT_TRUE(waitForPages(2));
    EXPECT_EQ(built.last(), PageKind::StatusLog);
}

TEST_F(Navigation, TwoRequestsWithin100msGiveOneSwitchOnTheFirstSchedule)
{
    create();
    // The clock starts just before the first ShowPage, so the time taken inside duringBuild is the
    // delay from the first request to the build.
    QElapsedTimer sinceFirst;
    qint64 atFirst = -1;
    duringBuild = [&](PageKind) { atFirst = sinceFirst.elapsed(); };
    sinceFirst.start();
    window->ShowPage(lb::PageCode::DispenseEdit);
    // Time passes with no event handled, so the switch cannot come in between, however
    // long this machine sleeps.
    QThread::msleep(50);
    window->ShowPage(lb::PageCode::StatusLog);
    // The pending request kept its schedule: at most 55 ms are left of the first call's
    // 100 (a coarse timer may run 5 % long), where a restarted timer would have 95 or more.
    EXPECT_LE(window->DelayedFormShow->remainingTime(), 70);
    // The queued events are drained after the build, so a second scheduled switch would still show
    // up in switchPending.
    ASSERT_TRUE(waitForPages(2));
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());  // no second switch left to come
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::StatusLog}));
    EXPECT_GE(atFirst, 90);  // not before its 100 ms (timers may fire a little early)
}

TEST_F(Navigation, BackToBackRequestsTakeTheLastCode)
{
    create();
    // The three calls are made with no event handled in between, so the timer is only rescheduled.
    // The last Tag wins, and exactly one page is built after the connect page.
    window->ShowPage(lb::PageCode::DispenseEdit);
    window->ShowPage(lb::PageCode::Exit);
    window->ShowPage(lb::PageCode::TransactionLog);
    ASSERT_TRUE(waitForPages(2));
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());
    EXPECT_EQ(built.size(), 2);
    EXPECT_EQ(built.last(), PageKind::TransactionLog);
}

// --- The page-code table -------------------------------------------------------------------

struct CodeCase {
    // The page code handed to the window, including values with no action.
    int code;
    std::optional<PageKind> page;  // the page built, or none
    // Whether OperatorPIN is empty afterwards instead of the seeded value.
    bool clearsPIN;
    // Whether the status text is empty afterwards instead of "before".
    bool clearsStatus;
    bool timerRunsAfter;  // with a logout delay of 30
};

// Combines the shell fixture with one table row per test instance.
class PageCodes : public ShellFixture, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(PageCodes, EachCodeDoesWhatTheTableSays)
{
    const CodeCase c = GetParam();
    // A delay of 30 lets a code that starts the logout timer be seen. Without a delay, code 5
    // leaves the timer off (see the test below the table).
    writeSettings("AutoLogoutDelay=30\r\n");
    create();
    // The window is shown so that the visibility check can see the Exit code hide it.
    window->show();
    // The PIN, the status text and the running timer are all set first, so that each clearing or
    // stopping shows up against a known value.
    data->OperatorPIN = QStringLiteral("1234");
    window->setStatusText(QStringLiteral("before"));
    window->AutoLogout->start();
    // A QPointer becomes null when its page is deleted, which tells whether the old page was
    // destroyed.
    QPointer<lb::Tf_BaseClientForm> first = window->CurrentPage;

    if (c.page)
        switchTo(c.code);
    else
        runAction(c.code);

    if (c.page) {
        EXPECT_EQ(built.last(), *c.page);
        EXPECT_TRUE(first.isNull());  // pages are never reused
        EXPECT_NE(window->CurrentPage, nullptr);
    } else {
        // Without a page, built still holds only the connect page from creation, and the current
        // page is the same object as before.
        EXPECT_EQ(built.size(), 1);
        EXPECT_EQ(window->CurrentPage, first.data());
    }
    EXPECT_EQ(data->OperatorPIN, c.clearsPIN ? QString() : QStringLiteral("1234"));
    EXPECT_EQ(window->statusText(), c.clearsStatus ? QString() : QStringLiteral("before"));
    // Every row except code 5 expects the timer, which was running before, to be stopped. So this
    // line checks both starting and stopping.
    EXPECT_EQ(window->AutoLogout->isActive(), c.timerRunsAfter);
    // Only the Exit code hides the window; every other row leaves it visible.
    EXPECT_EQ(window->isVisible(), c.code != lb::PageCode::Exit);
}

// For example, row 2005 builds RequestPIN and clears both the PIN and the status line, while 2003
// builds the same page but keeps the PIN. The all-false rows with no page only stop the timer.
INSTANTIATE_TEST_SUITE_P(
    Table, PageCodes,
    ::testing::Values(CodeCase{0, std::nullopt, false, false, false},
                      CodeCase{3, PageKind::TransactionLog, false, false, false},
                      CodeCase{4, PageKind::StatusLog, false, false, false},
                      CodeCase{5, PageKind::DispenseList, false, false, true},
                      CodeCase{2000, PageKind::Wait4Server, false, false, false},
                      CodeCase{2003, PageKind::RequestPIN, false, true, false},
                      CodeCase{2004, PageKind::DispenseEdit, false, false, false},
                      CodeCase{2005, PageKind::RequestPIN, true, true, false},
                      // codes without an action only stop the timers
                      CodeCase{2, std::nullopt, false, false, false}, CodeCase{6, std::nullopt, false, false, false},
                      CodeCase{7, std::nullopt, false, false, false},
                      CodeCase{2001, std::nullopt, false, false, false},
                      CodeCase{2002, std::nullopt, false, false, false},
                      CodeCase{-1, std::nullopt, false, false, false}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
        // gtest names allow only letters, digits and underscores, so a minus sign becomes a word:
        // -1 gives "CodeMinus1" and 2005 gives "Code2005".
        return "Code" + std::string(info.param.code < 0 ? "Minus" : "") + std::to_string(std::abs(info.param.code));
    });

TEST_F(Navigation, TheDispenseQueueStartsNoTimerWithoutADelay)
{
    create();
    // This is the same code that starts the timer in the table, but no logout delay is written
    // here.
    switchTo(lb::PageCode::DispenseList);
    EXPECT_FALSE(window->AutoLogout->isActive());
}

TEST_F(Navigation, RequestingTheShownPageBuildsAFreshOne)
{
    create();
    switchTo(lb::PageCode::StatusLog);
    QPointer<lb::Tf_BaseClientForm> old = window->CurrentPage;
    switchTo(lb::PageCode::StatusLog);
    EXPECT_TRUE(old.isNull());
    // Three builds are expected: the connect page and two separate StatusLog pages. The old
    // pointer being null shows that the first StatusLog page was deleted rather than reused.
    EXPECT_EQ(built.size(), 3);
}

TEST_F(Navigation, ExitButtonOfThePageClosesTheWindow)
{
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    auto* page = window->CurrentPage;
    // The click lands 5 pixels inside the button's top-left corner.
    QTest::mouseClick(page->bHome, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(window->isVisible());  // not inside the click
    // The window hides later, through the event loop, and this waits at most waitMs for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, waitMs));
}

// --- LoadPage --------------------------------------------------------------------------------

TEST_F(Navigation, LoadPageShowsTheLoadingTextAndWaitCursorAndRestoresTheStatus)
{
    create();
    window->setStatusText(QStringLiteral("Connected to 127.0.0.1"));
    QString statusDuring;
    std::optional<Qt::CursorShape> cursorDuring;
    bool previousAlive = false;
    // Tracked so the build callback can see whether the outgoing page still exists while the new
    // one is built.
    QPointer<lb::Tf_BaseClientForm> previous = window->CurrentPage;
    duringBuild = [&](PageKind) {
        statusDuring = window->statusText();
        if (QGuiApplication::overrideCursor())
            cursorDuring = QGuiApplication::overrideCursor()->shape();
        previousAlive = !previous.isNull();
        // This writes over the loading text in mid-build. The final check shows that the text
        // saved before the switch is restored, not whatever was written meanwhile.
        window->setStatusText(QStringLiteral("written while the page is built"));
    };
    switchTo(lb::PageCode::StatusLog);
    EXPECT_EQ(statusDuring, QStringLiteral("*** LOADING *** - Please wait ..."));
    EXPECT_EQ(cursorDuring, Qt::WaitCursor);
    EXPECT_TRUE(previousAlive);  // the new page is built before the old one goes
    EXPECT_TRUE(previous.isNull());
    EXPECT_EQ(window->statusText(), QStringLiteral("Connected to 127.0.0.1"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Navigation, APageThatCannotBeBuiltLeavesThePreviousOneAndReportsTheError)
{
    create();
    window->setStatusText(QStringLiteral("kept"));
    QPointer<lb::Tf_BaseClientForm> previous = window->CurrentPage;
    // The build throws lb::Error. Its message goes to the error dialog, the previous page stays
    // current and alive, and the status text and cursor are put back just as after a success.
    duringBuild = [](PageKind) { throw lb::Error(QStringLiteral("Out of resources")); };
    switchTo(lb::PageCode::StatusLog);
    EXPECT_FALSE(previous.isNull());
    EXPECT_EQ(window->CurrentPage, previous.data());
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("Out of resources")});
    EXPECT_EQ(window->statusText(), QStringLiteral("kept"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// An error of the kind a page's own set-up raises.
class PageSetUpError : public lb::Error {
public:
    using lb::Error::Error;
};

// A page that fails in its own creation handler and, when asked, each time it is shown.
// Its set-up runs step by step guarded, as every page's does.
class FailingPage : public lb::Tf_BaseClientForm {
public:
    // Records which guarded steps ran, so a test can see that a throwing step does not stop the
    // steps after it.
    QStringList stepsDone;
    // When set, FormShow throws, to test an error raised while the switch first shows the page.
    bool failOnShow = false;

    // Three guarded steps run in turn; the middle one always throws. A stepsDone of "before",
    // "after" shows that runGuarded reported the error and let construction go on.
    explicit FailingPage(bool failWhenShown) : failOnShow(failWhenShown)
    {
        lb::runGuarded([this] {
            b4->show();
            stepsDone << QStringLiteral("before");
        });
        // This message is the one the creation-handler tests expect in the error dialog.
        lb::runGuarded([] { throw PageSetUpError(QStringLiteral("Cannot read the page's pictures")); });
        lb::runGuarded([this] { stepsDone << QStringLiteral("after"); });
    }

    void FormShow() override
    {
        if (failOnShow)
            throw PageSetUpError(QStringLiteral("Cannot show the page"));
    }
};

TEST_F(Navigation, AnErrorInAPagesCreationHandlerIsShownAndThePageStillBecomesCurrent)
{
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    QPointer<lb::Tf_BaseClientForm> previous = window->CurrentPage;
    QPointer<FailingPage> failing;
    // buildPage replaces the normal page construction. The QPointer follows the FailingPage so the
    // test can check it was neither deleted nor passed over.
    buildPage = [&](PageKind) -> lb::Tf_BaseClientForm* {
        failing = new FailingPage(false);
        return failing;
    };
    switchTo(lb::PageCode::StatusLog);

    // Exactly one error is expected, from the constructor, because failOnShow is false here.
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("Cannot read the page's pictures")});
    ASSERT_FALSE(failing.isNull());
    EXPECT_EQ(window->CurrentPage, failing.data());
    // The previous page is deleted, so an error inside creation does not stop the switch.
    EXPECT_TRUE(previous.isNull());
    EXPECT_EQ(failing->stepsDone, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(failing->parentWidget(), window->EmbeddedPanel);
    EXPECT_TRUE(failing->isVisible());
    EXPECT_TRUE(failing->b4->isVisible());
    EXPECT_EQ(failing->NavButtons.size(), 11);  // the base page's creation ran before it
}

// The page is shown by the switch that builds it: an error there leaves it built and current.
TEST_F(Navigation, AnErrorWhileTheNewPageIsFirstShownIsShownAndThePageStillBecomesCurrent)
{
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    QPointer<FailingPage> failing;
    buildPage = [&](PageKind) -> lb::Tf_BaseClientForm* {
        failing = new FailingPage(true);
        return failing;
    };
    switchTo(lb::PageCode::StatusLog);

    // The errors come in order: the constructor's first, then FormShow's while the switch shows
    // the page.
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")),
              (QStringList{QStringLiteral("Cannot read the page's pictures"), QStringLiteral("Cannot show the page")}));
    ASSERT_FALSE(failing.isNull());
    EXPECT_EQ(window->CurrentPage, failing.data());
    EXPECT_TRUE(failing->isVisible());
    // The wait cursor is removed even though showing the page threw.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- Window ------------------------------------------------------------------------------------

TEST_F(Navigation, ResizingRestartsThePagesForceResizeWhichLaysTheBarOutAgain)
{
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    auto* page = window->CurrentPage;
    // This waits until any ForceResize run from the first showing is over, so that the active
    // state checked after the resize comes from the resize.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->ForceResize->isActive(); }, waitMs));
    window->resize(600, 500);
    EXPECT_TRUE(page->ForceResize->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->ForceResize->isActive(); }, waitMs));
    EXPECT_EQ(page->width(), 600);
    // geometry().right() is x + width - 1, so adding 1 gives the button's right edge. That edge
    // must line up with the navigation panel's width.
    EXPECT_EQ(page->bHome->geometry().right() + 1, page->NavigationPanel->width());
}

TEST_F(Navigation, TheWindowCannotBeMadeSmallerThanItsDesignSize)
{
    create();
    EXPECT_EQ(window->minimumSize(), QSize(446, 464));
    // Qt clamps a resize below minimumSize, so the window stays at its minimum.
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(446, 464));
}

TEST_F(Navigation, StatusLineClickResetsTheIdleCountButKeepsTheText)
{
    create();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    window->setStatusText(QStringLiteral("Log out in 3 seconds, press Esc to abort"));
    // A nonzero Tag stands for an idle count that the click must reset to 0.
    window->AutoLogout->Tag = 17;
    QTest::mouseClick(window->StatusLabel, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), QStringLiteral("Log out in 3 seconds, press Esc to abort"));
}

TEST_F(Navigation, StatusLineHasItsDesignLook)
{
    create();
    EXPECT_EQ(window->StatusLabel->height(), 21);
    EXPECT_EQ(window->StatusLabel->font().pixelSize(), 16);
    EXPECT_TRUE(window->StatusLabel->font().bold());
    EXPECT_TRUE(window->StatusLabel->alignment() & Qt::AlignLeft);
    // A server text that looks like markup is shown as it came.
    EXPECT_EQ(window->StatusLabel->textFormat(), Qt::PlainText);
}

TEST_F(Navigation, TheShortcutsReachTheMainWindowAndDoNothingWithoutOne)
{
    lb::ShowPage(4);  // no main window: nothing happens
    lb::RegisterActivity();
    create();
    window->AutoLogout->Tag = 5;
    window->setStatusText(QStringLiteral("x"));
    // With a window present, RegisterActivity both resets the idle Tag and clears the status text.
    lb::RegisterActivity();
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), QString());
    // The free function only forwards: the code appears in the window's DelayedFormShow Tag, as
    // with window->ShowPage.
    lb::ShowPage(4);
    EXPECT_EQ(window->DelayedFormShow->Tag, 4);
    // f_Main points to the window while it exists and becomes null once the window is destroyed.
    EXPECT_EQ(lb::f_Main, window.get());
    window.reset();
    EXPECT_EQ(lb::f_Main, nullptr);
}

// --- Pure page-code table ------------------------------------------------------------------

TEST(PageActions, LogoutIsTheLoginPageWithThePINCleared)
{
    // pageActionForCode is checked on its own, with no window; the logout and login codes differ
    // only in clearing the PIN.
    const lb::PageAction logout = lb::pageActionForCode(2005);
    const lb::PageAction login = lb::pageActionForCode(2003);
    EXPECT_EQ(logout.kind, lb::PageAction::Load);
    EXPECT_EQ(logout.page, PageKind::RequestPIN);
    EXPECT_TRUE(logout.clearOperatorPIN);
    EXPECT_TRUE(logout.clearStatusLine);
    EXPECT_FALSE(login.clearOperatorPIN);
    EXPECT_TRUE(login.clearStatusLine);
    // Code 0 closes, code 1 asks for help, and code 5 is the code that starts the logout timer.
    // pageKindName gives the page's class name.
    EXPECT_EQ(lb::pageActionForCode(0).kind, lb::PageAction::Close);
    EXPECT_EQ(lb::pageActionForCode(1).kind, lb::PageAction::Help);
    EXPECT_TRUE(lb::pageActionForCode(5).startAutoLogout);
    EXPECT_EQ(lb::pageKindName(PageKind::DispenseEdit), QStringLiteral("Tf_DispenseEdit"));
}

}  // namespace
