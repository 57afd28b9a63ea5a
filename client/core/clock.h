#pragma once

#include <QtGlobal>
#include <functional>

namespace lb {

// Milliseconds since the program started, as a 32-bit counter (StartTime, FinishTime,
// the PIN page's flash deadline). Tests replace the source with their own clock.
quint32 msSinceStart();
void setClockForTesting(std::function<quint32()> clock);  // empty function restores the real clock

// The wall clock, milliseconds since 1970 (UTC): what outlives the program, such as the
// end of a wait for the next PIN. Tests replace it too.
qint64 wallClockMs();
void setWallClockForTesting(std::function<qint64()> clock);  // empty function restores it

}  // namespace lb
