#include "client/shell/logoutrule.h"

#include "client/core/texts.h"

#include <algorithm>

namespace lb {

LogoutTick autoLogoutTick(int counter, int delay, bool dialogOpen, bool fillsFlow)
{
    LogoutTick tick;
    if (delay <= 0) {
        // No automatic logout (the delay was set to 0 while the queue page was shown).
        tick.counter = counter;
        tick.stopTimer = true;
        return tick;
    }
    if (dialogOpen)
        return tick;  // the operator is working in a dialog: that is no idle time
    // A logout held back by the fills keeps the count at its end: one past the delay.
    const bool wasDue = counter > delay;
    tick.counter = std::min(std::max(counter, 0), delay) + 1;
    const int remaining = delay - tick.counter;
    if (remaining < 0) {
        if (fillsFlow) {
            tick.announceWait = !wasDue;
            return tick;
        }
        tick.counter = 0;
        tick.logout = true;
    } else if (remaining <= 10) {
        tick.countdown = remaining;
    }
    return tick;
}

QString reelsText(const QString& pattern, const QStringList& reels)
{
    return placeFirst(pattern, QStringLiteral("%s"), reels.join(QStringLiteral(", ")));
}

}  // namespace lb
