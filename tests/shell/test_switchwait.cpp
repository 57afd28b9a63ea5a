// A page switch meets an open dialog: a modal dialog runs a nested event loop, so the
// automatic logout and the lost connection's page fire while the handler that opened
// it still waits. The switch waits until the dialog has closed and the handler has
// returned, and then runs once; LoadPage is never re-entered. The dialogs here stay open
// in a real nested event loop (ScriptedDialogs::whileOpen).
#include "client/shell/baseform.h"
#include "client/shell/guard.h"
#include "client/shell/pagecodes.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

#include <QLabel>
#include <stdexcept>

namespace {

using lb::PageKind;
using lbtest::ScriptedDialogs;
using lbtest::ShellFixture;

constexpr int tickMs = 150;  // a shortened logout second, longer than the switch's 100 ms

class SwitchWait : public ShellFixture {
protected:
    int logoutTicks = 0;

    // The window on the queue page (a plain page here) with the logout timer running.
    void showQueue(int delay)
    {
        writeSettings("AutoLogoutDelay=" + QByteArray::number(delay) + "\r\n");
        create();
        data->OperatorPIN = QStringLiteral("4321");
        window->AutoLogout->setInterval(tickMs);
        QObject::connect(window->AutoLogout, &QTimer::timeout, [this] { ++logoutTicks; });
        window->show();
        switchTo(lb::PageCode::DispenseList);
        ASSERT_TRUE(window->AutoLogout->isActive());
    }

    // Inside an open dialog: lets the logout delay run out several times over, then lets a
    // switch that was requested fire.
    void idleThroughTheDelay()
    {
        const int until = logoutTicks + lb::AutoLogoutDelay + 3;
        EXPECT_TRUE(QTest::qWaitFor([&] { return logoutTicks >= until || !window->AutoLogout->isActive(); }, waitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->DelayedFormShow->isActive(); }, waitMs));
    }

    // Inside an open dialog: the server drops the connection; the page for that is asked for.
    void dropConnection()
    {
        data->ClientSessionClosed(0);
        EXPECT_TRUE(window->DelayedFormShow->isActive());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->DelayedFormShow->isActive(); }, waitMs));
    }

    // Waits until no switch is requested or held back any more.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !window->switchPending(); }, waitMs);
    }
};

// --- A dialog opened by a page's handler --------------------------------------------------

enum class Event { PageRequest, Logout };

struct DialogCase {
    const char* kind;  // the ScriptedDialogs call
    Event event;
};

void showDialog(lb::Dialogs& d, const QString& kind)
{
    if (kind == QLatin1String("open"))
        d.openFile({});
    else if (kind == QLatin1String("save"))
        d.saveFile({});
    else if (kind == QLatin1String("input"))
        d.inputText(QStringLiteral("Caption"), QStringLiteral("Prompt"), QString());
    else if (kind == QLatin1String("message"))
        d.message(QStringLiteral("Note"));
    else if (kind == QLatin1String("error"))
        throw std::runtime_error("Disk full");  // the error box of the handler's guard
    else
        d.question(QStringLiteral("Sure?"));
}

class DialogOnThePage : public SwitchWait, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogOnThePage, TheSwitchWaitsForTheDialogAndTheHandlerAndThenRunsOnce)
{
    const DialogCase c = GetParam();
    // The queue page's Log Out button opens the dialog and writes to the page after it.
    buildPage = [kind = QString::fromLatin1(c.kind)](PageKind k) -> lb::Tf_BaseClientForm* {
        auto* page = new lb::Tf_PlainPage(k);
        page->SetClickHandler(page->bHome, [page, kind] {
            try {
                showDialog(lb::dialogs(), kind);
            } catch (...) {
                page->lbNotice->setText(QStringLiteral("failed"));
                throw;
            }
            page->lbNotice->setText(QStringLiteral("answered"));
        });
        return page;
    };
    ASSERT_NO_FATAL_FAILURE(showQueue(1));
    lb::Tf_BaseClientForm* queue = window->CurrentPage;
    QPointer<lb::Tf_BaseClientForm> alive = queue;
    const qsizetype builtBefore = built.size();

