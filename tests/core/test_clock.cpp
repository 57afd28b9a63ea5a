#include "client/core/clock.h"

#include <gtest/gtest.h>

TEST(Clock, InjectedClockReplacesAndRestoresTheProgramClock)
{
    lb::setClockForTesting([] { return 123456u; });
    EXPECT_EQ(lb::msSinceStart(), 123456u);
    lb::setClockForTesting({});
    EXPECT_LT(lb::msSinceStart(), 10u * 60u * 1000u);  // the program started minutes ago at most
}
