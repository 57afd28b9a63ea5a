// The message framer against independent truths: the packet reader says where each packet
// it accepts ends, and the framer must end it there wherever the reads cut it; a server
// model that knows which reports it sent after a cut packet says which must come out of
// the connection, and by when; and the cost of framing one read must grow with its size
// only.
#include "client/core/clock.h"
#include "client/core/connection/messageframer.h"
#include "client/core/connection/serverconnection.h"
#include "client/core/datasets/datapacket.h"
#include "client/core/error.h"
#include "tests/support/shownmessages.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <random>

using lb::protocol::MessageFramer;
using Why = MessageFramer::Loss::Why;

namespace {

std::string show(const QList<QByteArray>& messages) { return lbtest::shownMessages(messages); }

// Frames the reads and then the close; the losses are counted.
struct Framed {
    QList<QByteArray> messages;
    qsizetype losses = 0;
};

Framed frameAll(const QList<QByteArray>& reads)
{
    MessageFramer framer;
    Framed framed;
    const auto take = [&](const MessageFramer::Result& r) {
        framed.messages += r.messages;
        framed.losses += r.losses.size();
    };
    for (const QByteArray& read : reads)
        take(framer.feed(read));
    take(framer.finish());
    return framed;
}

// Packets the reader accepts, built from pieces chosen at random: declarations, comments
// and instructions before the root and right after it, the old writer's extra </PARAMS>,
// a PARAMS nested in a PARAMS (whose end tag is no stray one), values and comments holding
// line ends, report codes, ">" and "</DATAPACKET>", CDATA sections, blanks between
// elements. The one thing none holds is the cut of a chatty server: a report's code and a
// digit between elements after a line end or at a read's start.
class PacketMaker {
public:
    // `reportLines`: values and comments may hold a line end followed by a report.
    explicit PacketMaker(unsigned seed, bool reportLines = true) : random_(seed), reportLines_(reportLines) {}

    QByteArray packet()
    {
        QByteArray p;
        if (chance(2))
            p += "<?xml version=\"1.0\" standalone=\"yes\"?>";
        for (int n = below(3); n > 0; --n)
            p += (p.isEmpty() ? QByteArray() : blanks()) + misc();
        // Inside a read only a code directly followed by markup starts a packet.
        p += (p.isEmpty() ? QByteArray() : blanks()) + "<DATAPACKET Version=\"2.0\">" + between() + "<METADATA>" + between() + "<FIELDS>";
        for (int n = 1 + below(3); n > 0; --n)
            p += "<FIELD attrname=\"F" + QByteArray::number(n) + "\" fieldtype=\"string\" WIDTH=\"40\"/>" + between();
        p += "</FIELDS>" + between() + params() + between() + "</METADATA>" + between() + "<ROWDATA>";
        for (int n = below(4); n > 0; --n)
            p += between() + "<ROW F1=" + value() + "/>";
        p += between() + "</ROWDATA>" + between() + "</DATAPACKET>";
        return p;
    }

    // What may follow the root directly: nothing, or comments and instructions.
    QByteArray epilog()
    {
        QByteArray e;
        for (int n = below(3); n > 0; --n)
            e += (chance(2) ? QByteArray() : blanks()) + misc();
        return e;
    }

    int below(int n) { return int(random_() % unsigned(n)); }
    bool chance(int n) { return below(n) == 0; }

private:
    QByteArray tricky()
    {
        static const char* const pieces[] = {"</DATAPACKET>", "\r\n81  done", "\n92REEL=3,QTY=1", "5<DATAPACKET>",
                                             " > ", "</PARAMS>", "a", "\r", "'", "\"", "]]", "-", "?"};
        QByteArray t;
        for (int n = below(4); n > 0; --n) {
            const int piece = below(int(std::size(pieces)));
            if (reportLines_ || (piece != 1 && piece != 2))
                t += pieces[piece];
        }
        return t;
    }
    QByteArray without(QByteArray text, const char* bytes)
    {
        for (const char* b = bytes; *b; ++b)
            text.replace(*b, QByteArray());
        return text;
    }
    QByteArray misc()
    {
        if (chance(2))
            return "<!--" + without(tricky(), "-") + "-->";
        return "<?note " + without(tricky(), "?") + "?>";
    }
    QByteArray blanks()
    {
        static const char* const kinds[] = {"", " ", "\r\n", "\n\t", "\r\n  "};
        return kinds[below(int(std::size(kinds)))];
    }
    // Markup or blank text between elements.
    QByteArray between()
    {
        switch (below(6)) {
        case 0: return misc();
        case 1: return "<![CDATA[" + without(tricky(), "]") + "]]>";
        case 2: return blanks() + " 71 x 5" + blanks();  // text, but no report's code
        default: return blanks();
        }
    }
    QByteArray value()
    {
        const bool single = chance(2);
        const QByteArray text = without(tricky(), single ? "<'" : "<\"");
        return single ? "'" + text + "'" : "\"" + text + "\"";
    }
    QByteArray params()
    {
        switch (below(6)) {
        case 0: return "<PARAMS/></PARAMS>";  // the old writer's habit
        case 1: return "<PARAMS AUTOINCVALUE=\"7\"/>" + misc() + blanks() + "</PARAMS>";
        case 2: return "<PARAMS><PARAMS/></PARAMS>";  // a nested one: its end tag closes the outer
        case 3: return "<PARAMS></PARAMS>";
        default: return "<PARAMS/>";
        }
    }

