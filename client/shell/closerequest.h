#pragma once

// The window manager's request to close the main window, heard before Qt handles it.
//
// Qt drops a close request for a window that a modal dialog blocks, before any event
// reaches the program: a click on the main window's close box while an error box, a
// question or a file dialog of the client is open did nothing, and the operator had to
// ask again once the dialog had gone. This filter sees the platform's request as it
// arrives and tells the main window, which carries it out when its last dialog closes.
// It never takes the request away from Qt: a window that no dialog blocks closes as ever.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <functional>

namespace lb {

// The X11 atoms of a close request: a client message of type WM_PROTOCOLS whose first
// word is WM_DELETE_WINDOW. 0: not known (no X11 display).
struct XcbCloseAtoms {
    quint32 protocols = 0;
    quint32 deleteWindow = 0;
};

// The atoms of the X11 display the application runs on; zeros on any other platform.
XcbCloseAtoms xcbCloseAtoms();

// Whether an xcb event is the window manager asking `window` to close (a sent event
// carries the flag 0x80 on its type; it counts the same).
bool isXcbCloseRequest(const void* event, quint32 window, const XcbCloseAtoms& atoms);

class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    // `windowId` gives the window's native id when asked (0: not created yet).
    CloseRequestFilter(std::function<quintptr()> windowId, XcbCloseAtoms atoms, std::function<void()> onRequest);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<quintptr()> windowId_;
    XcbCloseAtoms atoms_;
    std::function<void()> onRequest_;
};

}  // namespace lb
