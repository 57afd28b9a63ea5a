/*
 * Gives the program a millisecond count since its start and a wall clock in milliseconds since the
 * epoch, each of which a test can replace with its own function.
 */
#include "client/core/clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace lb {
namespace {

QElapsedTimer& programTimer()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

std::function<quint32()>& clockOverride()
{
    static std::function<quint32()> clock;
    return clock;
}

std::function<qint64()>& wallClockOverride()
{
    static std::function<qint64()> clock;
    return clock;
}

// Started during static initialisation so that the count begins with the program.
[[maybe_unused]] const bool timerStarted = (programTimer(), true);

}  // namespace

quint32 msSinceStart()
{
    if (clockOverride())
        return clockOverride()();
    // The 32-bit count wraps to 0 after 2^32 ms, about 49.7 days of running.
    return static_cast<quint32>(programTimer().elapsed());
}

void setClockForTesting(std::function<quint32()> clock)
{
    clockOverride() = std::move(clock);
}

qint64 wallClockMs()
{
    if (wallClockOverride())
        return wallClockOverride()();
    return QDateTime::currentMSecsSinceEpoch();
}

void setWallClockForTesting(std::function<qint64()> clock)
{
    wallClockOverride() = std::move(clock);
}

}  // namespace lb
