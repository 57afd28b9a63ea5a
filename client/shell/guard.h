#pragma once

// Error reporting at the handler boundary.
//
// An error that escapes an event handler is shown in the program's error box and the
// program goes on. Every handler that Qt calls (signal, timer, event override) runs its
// body through runGuarded, or is connected through guarded(), so that no exception ever
// unwinds through Qt's own signal or event delivery. Errors in creation and destruction
// steps are reported the same way and the creation or destruction goes on.

#include "client/core/guarded.h"

#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace lb {

class Dialogs;

// The dialogs of the program (the Qt ones in the program, scripted ones in tests). Set by
// the program entry and by the main window; may be null before either exists.
void setProgramDialogs(Dialogs* dialogs);
Dialogs* programDialogs();

// Shows the text in the error box (or on the debug output when no dialogs are set).
void reportError(const QString& text);

// Runs body by the core's rule (guarded.h), the error box reporting. Returns false when
// it threw.
bool runGuarded(const std::function<void()>& body);

// Wraps a handler for connecting to a signal: the returned callable takes the signal's
// arguments and runs the handler through runGuarded.
template <class F>
auto guarded(F handler)
{
    // The return type makes the callable refuse arguments the handler does not take, so
    // that Qt passes a signal only the arguments the handler wants.
    return [handler = std::move(handler)](auto&&... args) mutable
           -> decltype(void(std::declval<F&>()(std::forward<decltype(args)>(args)...))) {
        runGuarded([&] { handler(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace lb