    int opened = 0;
    dialogs.whileOpen = [&](const ScriptedDialogs::Call&) {
        ++opened;
        if (c.event == Event::PageRequest)
            dropConnection();
        else
            idleThroughTheDelay();
        // Nothing is switched while the dialog is open.
        EXPECT_EQ(built.size(), builtBefore);
        EXPECT_EQ(window->CurrentPage, queue);
        EXPECT_FALSE(alive.isNull());
    };
    QTest::mouseClick(queue->bHome, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(static_cast<lb::Tf_PlainPage*>(queue)->lbNotice->text(),
              QLatin1String(c.kind) == QLatin1String("error") ? QStringLiteral("failed") : QStringLiteral("answered"));

    // Then exactly one switch: to the connect page, or the logout a full delay later.
    const PageKind expected = c.event == Event::PageRequest ? PageKind::Wait4Server : PageKind::RequestPIN;
    ASSERT_TRUE(waitForPages(builtBefore + 1));
    ASSERT_TRUE(settled());
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());  // no second switch (another logout) left to come
    EXPECT_EQ(built.mid(builtBefore), QList<PageKind>{expected});
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(window->AutoLogout->isActive());
    if (c.event == Event::Logout) {
        EXPECT_EQ(data->OperatorPIN, QString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDialog, DialogOnThePage,
    ::testing::Values(DialogCase{"open", Event::PageRequest}, DialogCase{"open", Event::Logout},
                      DialogCase{"save", Event::PageRequest}, DialogCase{"save", Event::Logout},
                      DialogCase{"input", Event::PageRequest}, DialogCase{"input", Event::Logout},
                      DialogCase{"message", Event::PageRequest}, DialogCase{"message", Event::Logout},
                      DialogCase{"error", Event::PageRequest}, DialogCase{"error", Event::Logout},
                      DialogCase{"question", Event::PageRequest}, DialogCase{"question", Event::Logout}),
    [](const auto& info) {
        return std::string(info.param.kind) + (info.param.event == Event::PageRequest ? "_PageRequest" : "_Logout");
    });

TEST_F(SwitchWait, TheLastCodeRequestedWhileTheDialogIsOpenWins)
{
    create();
    dialogs.whileOpen = [&](const ScriptedDialogs::Call&) {
        window->ShowPage(lb::PageCode::StatusLog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->DelayedFormShow->isActive(); }, waitMs));
        window->ShowPage(lb::PageCode::DispenseEdit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->DelayedFormShow->isActive(); }, waitMs));
        window->ShowPage(lb::PageCode::TransactionLog);
        EXPECT_EQ(built.size(), 1);
    };
    window->dialogs().message(QStringLiteral("Note"));
    ASSERT_TRUE(waitForPages(2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::TransactionLog}));
}

// --- The help's "Locate help files" dialog, opened by the switch itself ----------------

class HelpDialogOnThePage : public SwitchWait, public ::testing::WithParamInterface<int> {};

