#pragma once

// How long a test waits for something that should happen: a helper program coming up, a
// socket, a window, a page, a timer's tick. Every wait ends as soon as its condition holds,
// so the bound costs time only when a test fails; it is sized for a machine four times
// slower than a quiet one and busy with other work besides (a sanitized build beside
// CPU-bound load), with room to spare, and stays below a test case's CTest limit.

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace lbtest {

inline constexpr int ConditionDeadlineMs = 60000;

// Waits, handling events, until `timer` has fired `ticks` more times: "a second reaction
// would come by the next ticks" becomes a count of ticks, whatever the machine's pace.
// False when the timer stops (or the deadline passes) first.
inline bool waitForTicks(QTimer* timer, int ticks)
{
    QSignalSpy fired(timer, &QTimer::timeout);
    return QTest::qWaitFor([&] { return fired.count() >= ticks || !timer->isActive(); }, ConditionDeadlineMs) &&
           fired.count() >= ticks;
}

// Runs the events already queued (posted calls, deferred deletes), without waiting for
// the clock. A test that checks that nothing more happens runs these, then checks that no
// timer is left that could make it happen: the same verdict on a quiet or a busy machine.
inline void runQueuedEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace lbtest
