// The discovery exchange's texts and the reading of replies, port texts and PIN entries.
#include "client/access/discovery.h"
#include "client/access/getpin.h"
#include "client/core/datasets/users.h"

#include <gtest/gtest.h>

namespace {

using namespace lb::discovery;

// The comparison is of exact bytes, so a trailing zero byte or line end would make the size 17 and
// fail both checks.
TEST(DiscoveryRequest, IsTheSixteenBytesWithoutTerminatorOrLineEnd)
{
    EXPECT_EQ(requestBytes(), QByteArray("RavEderiduClient"));
    EXPECT_EQ(requestBytes().size(), 16);
    EXPECT_EQ(replyPrefix(), QByteArray("RavEderiduServer"));
}

// Every case yields a value. The text after the first colon comes back as received, so trailing
// words, whitespace and a sign survive. The datagram is read as a C string, up to its first zero
// byte.
TEST(DiscoveryReply, AValidReplyGivesEverythingAfterTheFirstColonAsReceived)
{
    const struct {
        QByteArray datagram;
        QString port;
    } cases[] = {
        {"RavEderiduServer:50138", "50138"},
        {"RavEderiduServer:1", "1"},
        {"RavEderiduServer:65534", "65534"},
        {"RavEderiduServer:50138 and more", "50138 and more"},  // passes the range check
        {"RavEderiduServer: \t+42", " \t+42"},                  // read the way atol reads
        {"RavEderiduServer:7:8", "7:8"},                        // the first colon counts
        {"RavEderiduServerX:80", "80"},                         // only 16 bytes are compared
        {QByteArray("RavEderiduServer:4711\0junk", 26), "4711"},  // a C string ends at zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram.toStdString());
        const std::optional<QString> port = replyPortText(c.datagram);
        ASSERT_TRUE(port.has_value());
        EXPECT_EQ(*port, c.port);
    }
}

// The 16-byte prefix, the colon, 46 zeros and a final 9 make 16+1+46+1 = 64 bytes, exactly
// MaxReplyBytes; one more byte of any kind is dropped.
TEST(DiscoveryReply, SixtyFourBytesAreTheMost)
{
    const QByteArray longest = "RavEderiduServer:" + QByteArray(46, '0') + "9";
    ASSERT_EQ(longest.size(), MaxReplyBytes);
    EXPECT_EQ(replyPortText(longest), QString(46, '0') + "9");
    EXPECT_FALSE(replyPortText(longest + "9").has_value());
    EXPECT_FALSE(replyPortText(longest + '\0').has_value());  // counted before the zero byte
}

// Accepted ports run from 1 to 65534: 0 and 65535 are dropped here, while 1 and 65534 pass above.
// The prefix match is case-sensitive, and the last case is 22+43 = 65 bytes, one over the limit.
TEST(DiscoveryReply, AnythingElseIsDropped)
{
    const struct {
        const char* what;
        QByteArray datagram;
    } cases[] = {
        {"empty", ""},
        {"prefix only", "RavEderiduServer"},
        {"no colon", "RavEderiduServer50138"},
        {"letter case", "RavEderiduserver:50138"},
        {"upper case", "RAVEDERIDUSERVER:50138"},
        {"the client's text", "RavEderiduClient:50138"},
        {"short prefix", "RavEderidu:50138"},
        {"port 0", "RavEderiduServer:0"},
        {"port 65535", "RavEderiduServer:65535"},
        {"negative port", "RavEderiduServer:-80"},
        {"no digits", "RavEderiduServer:abc"},
        {"nothing after the colon", "RavEderiduServer:"},
        {"too big for 32 bits", "RavEderiduServer:99999999999"},
        {"zero byte in the prefix", QByteArray("RavEderidu\0Server:50138", 23)},
        {"zero byte before the colon", QByteArray("RavEderiduServer\0:50138", 23)},
        {"over 64 bytes", "RavEderiduServer:50138" + QByteArray(43, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(replyPortText(c.datagram).has_value());
    }
}

// Any text that reads as a whole number is returned unchanged, even outside the port range (0,
// 70000, -5); only unreadable text falls back.
TEST(DiscoveryPort, APortTextThatIsNotAWholeNumberIsReplacedBy50138)
{
    const struct {
        QString text;
        int port;
    } cases[] = {
        {"50139", 50139}, {"1", 1}, {"0", 0}, {"70000", 70000}, {"-5", -5},
        {"abc", 50138},   {"", 50138}, {"12x", 50138}, {"1.5", 50138},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(portNumberOr(c.text), c.port);
    }
    // The optional second argument replaces the default fallback.
    EXPECT_EQ(portNumberOr("x", 7), 7);
}

// Leading zeros are dropped and a minus sign is kept, so "0042" gives 42 and "-042" gives -42.
// Letters, empty text, a decimal point or an inner space give no value.
TEST(PinEntry, IsReadAsAWholeNumberOrIsNoPinAtAll)
{
    EXPECT_EQ(lb::pinEntryNumber("0042"), 42);
    EXPECT_EQ(lb::pinEntryNumber("1234"), 1234);
    EXPECT_EQ(lb::pinEntryNumber("0000"), 0);
    EXPECT_EQ(lb::pinEntryNumber("-042"), -42);
    for (const char* text : {"12a4", "abcd", "", "1.23", "12 4"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(lb::pinEntryNumber(text).has_value());
    }
}

}  // namespace
