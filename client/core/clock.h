#pragma once

#include <QtGlobal>
#include <functional>

namespace lb {

// Milliseconds since the program started, as a 32-bit counter (StartTime, FinishTime,
// the PIN page's flash deadline). Tests replace the source with their own clock.
quint32 msSinceStart();
void setClockForTesting(std::function<quint32()> clock);  // empty function restores the real clock

}  // namespace lb