    std::mt19937 random_;
    bool reportLines_;
};

}  // namespace

// For every packet the reader accepts, the framer gives out exactly the bytes up to where
// the reader ended its root, whatever the reads, with reports before and after it, and
// skips a comment or instruction right after the root. The reads cut anywhere from the
// line end before the packet to one byte into the report after it (a report cut further
// in is two messages by the protocol's own rule).
TEST(MessageFramerAgreement, EveryPacketTheReaderAcceptsEndsWhereTheReaderEndsIt)
{
    PacketMaker make(29);
    for (int n = 0; n < 150; ++n) {
        const QByteArray body = make.packet();
        const QByteArray epilog = make.epilog();
        lb::packet::Content content;
        ASSERT_NO_THROW(content = lb::packet::read(body + epilog)) << body.toStdString() << epilog.toStdString();
        ASSERT_EQ(content.rootEnd, body.size()) << body.toStdString();
        const QByteArray packet = char('5' + make.below(3)) + body.left(content.rootEnd);
        const QByteArray stream = "80  before\r\n" + packet + epilog + "\r\n91 after:3\r\n";
        const QList<QByteArray> expected = {"80  before", packet, "91 after:3"};
        const qsizetype from = 10;
        const qsizetype to = stream.size() - 11;
        SCOPED_TRACE(show({stream}));
        for (qsizetype cut = from; cut <= to; ++cut) {
            const Framed framed = frameAll({stream.left(cut), stream.mid(cut)});
            ASSERT_EQ(show(framed.messages), show(expected)) << "cut at " << cut;
            ASSERT_EQ(framed.losses, 0);
        }
        for (int pairs = 0; pairs < 40; ++pairs) {
            const qsizetype a = from + make.below(int(to - from) + 1);
            const qsizetype b = a + make.below(int(to - a) + 1);
            ASSERT_EQ(show(frameAll({stream.left(a), stream.mid(a, b - a), stream.mid(b)}).messages), show(expected))
                << "cut at " << a << " and " << b;
        }
    }
}

// The reader refuses every document type declaration; the framer ends such a packet at
// its root's end, whatever quotes and brackets stand in the comments and instructions of
// its internal subset, so that the reader can say so, and what follows is read.
TEST(MessageFramerAgreement, APacketWithADocumentTypeEndsAndIsRefusedWithoutSwallowingWhatFollows)
{
    const QByteArray root = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS/><PARAMS/></METADATA><ROWDATA/></DATAPACKET>";
    const char* const declarations[] = {
        "<!DOCTYPE DATAPACKET [<!-- the reel's map -->]>",
        "<!DOCTYPE DATAPACKET [<!-- \" [ -->]>",
        "<!DOCTYPE DATAPACKET [<?note it's ] here?>]>",
        "<!DOCTYPE DATAPACKET [<!ENTITY e \"a ]> '\"><!-- ' --><?x \"?>]>",
        "<!DOCTYPE DATAPACKET SYSTEM \"a[b.dtd\">",
        "<!DOCTYPE DATAPACKET>",
    };
    for (const char* declaration : declarations) {
        SCOPED_TRACE(declaration);
        const QByteArray packet = "<?xml version=\"1.0\"?>" + QByteArray(declaration) + root;
        try {
            lb::packet::read(packet);
            ADD_FAILURE() << "a document type was accepted";
        } catch (const lb::Error& e) {
            EXPECT_TRUE(e.text().contains("document type")) << e.text().toStdString();
        }
        const QByteArray stream = "5" + packet + "\r\n92REEL=3,QTY=1.00\r\n81  done\r\n";
        const QList<QByteArray> expected = {"5" + packet, "92REEL=3,QTY=1.00", "81  done"};
        for (qsizetype cut = 0; cut <= packet.size() + 4; ++cut)
            ASSERT_EQ(show(frameAll({stream.left(cut), stream.mid(cut)}).messages), show(expected)) << "cut at " << cut;
    }
}

