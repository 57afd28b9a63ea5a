// Who a PIN belongs to: one rule for the PIN page and the journal. The PIN's text is read
// as a whole number, so "0042" and " 42" are the user of PIN 42; a text that is no number
// is no one's; the Users set's own cursor stays where it was.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/datasets/users.h"
#include "tests/dispensing/printqstring.h"

#include <gtest/gtest.h>

namespace {

// Three users, open.
void fill(lb::DataSet& set)
{
    set.open();
    set.appendRecord({42, QStringLiteral("Ann Fitter")});
    set.appendRecord({1234, QStringLiteral("Bob Greaser")});
    set.appendRecord({-7, QStringLiteral("Cy Negative")});
}

TEST(UserOfPin, APinIsMatchedByItsNumber)
{
    lb::DataSet set(QStringLiteral("Users"), lb::usersFields());
    fill(set);
    const struct {
        const char* pin;
        std::optional<QString> user;
    } cases[] = {
        {"0042", QStringLiteral("Ann Fitter")}, {" 42 ", QStringLiteral("Ann Fitter")}, {"+042", QStringLiteral("Ann Fitter")},
        {"1234", QStringLiteral("Bob Greaser")}, {"-007", QStringLiteral("Cy Negative")}, {"4321", std::nullopt},
        {"12a4", std::nullopt}, {"", std::nullopt}, {"1.23", std::nullopt}, {"42x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(lb::userOfPin(set, QString::fromLatin1(c.pin)), c.user);
    }
}

TEST(UserOfPin, LeavesTheSetsCursorWhereItWas)
{
    lb::DataSet set(QStringLiteral("Users"), lb::usersFields());
    fill(set);
    set.first();
    ASSERT_EQ(lb::userOfPin(set, QStringLiteral("1234")), QStringLiteral("Bob Greaser"));
    EXPECT_EQ(set.recNo(), 0);
}

TEST(UserOfPin, AClosedSetHasNoUsers)
{
    lb::DataSet set(QStringLiteral("Users"), lb::usersFields());
    EXPECT_EQ(lb::userOfPin(set, QStringLiteral("0042")), std::nullopt);
}

}  // namespace
