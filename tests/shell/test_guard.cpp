// Errors at the handler boundary: shown in the error box with their own text, and the
// program goes on.
#include "client/core/error.h"
#include "client/shell/guard.h"
#include "tests/shell/programdialogsfixture.h"
#include "tests/support/deadline.h"

#include <QObject>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Guard = lbtest::ProgramDialogsFixture;

// runGuarded returns false when the callable threw and true when it finished. Each throw adds one
// "error" call to the scripted dialogs, in throw order, so the list below lines up with the three
// throws.
TEST_F(Guard, EachKindOfErrorIsShownWithItsTextAndSwallowed)
{
    EXPECT_FALSE(lb::runGuarded([] { throw lb::Error(QStringLiteral("Socket closed")); }));
    EXPECT_FALSE(lb::runGuarded([] { throw std::runtime_error("bad conversion"); }));
    EXPECT_FALSE(lb::runGuarded([] { throw 42; }));  // anything else: the empty text
    EXPECT_TRUE(lb::runGuarded([] {}));
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")),
              (QStringList{QStringLiteral("Socket closed"), QStringLiteral("bad conversion"), QString()}));
}

// The 1 ms timer keeps firing after the first tick throws. Reaching two runs shows the exception
// left neither the slot nor the timer broken, and only the first tick's text is shown.
TEST_F(Guard, AGuardedSignalHandlerReportsAndTheNextEventStillRuns)
{
    QTimer timer;
    timer.setInterval(1);
    int runs = 0;
    QObject::connect(&timer, &QTimer::timeout, lb::guarded([&] {
                         if (++runs == 1)
                             throw lb::Error(QStringLiteral("first tick failed"));
                     }));
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 2; }, lbtest::ConditionDeadlineMs));
    timer.stop();
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("first tick failed")});
}

TEST_F(Guard, AGuardedHandlerTakesOnlyTheArgumentsItWants)
{
    QTimer timer;
    QString seen;
    // objectNameChanged carries the new name, and the handler declares only that argument, which
    // guarded passes through.
    QObject::connect(&timer, &QObject::objectNameChanged, lb::guarded([&](const QString& name) { seen = name; }));
    timer.setObjectName(QStringLiteral("DelayedFormShow"));
    EXPECT_EQ(seen, QStringLiteral("DelayedFormShow"));
}

TEST(GuardWithoutDialogs, AnErrorWithNowhereToGoIsStillSwallowed)
{
    // With no program dialogs set there is no error box, yet the error still ends in runGuarded.
    lb::setProgramDialogs(nullptr);
    EXPECT_FALSE(lb::runGuarded([] { throw lb::Error(QStringLiteral("lost")); }));
}

}  // namespace
