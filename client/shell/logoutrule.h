#pragma once

// The automatic logout's rule for one tick of its timer, kept apart from the window so
// that it can be checked over every sequence of events.
//
// Invariants:
//   - No tick logs out while a fill of this client is requested, running or unknown: its
//     Stop is on the queue page, and the PIN page would hide it.
//   - Otherwise the logout comes at the first tick at which more than `delay` ticks have
//     been counted since the last reset (activity, a request, a dialog), as without
//     fills; a logout that had to wait comes at the first tick after the last fill ended.
//   - The counter never passes delay + 1, however long the fills run.

#include <QString>
#include <QStringList>
#include <optional>

namespace lb {

struct LogoutTick {
    int counter = 0;                // the timer's count after the tick
    bool stopTimer = false;         // no automatic logout (delay 0 or less)
    bool logout = false;            // request the logout now
    std::optional<int> countdown;   // show the countdown with these seconds left
    bool announceWait = false;      // the logout is due but waits for the fills: say so once
};

// One tick: `counter` idle seconds so far, `delay` the logout delay, `dialogOpen` a dialog
// of the program is open, `fillsFlow` a fill of this client is requested, running or
// unknown.
LogoutTick autoLogoutTick(int counter, int delay, bool dialogOpen, bool fillsFlow);

// A text of the logout waiting for reels with the reels in place of its first "%s" (a
// language library's text is plain text, never a format): "3, 5".
QString reelsText(const QString& pattern, const QStringList& reels);

}  // namespace lb
