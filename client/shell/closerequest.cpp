/*
 * Detects a window manager's request to close a given window from native events before Qt handles
 * them. On X11 the two atoms are interned once through the application's xcb connection. Each xcb
 * event is then matched against them and the window id. On Windows a WM_CLOSE for the same window
 * id counts. When a request is seen, the filter calls onRequest and still lets Qt handle the
 * event.
 */
#include "client/shell/closerequest.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#ifdef LB_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lb {

namespace {

// The layout of an X11 client message event (32 bytes), as the X protocol fixes it.
struct ClientMessage {
    quint8 responseType;
    quint8 format;
    quint16 sequence;
    quint32 window;
    quint32 type;
    quint32 data32[5];
};
// The event is copied with sizeof(ClientMessage), so the struct must span exactly the protocol's
// 32 bytes.
static_assert(sizeof(ClientMessage) == 32);
constexpr quint8 ClientMessageType = 33;
constexpr quint8 SentEventFlag = 0x80;

#ifdef LB_HAVE_XCB
quint32 internAtom(xcb_connection_t* connection, const char* name)
{
    // The second argument is only_if_exists: a missing atom is not created, and the reply then
    // carries atom 0.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // A failed request gives 0, and isXcbCloseRequest rejects any atom of 0.
    if (!reply)
        return 0;
    const quint32 atom = reply->atom;
    // The reply is allocated by xcb and must be released with free.
    std::free(reply);
    return atom;
}
#endif

}  // namespace

XcbCloseAtoms xcbCloseAtoms()
{
    XcbCloseAtoms atoms;
#ifdef LB_HAVE_XCB
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        atoms.protocols = internAtom(connection, "WM_PROTOCOLS");
        atoms.deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    }
#endif
    return atoms;
}

bool isXcbCloseRequest(const void* event, quint32 window, const XcbCloseAtoms& atoms)
{
    if (!event || window == 0 || atoms.protocols == 0 || atoms.deleteWindow == 0)
        return false;
    ClientMessage m;
    // The message is copied rather than cast, so the fields are read without relying on the event
    // pointer's alignment.
    std::memcpy(&m, event, sizeof m);
    // The sent-event flag is masked off, so a client message sent by another client matches the
    // same way as one from the server.
    return (m.responseType & ~SentEventFlag) == ClientMessageType && m.format == 32 && m.window == window &&
           m.type == atoms.protocols && m.data32[0] == atoms.deleteWindow;
}

CloseRequestFilter::CloseRequestFilter(std::function<quintptr()> windowId, XcbCloseAtoms atoms,
                                       std::function<void()> onRequest)
    : windowId_(std::move(windowId)), atoms_(atoms), onRequest_(std::move(onRequest))
{
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    bool request = false;
    if (eventType == "xcb_generic_event_t")
        request = isXcbCloseRequest(message, quint32(windowId_()), atoms_);
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        request = msg && msg->message == WM_CLOSE && reinterpret_cast<quintptr>(msg->hwnd) == windowId_();
    }
#endif
    if (request && onRequest_)
        onRequest_();
    // The event is never consumed, so Qt's own close handling still runs for a window no dialog
    // blocks.
    return false;  // Qt handles it as ever
}

}  // namespace lb