namespace {

// The connection fed as the socket would, with the injected clock.
struct Connection {
    explicit Connection(int lifetimeMs) : connection(1000)
    {
        lb::setClockForTesting([this] { return clockMs; });
        connection.setPacketLifetimeMs(lifetimeMs);
        QObject::connect(&connection, &lb::ServerConnection::messageFramed,
                         [this](const QByteArray& m) { messages << m; });
        QObject::connect(&connection, &lb::ServerConnection::packetDropped, [this](int recovered) {
            losses << messages.size();
            recoveredCounts << recovered;
        });
    }
    ~Connection() { lb::setClockForTesting({}); }

    quint32 clockMs = 1000;
    lb::ServerConnection connection;
    QList<QByteArray> messages;
    QList<qsizetype> losses;  // the messages given out before each loss
    QList<int> recoveredCounts;
};

}  // namespace

// A sound stream, a packet cut anywhere, then reports at any rate, each ending in a line
// end as the server sends them, in reads of their own or several to a read: every report
// after the cut comes out, in order, and the loss is declared (after the reports recovered
// from the packet's bytes, which it counts) by the first read that comes a lifetime after
// the packet began. The server model knows what it sent; the clock is the injected one.
TEST(MessageFramerRecovery, EveryReportAfterACutPacketComesOutWithinTheLifetime)
{
    constexpr int lifetimeMs = 30000;
    // Packets without report lines inside: where one holds them, the re-scan of its bytes
    // reads them as reports, the trade a packet already lost makes (shown below).
    PacketMaker make(2029, false);
    const unsigned rates[] = {0, 40, 1000, 7000, 29999, 45000};
    for (int n = 0; n < 400; ++n) {
        const unsigned rate = rates[make.below(int(std::size(rates)))];
        Connection c(lifetimeMs);
        QList<QByteArray> sent = {"80  Reel 1 started"};
        c.connection.feed("80  Reel 1 started\r\n");
        const QByteArray whole = "6" + make.packet();
        c.connection.feed(whole + "\r\n");
        sent << whole;
        // Cut past the code and its markup: a shorter cut is no packet yet.
        const qsizetype markup = whole.indexOf('<') + 2;
        const qsizetype cut = markup + make.below(int(whole.size() - markup));
        const QByteArray partial = "5" + whole.mid(1, cut - 1);
        c.connection.feed(partial);
        const quint32 packetStart = c.clockMs;
        const qsizetype before = c.messages.size();
        QByteArray pending;
        bool first = true;
        bool lossDue = false;
        for (int r = 0; r < 12; ++r) {
            c.clockMs += rate;
            const QByteArray report = r % 3 == 1 ? "92REEL=" + QByteArray::number(r) + ",QTY=2.00"
                                                 : "80  Progress " + QByteArray::number(r);
            sent << report;
            // The first report after the cut starts a read or follows a line end.
            pending += (first && make.chance(2) ? "\r\n" : "") + report + "\r\n";
            first = false;
            if (make.chance(3) && r < 11)
                continue;  // merged with the next one into one read
            lossDue = lossDue || c.clockMs - packetStart >= quint32(lifetimeMs);
            c.connection.feed(pending);
            pending.clear();
            if (lossDue) {
                // Liveness: a lifetime after the packet began, it is gone and every
                // report sent so far has come out.
                ASSERT_EQ(c.losses.size(), 1) << "rate " << rate << ", cut at " << cut;
                ASSERT_EQ(show(c.messages), show(sent));
            }
        }
        // A last report a lifetime on: whatever held the packet open ends.
        c.clockMs += lifetimeMs;
        c.connection.feed("81  done\r\n");
        sent << "81  done";
        ASSERT_EQ(show(c.messages), show(sent)) << "rate " << rate << ", cut at " << cut << ": " << show({partial});
        ASSERT_EQ(c.losses.size(), 1) << "rate " << rate << ", cut at " << cut << ": " << show({partial});
        EXPECT_GE(c.losses[0], before);
        EXPECT_EQ(c.recoveredCounts[0], c.losses[0] - before);
    }
}

