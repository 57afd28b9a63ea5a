// The entry check and the number texts of the entry page, as pure functions.
#include "client/dispensing/entrycheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using lb::EntryVerdict;

// readQuantity takes the decimal point as text. It accepts blanks around the number, a sign, a
// bare leading or trailing point and an exponent. It returns nothing for the other separator,
// group separators, trailing text, an unfinished exponent, hex, or a value past a double's range
// such as 1e999.
TEST(ReadQuantity, ReadsNumbersInTheLocalesNotationOnly)
{
    const struct {
        const char* text;
        const char* point;
        std::optional<double> value;
    } cases[] = {
        {"12.5", ".", 12.5},
        {"  12.5 ", ".", 12.5},
        {"0.00", ".", 0.0},
        {"+3", ".", 3.0},
        {"-0.5", ".", -0.5},
        {".5", ".", 0.5},
        {"5.", ".", 5.0},
        {"1e2", ".", 100.0},
        {"2.5E-1", ".", 0.25},
        {"12,5", ",", 12.5},
        {"0,00", ",", 0.0},
        {"12.5", ",", std::nullopt},  // a point where the locale has a comma
        {"12,5", ".", std::nullopt},
        {"1,000.5", ".", std::nullopt},  // no group separators
        {"", ".", std::nullopt},
        {"   ", ".", std::nullopt},
        {".", ".", std::nullopt},
        {"-", ".", std::nullopt},
        {"abc", ".", std::nullopt},
        {"12kg", ".", std::nullopt},
        {"1e", ".", std::nullopt},
        {"1e+", ".", std::nullopt},
        {"1.2.3", ".", std::nullopt},
        {"1e999", ".", std::nullopt},  // not finite
        {"0x10", ".", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.point);
        const std::optional<double> read = lb::readQuantity(QString::fromLatin1(c.text), QString::fromLatin1(c.point));
        // ASSERT, so that a value read where none was expected stops before *c.value dereferences
        // an empty optional.
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (read) {
            // EXPECT_DOUBLE_EQ allows four units in the last place, so 2.5E-1 still meets 0.25
            // whatever rounding the parse does.
            EXPECT_DOUBLE_EQ(*read, *c.value);
        }
    }
}

// Leading blanks are allowed but trailing ones are not ("  12" gives 12, "12 " gives nothing). The
// int bounds are exact: 2147483647 reads, 2147483648 does not, and the minimum reads.
TEST(ReadWholeNumber, ReadsSignedDecimalIntegersInRange)
{
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"7", 7},         {"  12", 12},       {"-3", -3},      {"+4", 4},
        {"0", 0},         {"2147483647", 2147483647},           {"-2147483648", std::numeric_limits<int>::min()},
        {"", std::nullopt},        {" ", std::nullopt},         {"2147483648", std::nullopt},
        {"12 ", std::nullopt},     {"1.0", std::nullopt},       {"x", std::nullopt},
        {"-", std::nullopt},       {"0x1F", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing two optionals checks presence and value at once, so the nullopt cases need no
        // branch of their own.
        EXPECT_EQ(lb::readWholeNumber(QString::fromLatin1(c.text)), c.value);
    }
}

// zeroQuantityText gives two decimals. generalNumberText drops trailing zeros and adds no group
// separator, so 1000 stays "1000", and 0.1 + 0.2, stored as 0.30000000000000004, shows as "0.3".
TEST(NumberTexts, ZeroAndGeneralFormatUseTheGivenSeparator)
{
    EXPECT_EQ(lb::zeroQuantityText("."), "0.00");
    EXPECT_EQ(lb::zeroQuantityText(","), "0,00");
    const struct {
        double value;
        const char* point;
        const char* text;
    } cases[] = {
        {25, ".", "25"},   {12.5, ".", "12.5"},     {12.5, ",", "12,5"},  {0.125, ".", "0.125"},
        {1000, ",", "1000"}, {0, ".", "0"},         {0.1 + 0.2, ".", "0.3"},  // 15 significant digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lb::generalNumberText(c.value, QString::fromLatin1(c.point)), QString::fromLatin1(c.text));
    }
}

