// Posting status messages: trimming, the status line, the two lists and their cap.
#include "client/core/messagelists.h"

#include "tests/support/recordingstatusline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lb::MessageList;
using lb::MessageLists;

// trimControls strips only characters with codes 0 to 32 from each end; inner line ends, DEL (127)
// and the no-break space (160) stay, and a string holding nothing else, like an empty one, comes
// back empty.
TEST(TrimControls, RemovesCodesZeroToThirtyTwoAtBothEnds)
{
    const QChar nul(0);
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("  Reel 3 is queued.\r\n"), QStringLiteral("Reel 3 is queued.")},
        {QStringLiteral("\t\x01\x1F text \x7F"), QStringLiteral("text \x7F")},  // DEL is not a control here
        {nul + QStringLiteral("a b") + nul, QStringLiteral("a b")},
        {QStringLiteral("inner \r\n kept"), QStringLiteral("inner \r\n kept")},
        {QStringLiteral("\u00A0no-break\u00A0"), QStringLiteral("\u00A0no-break\u00A0")},
        {QStringLiteral(" \r\n\t "), QString()},
        {QString(), QString()},
        {QStringLiteral("!"), QStringLiteral("!")},  // code 33 stays
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(lb::trimControls(input), expected);
    }
}

// Each test gets fresh lists wired in SetUp to a recording status line, so line.history holds
// every text the lists put on that line.
class MessageListsTest : public ::testing::Test {
protected:
    void SetUp() override { lists.setStatusLine(&line); }

    // Posts "1" to "count" in order, so after an overflow the first entry left tells how many were
    // dropped: Cap + 1 posts leave "2" first.
    void fill(MessageList which, int count)
    {
        for (int i = 1; i <= count; ++i)
            lists.post(QString::number(i), which);
    }

    lbtest::RecordingStatusLine line;
    MessageLists lists;
};

TEST_F(MessageListsTest, PostShowsAndStoresTheTrimmedText)
{
    lists.post(QStringLiteral("  Retrieved Outlet Map \r\n"));
    EXPECT_EQ(line.statusText(), QStringLiteral("Retrieved Outlet Map"));
    EXPECT_EQ(lists.StatusMessages, QStringList{QStringLiteral("Retrieved Outlet Map")});
    EXPECT_TRUE(lists.TransactionMessages.isEmpty());
}

TEST_F(MessageListsTest, TransactionTextGoesToItsListAndTheStatusLine)
{
    lists.post(QStringLiteral("Reel 2 5.00 L\r\n"), MessageList::Transaction);
    EXPECT_EQ(line.statusText(), QStringLiteral("Reel 2 5.00 L"));
    EXPECT_EQ(lists.TransactionMessages, QStringList{QStringLiteral("Reel 2 5.00 L")});
    EXPECT_TRUE(lists.StatusMessages.isEmpty());
}

// A post that trims to nothing is not skipped: the line is blanked and an empty entry is stored,
// both checked in order after "first".
TEST_F(MessageListsTest, EmptyPostBlanksTheLineAndAddsAnEmptyEntry)
{
    lists.post(QStringLiteral("first"));
    lists.post(QStringLiteral(" \r\n"));
    EXPECT_EQ(line.history, (QStringList{QStringLiteral("first"), QString()}));
    EXPECT_EQ(lists.StatusMessages, (QStringList{QStringLiteral("first"), QString()}));
}

TEST_F(MessageListsTest, WithoutStatusLinePostsStillAppend)
{
    MessageLists alone;
    EXPECT_EQ(alone.statusLine(), nullptr);
    alone.post(QStringLiteral(" x "));
    EXPECT_EQ(alone.StatusMessages, QStringList{QStringLiteral("x")});
}

TEST_F(MessageListsTest, ListChoiceReachesTheMembers)
{
    EXPECT_EQ(&lists.list(MessageList::Status), &lists.StatusMessages);
    EXPECT_EQ(&lists.list(MessageList::Transaction), &lists.TransactionMessages);
    EXPECT_EQ(lists.statusLine(), &line);
}

// One fixture serves both passes; the status list filled in the first pass does not touch the
// transaction list's count in the second.
TEST_F(MessageListsTest, EachListKeepsItsLatest1024Posts)
{
    for (const MessageList which : {MessageList::Status, MessageList::Transaction}) {
        SCOPED_TRACE(which == MessageList::Status ? "status" : "transaction");
        fill(which, MessageLists::Cap + 1);
        const QStringList& posted = lists.list(which);
        ASSERT_EQ(posted.size(), 1024);
        EXPECT_EQ(posted.first(), QStringLiteral("2"));
        EXPECT_EQ(posted.last(), QStringLiteral("1025"));
    }
}

// appendDirect stores the text untrimmed and past the cap, leaving the line alone; only the next
// post to the same list trims it back.
TEST_F(MessageListsTest, DirectAppendBypassesCapUntilTheNextPost)
{
    fill(MessageList::Status, MessageLists::Cap);
    line.history.clear();

    lists.appendDirect(QStringLiteral("Connected to: 127.0.0.1:4000 "));
    ASSERT_EQ(lists.StatusMessages.size(), 1025);
    EXPECT_EQ(lists.StatusMessages.last(), QStringLiteral("Connected to: 127.0.0.1:4000 "));  // stored as given
    EXPECT_TRUE(line.history.isEmpty());  // the status line is not touched

    // A post to the other list leaves this one as it is.
    lists.post(QStringLiteral("t"), MessageList::Transaction);
    EXPECT_EQ(lists.StatusMessages.size(), 1025);

    // 1025 entries plus "next" make 1026, and the cap drops the two oldest, "1" and "2", leaving
    // 1024 with "3" first.
    lists.post(QStringLiteral("next"));
    ASSERT_EQ(lists.StatusMessages.size(), 1024);
    EXPECT_EQ(lists.StatusMessages.first(), QStringLiteral("3"));  // "1" and "2" are gone
    EXPECT_EQ(lists.StatusMessages.last(), QStringLiteral("next"));
}

}  // namespace

// log trims like post and stores in the status list under the cap, but never writes the status
// line.
TEST_F(MessageListsTest, ALogEntryGoesToTheStatusListWithinTheCapAndLeavesTheStatusLine)
{
    lists.post(QStringLiteral("shown"));
    fill(MessageList::Status, MessageLists::Cap - 1);
    lists.appendDirect(QStringLiteral("direct"));  // 1025 entries
    line.history.clear();

    // "shown", 1023 numbered posts and "direct" make 1025; the logged entry makes 1026, so "shown"
    // and "1" are dropped and "2" leads.
    lists.log(QStringLiteral(" Wrong PIN entered \r\n"));
    EXPECT_TRUE(line.history.isEmpty());
    ASSERT_EQ(lists.StatusMessages.size(), MessageLists::Cap);
    EXPECT_EQ(lists.StatusMessages.last(), QStringLiteral("Wrong PIN entered"));
    EXPECT_EQ(lists.StatusMessages.first(), QStringLiteral("2"));  // "shown" and "1" are gone
    EXPECT_TRUE(lists.TransactionMessages.isEmpty());
}
