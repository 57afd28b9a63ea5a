/*
 * Keeps the program's dialogs in one file-scope pointer and shows errors through their error box,
 * writing to the debug output instead when no dialogs are set.
 */
#include "client/shell/guard.h"

#include "client/core/dialogs.h"

#include <QDebug>
#include <stdexcept>

namespace lb {
namespace {
Dialogs* g_dialogs = nullptr;
}

void setProgramDialogs(Dialogs* dialogs) { g_dialogs = dialogs; }
Dialogs* programDialogs() { return g_dialogs; }

void reportError(const QString& text)
{
    if (!g_dialogs) {
        qWarning().noquote() << "Error:" << text;
        return;
    }
    try {
        g_dialogs->error(text);
    } catch (...) {
        qWarning().noquote() << "Error:" << text;
    }
}

bool runGuarded(const std::function<void()>& body)
{
    return runGuarded([](const QString& text) { reportError(text); }, body);
}

}  // namespace lb