TEST(FindReel, TheFirstReelWithTheNumber)
{
    // The fields, as the checks below read them, are the reel number, maxQty, and a factor the
    // quantity is multiplied by before the minimum check. Reel 4 appears twice, so the first one,
    // with maxQty 25, must be the one returned.
    const QList<lb::ReelFacts> reels{{3, 10, 1}, {4, 25, 4}, {4, 99, 9}};
    ASSERT_TRUE(lb::findReel(reels, 4));
    EXPECT_DOUBLE_EQ(lb::findReel(reels, 4)->maxQty, 25);
    EXPECT_FALSE(lb::findReel(reels, 5));
    // An unknown number and an empty list both give an empty result.
    EXPECT_FALSE(lb::findReel({}, 3));
}

TEST(CheckEntry, TheRulesInTheOrderOkStandsForThem)
{
    // Reel 2 multiplies by 4 and reel 3 by 0.5. So 0.5 on reel 2 gives 2.0, which meets the
    // minimum 2, while 0.49 gives 1.96. Likewise 4 on reel 3 gives 2.0, while 3.9 gives 1.95.
    const QList<lb::ReelFacts> reels{{1, 100, 1}, {2, 25, 4}, {3, 10, 0.5}};
    // The rows fix the order of the checks. An unreadable reel text resets the quantity. A
    // readable but unknown reel wins over a bad quantity. The minimum is checked before prompt 1,
    // and a blank prompt 1 counts as given.
    const struct {
        const char* what;
        lb::EntryTexts entry;
        int minimum;
        bool validateP1;
        EntryVerdict verdict;
    } cases[] = {
        {"valid", {"1", "2", ""}, 2, false, EntryVerdict::Valid},
        {"unknown reel", {"9", "50", ""}, 2, false, EntryVerdict::UnknownReel},
        {"unknown reel before a bad quantity", {"9", "abc", ""}, 2, false, EntryVerdict::UnknownReel},
        {"empty reel text", {"", "5", "x"}, 2, false, EntryVerdict::ResetQuantity},
        {"reel text no number", {"a", "5", "x"}, 2, false, EntryVerdict::ResetQuantity},
        {"quantity no number", {"1", "five", "x"}, 2, false, EntryVerdict::ResetQuantity},
        {"0.5 x 4 reaches 2", {"2", "0.5", ""}, 2, false, EntryVerdict::Valid},
        {"0.49 x 4 does not", {"2", "0.49", ""}, 2, false, EntryVerdict::BelowMinimum},
        {"4 x 0.5 reaches 2", {"3", "4", ""}, 2, false, EntryVerdict::Valid},
        {"3.9 x 0.5 does not", {"3", "3.9", ""}, 2, false, EntryVerdict::BelowMinimum},
        {"another minimum", {"1", "4", ""}, 5, false, EntryVerdict::BelowMinimum},
        {"minimum 0 takes zero", {"1", "0", ""}, 0, false, EntryVerdict::Valid},
        {"below minimum before prompt 1", {"1", "1", ""}, 2, true, EntryVerdict::BelowMinimum},
        {"prompt 1 missing", {"1", "5", ""}, 2, true, EntryVerdict::Prompt1Missing},
        {"prompt 1 given", {"1", "5", "J"}, 2, true, EntryVerdict::Valid},
        {"a blank prompt 1 counts as given", {"1", "5", " "}, 2, true, EntryVerdict::Valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lb::checkEntry(c.entry, reels, c.minimum, c.validateP1, "."), c.verdict);
    }
    // The quantity in a comma locale.
    EXPECT_EQ(lb::checkEntry({"2", "0,5", ""}, reels, 2, false, ","), EntryVerdict::Valid);
    // With a comma as the point, "0.5" cannot be read and resets the quantity, although the same
    // value written "0,5" is valid.
    EXPECT_EQ(lb::checkEntry({"2", "0.5", ""}, reels, 2, false, ","), EntryVerdict::ResetQuantity);
}

TEST(FreeFlow, ClearsAQuantityAboveFiveThousandthsOrOneThatIsNoNumber)
{
    // Values up to 0.005 stay, negative ones included. Anything above that, or anything unreadable
    // (the empty text too), is cleared.
    const struct {
        const char* quantity;
        bool clears;
    } cases[] = {
        {"0", false}, {"0.00", false}, {"0.005", false}, {"0.0051", true},
        {"5", true},  {"-3", false},   {"abc", true},    {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(lb::freeFlowClearsQuantity(QString::fromLatin1(c.quantity), "."), c.clears);
    }
}

}  // namespace
