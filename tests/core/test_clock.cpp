/*
 * Checks that an injected clock function replaces the program's elapsed and wall-clock readings,
 * and that an empty function restores the real ones.
 */
#include "client/core/clock.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(Clock, InjectedClockReplacesAndRestoresTheProgramClock)
{
    lb::setClockForTesting([] { return 123456u; });
    EXPECT_EQ(lb::msSinceStart(), 123456u);
    lb::setClockForTesting({});
    EXPECT_LT(lb::msSinceStart(), 10u * 60u * 1000u);  // the program started minutes ago at most
}

TEST(Clock, InjectedWallClockReplacesAndRestoresTheSystemsTime)
{
    lb::setWallClockForTesting([] { return qint64(42); });
    EXPECT_EQ(lb::wallClockMs(), 42);
    lb::setWallClockForTesting({});
    // The restored reading must lie between two system readings taken just before and after it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 read = lb::wallClockMs();
    EXPECT_GE(read, before);
    EXPECT_LE(read, QDateTime::currentMSecsSinceEpoch());
}
