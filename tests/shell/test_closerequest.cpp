// The window manager's close request for the main window. Qt drops such a request while a
// modal dialog blocks the window, before any event reaches the program: the client used to
// ignore a click on its close box whenever one of its dialogs was open (an error box that
// a report brought up, a question, a file dialog), and a second request was needed once the
// dialog had gone. The main window now hears the platform's request itself and closes when
// its last dialog has closed; with no dialog open, Qt closes it as ever.
#include "client/shell/closerequest.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/deadline.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QWindow>

#include <xcb/xcb.h>

// Qt's entry for a platform's close request: what its platform plugins (xcb, offscreen)
// call when the window manager asks a window to close. It is not in Qt's public headers.
class QWindowSystemInterface {
public:
    struct SynchronousDelivery {};
    template <typename Delivery>
    static bool handleCloseEvent(QWindow* window);
};

namespace {

using lbtest::ShellFixture;

constexpr lb::XcbCloseAtoms Atoms{301, 302};
constexpr quint32 TakeFocus = 303;

xcb_client_message_event_t clientMessage(quint32 window, quint8 type = XCB_CLIENT_MESSAGE | 0x80, quint8 format = 32,
                                         quint32 messageType = Atoms.protocols, quint32 first = Atoms.deleteWindow)
{
    xcb_client_message_event_t m{};
    m.response_type = type;
    m.format = format;
    m.window = window;
    m.type = messageType;
    m.data.data32[0] = first;
    return m;
}

TEST(CloseRequestFilter, KnowsTheWindowManagersCloseRequestForItsWindowOnly)
{
    static_assert(sizeof(xcb_client_message_event_t) == 32);
    const struct {
        const char* name;
        xcb_client_message_event_t event;
        lb::XcbCloseAtoms atoms;
        bool request;
    } cases[] = {
        {"sent by the window manager", clientMessage(77), Atoms, true},
        {"without the sent flag", clientMessage(77, XCB_CLIENT_MESSAGE), Atoms, true},
        {"another window", clientMessage(78), Atoms, false},
        {"another protocol", clientMessage(77, XCB_CLIENT_MESSAGE | 0x80, 32, Atoms.protocols, TakeFocus), Atoms, false},
        {"another message type", clientMessage(77, XCB_CLIENT_MESSAGE | 0x80, 32, TakeFocus), Atoms, false},
        {"eight-bit data", clientMessage(77, XCB_CLIENT_MESSAGE | 0x80, 8), Atoms, false},
        {"a key press", clientMessage(77, XCB_KEY_PRESS), Atoms, false},
        {"no display's atoms", clientMessage(77), lb::XcbCloseAtoms{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lb::isXcbCloseRequest(&c.event, 77, c.atoms), c.request);
        int heard = 0;
        lb::CloseRequestFilter filter([] { return quintptr(77); }, c.atoms, [&] { ++heard; });
        xcb_client_message_event_t copy = c.event;
        qintptr result = 0;
        EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", &copy, &result)) << "Qt still handles it";
        EXPECT_FALSE(filter.nativeEventFilter("windows_generic_MSG_not", &copy, &result));
        EXPECT_EQ(heard, c.request ? 1 : 0);
    }
    const xcb_client_message_event_t m = clientMessage(0);
    EXPECT_FALSE(lb::isXcbCloseRequest(&m, 0, Atoms)) << "a window not created yet";
    EXPECT_FALSE(lb::isXcbCloseRequest(nullptr, 77, Atoms));
}

class WindowManagerClose : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        closeAtoms = Atoms;
        create();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    }

    // As the platform delivers it: the native event through the application's filters,
    // then Qt's own handling of the request.
    void windowManagerAsksToClose()
    {
        xcb_client_message_event_t m = clientMessage(quint32(window->internalWinId()));
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &m, &result);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window->windowHandle());
    }
};

TEST_F(WindowManagerClose, WithoutADialogTheWindowClosesAtOnce)
{
    windowManagerAsksToClose();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowManagerClose, ARequestWhileADialogIsOpenIsCarriedOutWhenTheDialogHasClosed)
{
    int asked = 0;
    dialogs.whileOpen = [&](const lbtest::ScriptedDialogs::Call&) {
        // The dialog's real modal window, as the program's dialogs show it.
        QDialog box(window.get());
        box.setModal(true);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, lbtest::ConditionDeadlineMs));
        windowManagerAsksToClose();
        ++asked;
        EXPECT_TRUE(window->isVisible()) << "Qt drops a close request for a blocked window";
        box.hide();
    };
    window->dialogs().error(QStringLiteral("Reel 3 is not in the outlet map"));
    dialogs.whileOpen = {};
    ASSERT_EQ(asked, 1);
    // The handler that opened the dialog returns first; then the window closes, once.
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, waitMs));
    EXPECT_FALSE(window->switchPending());

    // Shown again, a later dialog without a request leaves it open.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), lbtest::ConditionDeadlineMs));
    window->dialogs().message(QStringLiteral("Saved"));
    lbtest::runQueuedEvents();
    EXPECT_FALSE(window->switchPending());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
