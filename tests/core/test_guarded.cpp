// The one rule of a guarded run: whatever the body throws stops there and is reported with
// its operator's text; a run that throws nothing reports nothing.
#include "client/core/error.h"
#include "client/core/guarded.h"
#include "tests/dispensing/printqstring.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(RunGuarded, AnythingThrownIsReportedAndStopsThere)
{
    QStringList reported;
    const auto report = [&](const QString& text) { reported << text; };
    EXPECT_FALSE(lb::runGuarded(report, [] { throw lb::Error(QStringLiteral("Socket closed")); }));
    EXPECT_FALSE(lb::runGuarded(report, [] { throw std::runtime_error("bad conversion"); }));
    EXPECT_FALSE(lb::runGuarded(report, [] { throw 42; }));  // no text of its own: the empty text
    EXPECT_EQ(reported, (QStringList{"Socket closed", "bad conversion", ""}));
}

TEST(RunGuarded, ARunThatThrowsNothingReportsNothing)
{
    QStringList reported;
    bool ran = false;
    EXPECT_TRUE(lb::runGuarded([&](const QString& text) { reported << text; }, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reported.isEmpty());
}

}  // namespace