TEST_P(HelpDialogOnThePage, ARequestInsideWaitsForTheDialog)
{
    create();
    window->show();
    if (GetParam() != lb::PageCode::Wait4Server)
        switchTo(GetParam());
    lb::Tf_BaseClientForm* page = window->CurrentPage;
    const qsizetype builtBefore = built.size();
    dialogs.whileOpen = [&](const ScriptedDialogs::Call& call) {
        EXPECT_EQ(call.file.title, QStringLiteral("Locate help files"));
        dropConnection();
        EXPECT_EQ(window->CurrentPage, page);
        EXPECT_EQ(built.size(), builtBefore);
    };
    QTest::mouseClick(page->bReturn, Qt::LeftButton);  // Help: no help file there
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.calls.isEmpty(); }, waitMs));
    ASSERT_TRUE(waitForPages(builtBefore + 1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(built.mid(builtBefore), QList<PageKind>{PageKind::Wait4Server});
    EXPECT_TRUE(opened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pages, HelpDialogOnThePage,
                         ::testing::Values(lb::PageCode::Wait4Server, lb::PageCode::RequestPIN,
                                           lb::PageCode::DispenseList, lb::PageCode::DispenseEdit,
                                           lb::PageCode::StatusLog, lb::PageCode::TransactionLog));

// --- The logout count and open dialogs ----------------------------------------------------

TEST_F(SwitchWait, TimeInADialogIsNoIdleTimeAndTheCountStartsAgainWhenItCloses)
{
    ASSERT_NO_FATAL_FAILURE(showQueue(3));
    window->AutoLogout->stop();  // the test drives the ticks
    window->AutoLogoutTimer();
    window->AutoLogoutTimer();
    ASSERT_EQ(window->AutoLogout->Tag, 2);
    dialogs.whileOpen = [&](const ScriptedDialogs::Call&) {
        for (int i = 0; i < 10; ++i)
            window->AutoLogoutTimer();
        EXPECT_EQ(window->AutoLogout->Tag, 0);
        EXPECT_FALSE(window->DelayedFormShow->isActive());
    };
    window->dialogs().message(QStringLiteral("Note"));
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
    window->AutoLogoutTimer();
    EXPECT_EQ(window->AutoLogout->Tag, 1);
}

// --- The delay dialog ---------------------------------------------------------------------

TEST_F(SwitchWait, TheDelayDialogLeavesTheTimerAloneWhenTheConnectionDroppedMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(showQueue(30));
    dialogs.inputAnswers << QStringLiteral("2");
    dialogs.whileOpen = [&](const ScriptedDialogs::Call&) { dropConnection(); };
    window->EditAutoLogoutDelay();
    EXPECT_EQ(lb::AutoLogoutDelay, 2);  // what the operator entered counts
    EXPECT_FALSE(window->AutoLogout->isActive());
    ASSERT_TRUE(waitForPages(3));
    ASSERT_TRUE(settled());
    EXPECT_EQ(built.last(), PageKind::Wait4Server);
    // No logout follows on the connect page: nothing is left to bring one.
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());
    EXPECT_EQ(built.size(), 3);
    EXPECT_FALSE(window->AutoLogout->isActive());
    EXPECT_EQ(data->OperatorPIN, QStringLiteral("4321"));
}

// --- LoadPage is not re-entered -------------------------------------------------------------

TEST_F(SwitchWait, ALoadPageAskedForDuringASwitchRunsAfterIt)
{
    create();
    QPointer<lb::Tf_BaseClientForm> first = window->CurrentPage;
    duringBuild = [&](PageKind kind) {
        if (kind == PageKind::StatusLog)
            window->LoadPage(PageKind::TransactionLog);
    };
    window->LoadPage(PageKind::StatusLog);
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::StatusLog, PageKind::TransactionLog}));
    EXPECT_TRUE(first.isNull());
    auto* shown = qobject_cast<lb::Tf_PlainPage*>(window->CurrentPage);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Kind, PageKind::TransactionLog);
    EXPECT_EQ(window->EmbeddedPanel->findChildren<lb::Tf_BaseClientForm*>().size(), 1);
}

TEST_F(SwitchWait, ARequestFiringInAnErrorBoxOfAPageCreationWaitsForTheSwitch)
{
    create();
    duringBuild = [&](PageKind kind) {
        if (kind == PageKind::StatusLog)
            lb::reportError(QStringLiteral("Cannot read the log"));
    };
    dialogs.whileOpen = [&](const ScriptedDialogs::Call&) { dropConnection(); };
    window->ShowPage(lb::PageCode::StatusLog);
    ASSERT_TRUE(waitForPages(3));
    ASSERT_TRUE(settled());
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());
    EXPECT_EQ(built, (QList<PageKind>{PageKind::Wait4Server, PageKind::StatusLog, PageKind::Wait4Server}));
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("Cannot read the log")});
    EXPECT_EQ(window->EmbeddedPanel->findChildren<lb::Tf_BaseClientForm*>().size(), 1);
}

}  // namespace