// Between elements, where a packet's writer puts no text, a report's code and a digit after
// a line end or at a read's start cut the packet at once, wherever the reads split that
// line; each read is still a message of its own, and the packet's own earlier reports
// come out before the loss.
TEST(MessageFramerRecovery, AReportBetweenElementsCutsThePacketAtOnce)
{
    const QByteArray cut = "5<DATAPACKET><ROWDATA><ROW A=\"1\"/>";
    const struct {
        const char* what;
        QList<QByteArray> reads;
        QList<QByteArray> messages;
        qsizetype lossAt;
    } cases[] = {
        {"a line end and reports in the packet's read", {cut + "\r\n80  a\r\n92REEL=3,QTY=1.00\r\n"},
         {"80  a", "92REEL=3,QTY=1.00"}, 0},
        {"the line end split from its code", {cut + "\r", "\n80  a\r\n"}, {"80  a"}, 0},
        {"the code split from its digit", {cut + "\r\n8", "0  a\r\n"}, {"80  a"}, 0},
        {"a report in a read of its own", {cut, "80  a", "81  b"}, {"80  a", "81  b"}, 0},
        {"reports in a value first, then between elements",
         {"5<DATAPACKET><ROWDATA><ROW A=\"x", "80  a", "\"/>", "81  b\r\n"}, {"80  a", "\"/>", "81  b"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageFramer framer;
        QList<QByteArray> messages;
        QList<qsizetype> losses;
        for (const QByteArray& read : c.reads) {
            const MessageFramer::Result r = framer.feed(read);
            for (const MessageFramer::Loss& loss : r.losses)
                losses << messages.size() + loss.at;
            messages += r.messages;
        }
        EXPECT_FALSE(framer.insidePacket());
        EXPECT_EQ(show(messages), show(c.messages));
        EXPECT_EQ(losses, QList<qsizetype>{c.lossAt});
    }
}

// The trade: once a packet is lost, its bytes are framed again from the first report line
// in them, whatever the quotes around it: a report line inside one of its values comes out.
TEST(MessageFramerRecovery, AReportLineInsideALostPacketsValueIsReadAsAReport)
{
    Connection c(30000);
    c.connection.feed("5<DATAPACKET><ROWDATA><ROW A=\"x\r\n81  inside\"/><ROW B=\"un");
    c.connection.feed("92REEL=3,QTY=2.00\r\n");
    c.clockMs += 30000;
    c.connection.feed("81  done\r\n");
    EXPECT_EQ(show(c.messages), show({"81  inside\"/><ROW B=\"un", "92REEL=3,QTY=2.00", "81  done"}));
    EXPECT_EQ(c.losses, QList<qsizetype>{3});
}

// A sound packet that takes long is dropped only by its lifetime: one whose pieces come
// within it comes out whole.
TEST(MessageFramerRecovery, ASoundPacketSlowerThanTheStallButWithinItsLifetimeComesOutWhole)
{
    Connection c(30000);
    PacketMaker make(7);
    const QByteArray packet = "7" + make.packet();
    for (qsizetype at = 0; at < packet.size(); at += 7) {
        c.connection.feed(packet.mid(at, 7));
        c.clockMs += 29999 / quint32((packet.size() + 6) / 7);
    }
    c.connection.feed("\r\n81  done\r\n");
    EXPECT_EQ(show(c.messages), show({packet, "81  done"}));
    EXPECT_TRUE(c.losses.isEmpty());
}

// Framing one read costs the same per byte whatever the read's size: a read of many
// small packets at 64 KiB and at 4 MiB (the rest of the read was once copied at every
// packet's end, which made 1 MiB take seconds). Timed as the best of three, with a
// factor far above any machine's noise and far below a square's 64.
TEST(MessageFramerCost, TimePerByteStaysFlatWithTheSizeOfARead)
{
    const QByteArray packet = "6<DATAPACKET><ROWDATA><ROW A=\"1\"/></ROWDATA></DATAPACKET>\r\n81  x\r\n";
    const auto nsPerByte = [&](qsizetype size) {
        QByteArray read;
        while (read.size() < size)
            read += packet;
        // This thread's processor time: other work on the machine stretches the wall
        // clock's reading, not this one.
        const auto cpuNs = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        };
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            MessageFramer framer;
            const qint64 start = cpuNs();
            const qsizetype messages = framer.feed(read).messages.size();
            best = std::min(best, cpuNs() - start);
            EXPECT_EQ(messages, 2 * (read.size() / packet.size()));
        }
        return double(best) / double(read.size());
    };
    const double small = nsPerByte(64 * 1024);
    const double large = nsPerByte(4 * 1024 * 1024);
    EXPECT_LT(large / small, 8.0) << small << " ns/byte at 64 KiB, " << large << " at 4 MiB";
}
