// The pure protocol module: request lines, framing, decoding, comma lists, numbers and
// the texts built from messages.
#include "client/core/connection/messageframer.h"
#include "client/core/connection/protocol.h"
#include "client/core/datasets/datapacket.h"
#include "client/core/error.h"
#include "tests/support/shownmessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace lb::protocol;

namespace {

std::string show(const QList<QByteArray>& messages) { return lbtest::shownMessages(messages); }

// A minimal packet: a declaration, two blanks before the root, one field and one row.
const QByteArray smallPacket =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="PIN" fieldtype="i4"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW PIN="1"/>)"
    R"(</ROWDATA></DATAPACKET>)";

// Digits wherever a sound packet may hold them: in values, names, the declaration and a
// comment, so that only the framing rules decide where the packet ends.
const QByteArray digitPacket =
    R"(<?xml version="1.0" standalone="yes"?>  <!-- 80 L > 90 5<b --><DATAPACKET Version="2.0"><METADATA>)"
    R"(<FIELDS><FIELD attrname="P9" fieldtype="i4"/><FIELD attrname="Name" fieldtype="string" WIDTH="89"/>)"
    R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW P9="9898" Name="80 L, 5&lt;7"/><ROW P9="-99" Name="97&#10;81"/>)"
    R"(</ROWDATA></DATAPACKET>)";

// CR LF, a lone LF and indentation all inside one packet. None of these line ends may end it.
const QByteArray indentedPacket =
    "<?xml version=\"1.0\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n  <METADATA>\n    <FIELDS/>\r\n"
    "  </METADATA>\r\n  <ROWDATA>\r\n    <ROW PIN=\"1\"/>\r\n  </ROWDATA>\r\n</DATAPACKET>";

}  // namespace

TEST(ProtocolRequests, LinesCarryTheCodeDirectlyFollowedByTheBody)
{
    // Each request is a one-digit code followed by the body. 5, 6 and 7 ask for the packets that
    // decodeMessage reads as outlet map, system settings and user list. 8 and 9 carry a packet as
    // Latin-1 text.
    EXPECT_EQ(outletMapRequest("WS-7"), "5WS-7");
    EXPECT_EQ(systemSettingsRequest("WS-7"), "6WS-7");
    EXPECT_EQ(userListRequest("WS-7"), "7WS-7");
    EXPECT_EQ(fillRequest(smallPacket), "8" + QString::fromLatin1(smallPacket));
    EXPECT_EQ(cancelRequest(smallPacket), "9" + QString::fromLatin1(smallPacket));
}

TEST(ProtocolRequests, LineBytesAddCrLfInTheEightBitCodePageAndNothingForAnEmptyText)
{
    EXPECT_EQ(lineBytes("6PC"), QByteArray("6PC\r\n"));
    // An empty text gives no bytes at all, not a bare CR LF.
    EXPECT_EQ(lineBytes(QString()), QByteArray());
    // ü and € go to their single Windows-1252 bytes, 0xFC and 0x80.
    EXPECT_EQ(lineBytes(QString::fromUtf8("5Büro €")), QByteArray("5B\xFCro \x80\r\n"));
    // Characters the code page lacks become one "?" each.
    EXPECT_EQ(encodeText(QString::fromUtf8("日本")), QByteArray("??"));
}

TEST(ProtocolTexts, ValidUtf8IsReadAsUtf8AndOtherBytesAsWindows1252)
{
    EXPECT_EQ(decodeText("Fill started"), "Fill started");
    EXPECT_EQ(decodeText("B\xC3\xBCro"), QString::fromUtf8("Büro"));
    // These bytes are not valid UTF-8, so they are read through Windows-1252, where 0x93 and 0x94
    // are curly quotes.
    EXPECT_EQ(decodeText("B\xFCro \x80 \x93q\x94"), QString::fromUtf8("Büro € “q”"));
    // Every byte survives a round trip through the code page.
    QByteArray all;
    // Byte 0 is left out. The run 1..255 is not valid UTF-8 as a whole, so all of it passes
    // through the code page and back.
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(encodeText(decodeText(all)), all);
}

TEST(ProtocolFraming, ReadsAreCutIntoMessagesAndPacketsAreCollectedWhole)
{
    struct Case {
        const char* what;
        QList<QByteArray> reads;
        QList<QByteArray> expected;
    };
    // The packet code 5 directly followed by the markup.
    const QByteArray packetMessage = "5" + smallPacket;
    // A line end (CR, LF or CR LF) ends a report, and empty lines give nothing. A read ending
    // without a line end also ends a report. A line longer than MaxRead is split. A code from 5 to
    // 7 followed by "<" starts a packet, which is collected until its root element ends. A line
    // end stays inside a report's text unless what follows starts with 8, 9 or a packet code with
    // markup.
    const QList<Case> cases = {
        {"a report in a read of its own", {"80  Fill started"}, {"80  Fill started"}},
        {"a report with its line end", {"80  Fill started\r\n"}, {"80  Fill started"}},
        {"two reports merged into one read", {"80  a\r\n91 b:3\r\n"}, {"80  a", "91 b:3"}},
        {"CR alone and LF alone end lines too", {"80  a\r91 b\n92 c"}, {"80  a", "91 b", "92 c"}},
        {"empty lines make no messages", {"\r\n\r\n80  a\r\n\r\n"}, {"80  a"}},
        {"a CR LF split between two reads", {"80  a\r", "\n91 b"}, {"80  a", "91 b"}},
        {"a report split across reads stays two messages", {"80  Fill ", "started"}, {"80  Fill ", "started"}},
        {"a message of the longest size is one message", {"9" + QByteArray(MaxRead - 1, 'x')},
         {"9" + QByteArray(MaxRead - 1, 'x')}},
        {"a longer line is taken as two messages, each by its own first character",
         {"90" + QByteArray(MaxRead - 2, 'x') + "81  rest\r\n82  next"},
         {"90" + QByteArray(MaxRead - 2, 'x'), "81  rest", "82  next"}},
        {"a packet in one read", {packetMessage}, {packetMessage}},
        {"a packet split into three reads", {packetMessage.left(10), packetMessage.mid(10, 50), packetMessage.mid(60)},
         {packetMessage}},
        {"the closing tag split between reads",
         {packetMessage.left(packetMessage.size() - 6), packetMessage.right(6)}, {packetMessage}},
        {"line ends inside a packet belong to it", {"7" + indentedPacket + "\r\n"}, {"7" + indentedPacket}},
        {"an indented packet split at a line end",
         {"6" + indentedPacket.left(24), indentedPacket.mid(24)}, {"6" + indentedPacket}},
        {"a packet followed by a report in the same read", {packetMessage + "\r\n80  go\r\n"}, {packetMessage, "80  go"}},
        {"a report followed by the start of a packet",
         {"81  done\r\n" + packetMessage.left(30), packetMessage.mid(30) + "\r\n"}, {"81  done", packetMessage}},
        {"the code of a packet alone at the end of a read", {"6", smallPacket}, {"6" + smallPacket}},
        {"blanks between the code and the markup", {"5  \r\n" + smallPacket}, {"5  \r\n" + smallPacket}},
        {"a 5 not followed by markup is an ordinary line", {"5xyz\r\n80  a"}, {"5xyz", "80  a"}},
        {"digits after a read boundary inside a packet belong to it",
         {"5<DATAPACKET Version=\"", "2.0\"></DATAPACKET>"}, {"5<DATAPACKET Version=\"2.0\"></DATAPACKET>"}},
        {"what follows the root element's end is a message of its own",
         {"5<DATAPACKET></DATAPACKET>93x"}, {"5<DATAPACKET></DATAPACKET>", "93x"}},
        {"an empty root element is the whole packet", {"6<DATAPACKET/>\r\n81  a"}, {"6<DATAPACKET/>", "81  a"}},
        {"a packet code whose markup never came is a message of its own", {"6", "80  a"}, {"6", "80  a"}},
        {"a packet code, blanks and no markup", {"7 \r\n", "x", "81  a"}, {"7 ", "x", "81  a"}},
        {"a 5< that never becomes markup across reads", {"5<", "6 bar"}, {"5<", "6 bar"}},
        // Line ends inside the server's texts.
        {"a line end before a piece starting with 9 stays in the text",
         {"80  Reel 3 started\r\n9 litres requested"}, {"80  Reel 3 started\r\n9 litres requested"}},
        {"a line end before a piece starting with 8 stays in the text",
         {"90 Reel 3\r\n8 bar\r\n91 b:3"}, {"90 Reel 3\r\n8 bar", "91 b:3"}},
        {"a line end before 5< that is not markup stays in the text",
         {"80  Pressure\r\n5<6 bar\r\n81  done"}, {"80  Pressure\r\n5<6 bar", "81  done"}},
        {"a line end before plain text stays in the text",
         {"90 Reel 3\r\n\r\nplease wait\r\n"}, {"90 Reel 3\r\n\r\nplease wait"}},
        {"a line end before a packet ends the text", {"81  done\n" + packetMessage}, {"81  done", packetMessage}},
        // A read that ends just after a line end and a code: what is before the line end
        // goes out at once, the code waits for the next read (here: the close) to tell.
        {"a read ending in a line end and 8", {"90 Reel 3 at\r\n8"}, {"90 Reel 3 at", "8"}},
        {"a read ending in a line end and 9", {"80  Pressure\r\n9"}, {"80  Pressure", "9"}},
        {"a read ending in a line end and a packet code with a blank", {"90 Tank\r\n5 "}, {"90 Tank\r\n5 "}},
        {"a read ending in a line end, a packet code and <", {"90 Tank\r\n5<"}, {"90 Tank", "5<"}},
        {"the held code and the next read make a report", {"80  Fill started\r\n9", "2REEL=3,QTY=1.5\r\n"},
         {"80  Fill started", "92REEL=3,QTY=1.5"}},
        {"the held code and the next read make a packet", {"80  Fill started\r\n5", smallPacket},
         {"80  Fill started", packetMessage}},
        {"the held code and the next read that starts no message", {"90 Reel 3 at\r\n8", " bar"},
         {"90 Reel 3 at", "8 bar"}},
        {"a packet code and a blank after a line end do not start a message", {"80  a\r\n5 <b>"}, {"80  a\r\n5 <b>"}},
    };
    for (const Case& c : cases) {
        // A new framer per case, so nothing held from one case reaches the next.
        MessageFramer framer;
        QList<QByteArray> got;
        for (const QByteArray& read : c.reads) {
            const MessageFramer::Result r = framer.feed(read);
            // None of these streams loses bytes, so no case may report a loss.
            EXPECT_TRUE(r.losses.isEmpty()) << c.what;
            got += r.messages;
        }
        // finish gives out what is still held, such as a lone code waiting to be told apart, or a
        // packet code whose markup never came.
        got += framer.finish().messages;
        EXPECT_EQ(show(got), show(c.expected)) << c.what;
        EXPECT_FALSE(framer.insidePacket()) << c.what;
    }
}

TEST(ProtocolFraming, PacketsComeOutTheSameWhereverTheReadsAreCut)
{
    const struct {
        const char* what;
        QList<QByteArray> expected;
        QByteArray separator;
    } streams[] = {
        {"line ends after packets", {"6" + smallPacket, "7" + indentedPacket, "5" + smallPacket}, "\r\n"},
        {"packets full of digits, nothing between them", {"7" + digitPacket, "6" + digitPacket}, ""},
    };
    // No finish here: every packet must come out on feed alone, at its closing tag.
    const auto framed = [](const QList<QByteArray>& reads) {
        MessageFramer framer;
        QList<QByteArray> got;
        for (const QByteArray& read : reads)
            got += framer.feed(read).messages;
        EXPECT_FALSE(framer.insidePacket());
        return got;
    };
    for (const auto& s : streams) {
        SCOPED_TRACE(s.what);
        const QByteArray stream = s.expected.join(s.separator);
        // Every cut from 0 to the full size, so an empty first or second read is tried as well.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut)
            ASSERT_EQ(show(framed({stream.left(cut), stream.mid(cut)})), show(s.expected)) << "cut at " << cut;
        QList<QByteArray> bytes;
        // One byte per read is the hardest split for the packet's end and for line ends.
        for (const char c : stream)
            bytes.append(QByteArray(1, c));
        EXPECT_EQ(show(framed(bytes)), show(s.expected)) << "one byte per read";
    }
}

// Packets that the packet reader accepts although they hold what looks like the end of a
// packet or the start of a report: each comes out whole, wherever the reads cut it.
TEST(ProtocolFraming, SoundPacketsWithOddContentComeOutWhole)
{
    // The declaration at the front of head is 38 bytes long. The DOCTYPE case uses head.mid(38) to
    // drop it.
    const QByteArray head = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)";
    const QByteArray fields = R"(<FIELD attrname="Reel" fieldtype="i4"/><FIELD attrname="Tank" fieldtype="string" WIDTH="40"/>)";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    const struct {
        const char* what;
        QByteArray packet;
    } cases[] = {
        {"a further field whose name holds a report's code",
         head + fields + R"(<FIELD attrname="Line91" fieldtype="string" WIDTH="20"/></FIELDS><PARAMS/></METADATA>)"
                 R"(<ROWDATA><ROW Reel="3" Tank="A" Line91="80"/>)" + tail},
        {"text between elements (no report's code: that cuts a packet)",
         head + fields + "</FIELDS><PARAMS/></METADATA>\r\n 71 bay:3\r\n<ROWDATA>"
                         "<ROW Reel=\"3\" Tank=\"A\"/>\r\n\t71  x 5 y\r\n" + tail},
        {"the closing tag inside a comment",
         head + fields + "</FIELDS><PARAMS/></METADATA><!-- </DATAPACKET>\r\n81  done --><ROWDATA>"
                         "<ROW Reel=\"3\" Tank=\"A\"/>" + tail},
        {"a CDATA section holding > and the closing tag",
         head + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA><![CDATA[ a > b </DATAPACKET> ]] ]]>"
                         "<ROW Reel=\"3\" Tank=\"A\"/>" + tail},
        {"a raw line break and a report inside a value",
         head + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Reel=\"3\" Tank=\"Tank\r\n91 bay:3\"/>"
                         "<ROW Reel='4' Tank='&lt;/DATAPACKET>\n5&lt;DATAPACKET>'/>" + tail},
        {"a line break and digits inside a comment",
         head + "<!--\r\n81  x\n5<DATAPACKET>-->" + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                "<ROW Reel=\"3\" Tank=\"A\"/>" + tail},
        {"a processing instruction holding >", head + fields + "</FIELDS><PARAMS/></METADATA><?note a > b\r\n91 c:3 ?>"
                                                   "<ROWDATA><ROW Reel=\"3\" Tank=\"A\"/>" + tail},
        {"a declaration with quoted > before the root",
         "<!DOCTYPE DATAPACKET [ <!ENTITY e \"a > </DATAPACKET>\"> ]>" + head.mid(38) + fields
             + "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Reel=\"3\" Tank=\"A\"/>" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader is only asked about packets it can take, so each remaining case is known to
        // be sound.
        if (!QByteArrayView(c.packet).startsWith("<!DOCTYPE")) {  // the reader refuses a document type
            ASSERT_NO_THROW(lb::packet::read(c.packet));
        }
        // Reports follow in the read with the packet's last piece, after a line end.
        const QByteArray message = "5" + c.packet;
        // The report comes right after the closing tag, with no line end between. It then has to
        // be split from the packet by structure alone.
        const QByteArray stream = message + "91 bay:3\r\n" + "6" + smallPacket;
        const QList<QByteArray> expected = {message, "91 bay:3", "6" + smallPacket};
        // Cuts only inside the packet message, so the second read always holds the packet's end
        // together with the reports.
        for (qsizetype cut = 0; cut <= message.size(); ++cut) {
            MessageFramer framer;
            QList<QByteArray> got = framer.feed(stream.left(cut)).messages;
            got += framer.feed(stream.mid(cut)).messages;
            ASSERT_EQ(show(got), show(expected)) << "cut at " << cut;
            ASSERT_FALSE(framer.insidePacket());
        }
    }
}

// A server that sends part of a packet and then goes on with its reports: the reports
// sent meanwhile come out of the dropped packet's bytes before its loss is declared,
// wherever the packet was cut; what comes after is read as usual.
TEST(ProtocolFraming, ACutPacketIsDroppedAndTheReportsInItsBytesAreRecovered)
{
    const QByteArray packet = "6" + smallPacket;
    // Between elements the first report's read cuts the packet at once; elsewhere the
    // packet takes the reports until the silence and gives them back.
    const struct {
        const char* what;
        QByteArray cut;
        // How many reports come out of the dropped packet's bytes before the loss. That is 4 where
        // the packet stays open through all three reads, and 0 where the first report's read ends
        // the packet at once.
        qsizetype recovered;
    } cuts[] = {
        {"inside the declaration", packet.left(4), 4},
        {"inside a <!", "5<?xml version=\"1.0\"?><!", 4},
        {"inside a comment", "5<?xml version=\"1.0\"?><!-- a note", 4},
        {"inside a quoted value", "7<DATAPACKET><ROWDATA><ROW PIN=\"12", 4},
        {"inside a tag", "7<DATAPACKET><ROWDATA><ROW PIN=\"1\" ", 4},
        {"between elements", packet.left(packet.indexOf("<FIELDS>")), 0},
        {"followed by a packet code with a blank", "5<DATAPACKET><ROWDATA><ROW PIN=\"1\"/>", 0},
    };
    // Reports as the server sends them, each in a read of its own or after a line end.
    const QList<QByteArray> during = {"80  Reel 5 started", "92REEL=5,QTY=2.00\r\n81  a:3", "90 b\r\n"};
    // After the loss: two reports, a packet after a code and a blank, and a packet after a line
    // end. All must be read as usual.
    const QList<QByteArray> after = {"80  Reel 6 started", "92REEL=6,QTY=2.00\r\n", "5 " + smallPacket,
                                     "81  done\r\n6" + smallPacket};
    const QList<QByteArray> read = {"80  Reel 5 started", "92REEL=5,QTY=2.00", "81  a:3", "90 b",
                                    "80  Reel 6 started", "92REEL=6,QTY=2.00", "5 " + smallPacket, "81  done",
                                    "6" + smallPacket};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        MessageFramer framer;
        MessageFramer::Result got = framer.feed(c.cut);
        // Moves each loss position past the messages already gathered, so positions index the
        // combined list.
        const auto take = [&](const MessageFramer::Result& r) {
            for (MessageFramer::Loss loss : r.losses) {
                loss.at += got.messages.size();
                got.losses.append(loss);
            }
            got.messages += r.messages;
        };
        for (const QByteArray& bytes : during)
            take(framer.feed(bytes));
        // Still open only where the structure cannot tell the cut: the silence ends it.
        if (framer.insidePacket())
            take(framer.drop(MessageFramer::Loss::Why::Silence));
        EXPECT_FALSE(framer.insidePacket());
        // Nothing of the dropped packet may stay in the buffer to spoil what follows.
        EXPECT_EQ(framer.bufferedBytes(), 0);
        for (const QByteArray& bytes : after)
            take(framer.feed(bytes));
        EXPECT_EQ(show(got.messages), show(read));
        ASSERT_EQ(got.losses.size(), 1);
        // Every report sent before the loss was declared came out before it.
        EXPECT_EQ(got.losses[0].at, c.recovered);
        EXPECT_EQ(got.losses[0].recovered, c.recovered);
        // A second drop with nothing open declares no further loss.
        EXPECT_TRUE(framer.drop(MessageFramer::Loss::Why::Silence).losses.isEmpty());  // nothing left to drop
    }
}

TEST(ProtocolFraming, TheEndOfTheStreamGivesOutAnUnfinishedPacketOnly)
{
    MessageFramer framer;
    // An empty framer gives nothing at the end of the stream.
    EXPECT_TRUE(framer.finish().messages.isEmpty());
    EXPECT_EQ(show(framer.feed("81  a\r\n7<DATAPACKET><ROW").messages), show({"81  a"}));
    // The unfinished packet is given out as a message of its own, code included.
    EXPECT_EQ(show(framer.finish().messages), show({"7<DATAPACKET><ROW"}));
    EXPECT_FALSE(framer.insidePacket());
    EXPECT_TRUE(framer.finish().messages.isEmpty());  // given out once
    // The framer stays usable after finish.
    EXPECT_EQ(show(framer.feed("80  next").messages), show({"80  next"}));
    EXPECT_TRUE(framer.finish().messages.isEmpty());  // a report is never held back
}

TEST(ProtocolFraming, APacketWaitsForItsEndAcrossManyReads)
{
    // About 100 KiB in all, still under the cap.
    QByteArray big = "7<?xml version=\"1.0\"?>  <DATAPACKET Version=\"2.0\"><ROWDATA>";
    while (big.size() < 100 * 1024)
        big += "<ROW PIN=\"1234\" Name=\"Operator with a long name\"/>";
    big += "</ROWDATA></DATAPACKET>";
    MessageFramer framer;
    QList<QByteArray> got;
    // Fed MaxRead bytes at a time, as a socket would deliver it.
    for (qsizetype at = 0; at < big.size(); at += MaxRead) {
        got += framer.feed(big.mid(at, MaxRead)).messages;
        if (at + MaxRead < big.size()) {
            // Before the last piece, the packet is still being collected and nothing has been
            // given out.
            EXPECT_TRUE(framer.insidePacket());
            EXPECT_TRUE(got.isEmpty());
        }
    }
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first(), big);
}

TEST(ProtocolFraming, APacketPastTheCapIsDroppedOnceAndReadingGoesOn)
{
    const struct {
        const char* what;
        bool silence;  // the server goes silent before the ending
        // The reads that end the dropped packet, fed after the cap has been passed.
        QList<QByteArray> ending;
    } endings[] = {
        {"its closing tag", false, {"<ROW A='80  inside'/></ROWDA", "TA></DATAPACKET>\r\n81  after\r\n"}},
        {"the silence after it", true, {"81  after"}},
    };
    // Each read is one row of a little over 64 KiB, so the cap is crossed part way through a read.
    const QByteArray rows = QByteArray(64 * 1024 - 8, 'x').prepend("<ROW A=\"").append("\"/>");
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        MessageFramer framer;
        int overflows = 0;
        QList<QByteArray> got;
        auto feed = [&](const QByteArray& bytes) {
            const MessageFramer::Result r = framer.feed(bytes);
            overflows += int(r.losses.size());
            got += r.messages;
        };
        feed("80  before\r\n7<DATAPACKET><ROWDATA>");
        qsizetype sent = 0;
        // Goes 256 KiB past the cap, so bytes keep arriving after the overflow.
        while (sent <= MaxPacketBytes + 256 * 1024) {
            feed(rows);
            sent += rows.size();
        }
        // One overflow is declared however many bytes follow it.
        EXPECT_EQ(overflows, 1);
        EXPECT_LT(framer.bufferedBytes(), 64);  // nothing of the dropped packet is kept
        // Still inside the packet: its bytes are skipped until its end.
        EXPECT_TRUE(framer.insidePacket());
        if (e.silence) {
            // A silence after the overflow is a loss of its own, and it ends the skipping.
            const MessageFramer::Result r = framer.drop(MessageFramer::Loss::Why::Silence);
            ASSERT_EQ(r.losses.size(), 1);
            EXPECT_EQ(r.losses[0].why, MessageFramer::Loss::Why::Silence);
        }
        for (const QByteArray& read : e.ending)
            feed(read);
        EXPECT_FALSE(framer.insidePacket());
        EXPECT_EQ(overflows, 1);
        // Only the reports around the dropped packet come out.
        EXPECT_EQ(show(got), show({"80  before", "81  after"}));
    }
}

TEST(ProtocolFraming, APacketOfTheCapsSizeIsWholeAndOneByteMoreIsDropped)
{
    const QByteArray head = "7<DATAPACKET A=\"";
    const QByteArray tail = "\"/>";
    for (const qsizetype size : {MaxPacketBytes, MaxPacketBytes + 1}) {
        // The size counts the whole message, the code byte "7" included.
        const QByteArray packet = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
        // Splits after the code byte, in the middle, one byte before the end, and at the end,
        // where the second read holds only the report.
        for (const qsizetype split : {qsizetype(1), size / 2, size - 1, size}) {
            MessageFramer framer;
            MessageFramer::Result first = framer.feed(packet.left(split));
            const MessageFramer::Result second = framer.feed(packet.mid(split) + "\r\n80  after");
            first.messages += second.messages;
            const bool dropped = size > MaxPacketBytes;
            EXPECT_EQ(first.losses.size() + second.losses.size(), dropped ? 1 : 0) << size << " split at " << split;
            // A dropped packet leaves only the report. A whole one comes out before it.
            ASSERT_EQ(first.messages.size(), dropped ? 1 : 2) << size << " split at " << split;
            if (!dropped) {
                // EXPECT_TRUE on the comparison keeps a failure from printing two values of the
                // cap's size.
                EXPECT_TRUE(first.messages.front() == packet);
            }
            EXPECT_EQ(first.messages.back(), "80  after");
        }
    }
}

TEST(ProtocolDecoding, EveryMessageKindIsDecoded)
{
    struct Case {
        QByteArray message;
        MessageKind kind;
        QString subCode;
        QString text;
        std::optional<qint32> reel;
        QString reelValue;
        QString qtyValue;
    };
    // A fill report (8) skips two characters after the sub-code before its text, while a
    // transaction report (9) takes the text right after it. 90 and 91 read the reel after the
    // first colon like atol. 92 finds REEL and QTY in the comma list; the first REEL wins and a
    // quoted item counts whole. A zero byte ends a message, and any other first byte makes it
    // ignored.
    const QList<Case> cases = {
        {"80xyFill started", MessageKind::FillReport, "0", "Fill started", {}, {}, {}},
        {"81  Fill ended on reel 3", MessageKind::FillReport, "1", "Fill ended on reel 3", {}, {}, {}},
        {"87  Reel Busy", MessageKind::FillReport, "7", "Reel Busy", {}, {}, {}},
        {"80", MessageKind::FillReport, "0", "", {}, {}, {}},
        {"80ab", MessageKind::FillReport, "0", "", {}, {}, {}},
        {"8", MessageKind::FillReport, "", "", {}, {}, {}},
        {"80  ab\0cd", MessageKind::FillReport, "0", "ab", {}, {}, {}},
        {"90 Dispense complete", MessageKind::TransactionReport, "0", " Dispense complete", {}, {}, {}},
        {"91Reel finished :7", MessageKind::TransactionReport, "1", "Reel finished :7", 7, {}, {}},
        {"91a: -3x", MessageKind::TransactionReport, "1", "a: -3x", -3, {}, {}},
        {"90a:b", MessageKind::TransactionReport, "0", "a:b", 0, {}, {}},
        {"91a:5:6", MessageKind::TransactionReport, "1", "a:5:6", 5, {}, {}},
        {"92REEL=3,QTY=2.5", MessageKind::TransactionReport, "2", "REEL=3,QTY=2.5", {}, "3", "2.5"},
        {"92reel=3 qty=1", MessageKind::TransactionReport, "2", "reel=3 qty=1", {}, "3", "1"},
        {"92QTY=2.5", MessageKind::TransactionReport, "2", "QTY=2.5", {}, "", "2.5"},
        {"92REEL=1,REEL=2,PRICE=4:5", MessageKind::TransactionReport, "2", "REEL=1,REEL=2,PRICE=4:5", {}, "1", ""},
        {"92\"REEL=4\",JOB=\"a b\",QTY=7", MessageKind::TransactionReport, "2", "\"REEL=4\",JOB=\"a b\",QTY=7", {}, "4", "7"},
        {"93Reel:5", MessageKind::TransactionReport, "3", "Reel:5", {}, {}, {}},
        {"9", MessageKind::TransactionReport, "", "", {}, {}, {}},
        {"4anything", MessageKind::Ignored, "", "", {}, {}, {}},
        {"0", MessageKind::Ignored, "", "", {}, {}, {}},
        {"X80", MessageKind::Ignored, "", "", {}, {}, {}},
        {"", MessageKind::Ignored, "", "", {}, {}, {}},
        {QByteArray("\0" "80  x", 6), MessageKind::Ignored, "", "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const DecodedMessage d = decodeMessage(c.message);
        const std::string what = c.message.toStdString();
        EXPECT_EQ(d.kind, c.kind) << what;
        EXPECT_EQ(d.subCode, c.subCode) << what;
        EXPECT_EQ(d.text, c.text) << what;
        EXPECT_EQ(d.reportedReel, c.reel) << what;
        EXPECT_EQ(d.reelValue, c.reelValue) << what;
        EXPECT_EQ(d.qtyValue, c.qtyValue) << what;
        // Reports carry no packet bytes.
        EXPECT_TRUE(d.packet.isEmpty()) << what;
    }
}

// Every byte as the sub-code of both report kinds: "80" starts a fill, "81" ends one, any
// other fill report says the fill has not started; "90" and "91" are reel reports, "92" a
// dispense record, any other transaction report neither.
TEST(ProtocolDecoding, ReportSubCodesAreReadByTheirOneCharacter)
{
    // Byte 0 is left out, since a zero byte ends a message.
    for (int byte = 1; byte < 256; ++byte) {
        const char code = static_cast<char>(byte);
        SCOPED_TRACE(byte);
        const DecodedMessage fill = decodeMessage(QByteArray("8") + code + "  text");
        EXPECT_EQ(fill.isStarted(), code == '0');
        EXPECT_EQ(fill.isEndOfFill(), code == '1');
        EXPECT_FALSE(fill.isReelReport() || fill.isDispenseRecord());  // a fill report is neither

        const DecodedMessage transaction = decodeMessage(QByteArray("9") + code + "a:7");
        EXPECT_FALSE(transaction.isEndOfFill());
        EXPECT_EQ(transaction.isReelReport(), code == '0' || code == '1');
        EXPECT_EQ(transaction.isDispenseRecord(), code == '2');
        // Only 90 and 91 give a reel, even with "a:7" in every text.
        EXPECT_EQ(transaction.reportedReel.has_value(), code == '0' || code == '1');
    }
}

TEST(ProtocolDecoding, PacketMessagesCarryTheBytesAfterTheCode)
{
    const struct {
        char code;
        MessageKind kind;
    } cases[] = {{'5', MessageKind::OutletMap}, {'6', MessageKind::SystemSettings}, {'7', MessageKind::UserList}};
    for (const auto& c : cases) {
        // The code char turns into a QByteArray on concatenation, so each message is the code
        // followed by the packet.
        const DecodedMessage d = decodeMessage(c.code + smallPacket);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.packet, smallPacket);
    }
    // A zero byte ends the message, packets included.
    EXPECT_EQ(decodeMessage(QByteArray("5<A/>\0<B/>", 10)).packet, QByteArray("<A/>"));
    EXPECT_EQ(decodeMessage("6").packet, QByteArray());
    // A lone code still gives its kind, with an empty packet.
    EXPECT_EQ(decodeMessage("6").kind, MessageKind::SystemSettings);
}

TEST(ProtocolDecoding, ServerTextsInTheCodePageAreRead)
{
    // 0xFC is not valid UTF-8 here, so the text is read through the code page.
    EXPECT_EQ(decodeMessage("80  K\xFChlung").text, QString::fromUtf8("Kühlung"));
}

TEST(ProtocolCommaList, ItemsAreCutAtCommasAndBlanksWithQuotedItemsWhole)
{
    const struct {
        QString body;
        // Commas and runs of blanks, tabs or control characters separate items. Two commas make an
        // empty item, while a trailing comma makes none. Quotes keep an item whole only when it
        // starts with one; a doubled quote stands for one quote, and an open quote runs to the
        // end.
        QStringList items;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"a b\tc", {"a", "b", "c"}},
        {"  a , b  ", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"", {}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open ended", {"open ended"}},
        {"\"\"", {""}},
        {"NAME=\"a b\"", {"NAME=\"a", "b\""}},
        {QString("a") + QChar(1) + "b", {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommaList(c.body), c.items) << c.body.toStdString();
}

TEST(ProtocolCommaList, ValuesAreFoundByNameWithoutRegardToCase)
{
    // "Reel=4" comes before "reel=9", so the first match by name wins.
    const QStringList items = {"JOB", "Reel=4", "QTY=", "reel=9", "A=b=c"};
    EXPECT_EQ(commaListValue(items, "REEL"), "4");
    EXPECT_EQ(commaListValue(items, "qty"), "");
    // The value is everything after the first "=".
    EXPECT_EQ(commaListValue(items, "a"), "b=c");
    EXPECT_EQ(commaListValue(items, "JOB"), "");  // an item without "=" names nothing
    EXPECT_EQ(commaListValue(items, "PRICE"), "");
}

TEST(ProtocolCommaList, ItemsOfANameAreDroppedWithTheirSeparatorsAndTheRestStaysAsReceived)
{
    // Each item with the name and "=" is dropped together with the separators after it. Everything
    // else stays byte for byte, including leading blanks and a trailing CR LF. "PINS", "XPIN" and
    // a bare "PIN" are other items.
    const struct {
        QString body;
        QString kept;
    } cases[] = {
        {"REEL=3,QTY=1.5,PIN=1234", "REEL=3,QTY=1.5"},
        {"PIN=1234,REEL=3,QTY=1.5", "REEL=3,QTY=1.5"},
        {"REEL=3, PIN=1234 ,QTY=1.5", "REEL=3, QTY=1.5"},
        {"A,\"PIN=1\"B", "A,B"},
        {"PIN=1234,\r\n", "\r\n"},
        {"REEL=3,pin=1234,Pin=99,QTY=1.5\r\n", "REEL=3,QTY=1.5\r\n"},
        {"  PIN=1 ,REEL=x", "  REEL=x"},
        {"\"PIN=1, 2\",REEL=3", "REEL=3"},
        {"PIN=1234", ""},
        {"REEL=3,QTY=1,PIN=5,PIN=6", "REEL=3,QTY=1"},
        {"REEL=3,PINS=4,PIN,XPIN=5", "REEL=3,PINS=4,PIN,XPIN=5"},  // other names, and no "="
        {"REEL=3 QTY=4", "REEL=3 QTY=4"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutCommaListItems(c.body, "PIN"), c.kept) << c.body.toStdString();
}

// Over any body: the items read from what is kept are the items read from the body
// without those of the name, and a body without such items is kept byte for byte.
TEST(ProtocolCommaList, DroppingItemsKeepsEveryOtherItemForAnyBody)
{
    // 14 pieces taken 4 at a time give 14^4 = 38416 bodies. They mix quotes, separators, "=" and
    // the name in any order.
    const QString pieces[] = {"PIN=12", "pin=3", "REEL=4", "QTY=1.5", ",", ", ", " ", "\"", "\"PIN=9,\"",
                              "=", "PIN", "\r\n", "x", "\"\""};
    constexpr int Count = int(std::size(pieces));
    for (int n = 0; n < Count * Count * Count * Count; ++n) {
        QString body;
        for (int i = 0, rest = n; i < 4; ++i, rest /= Count)
            body += pieces[rest % Count];
        QStringList expected;
        // An item is removed when the part before its first "=" equals PIN without regard to case,
        // the same rule the dropping uses.
        for (const QString& item : splitCommaList(body))
            if (!(item.indexOf('=') >= 0 && item.left(item.indexOf('=')).compare("PIN", Qt::CaseInsensitive) == 0))
                expected << item;
        const QString kept = withoutCommaListItems(body, "PIN");
        ASSERT_EQ(splitCommaList(kept), expected) << body.toStdString() << " -> " << kept.toStdString();
        // When nothing was removed, the kept text must be the body itself.
        if (expected.size() == splitCommaList(body).size()) {
            ASSERT_EQ(kept, body);
        }
    }
}

TEST(ProtocolNumbers, LeadingIntegersAreReadLikeAtol)
{
    const struct {
        QString text;
        // Leading whitespace and one sign are skipped. Reading stops at the first non-digit, and a
        // blank between the sign and the digits gives 0. Values past the 32-bit range are held at
        // INT_MAX or INT_MIN instead of wrapping.
        qint32 value;
    } cases[] = {
        {"7", 7}, {"  7", 7}, {"\t\r\n12 3", 12}, {"+7", 7}, {"-7", -7}, {"7x", 7}, {"x7", 0},
        {"", 0}, {"- 7", 0}, {"0042", 42}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"-2147483648", INT_MIN}, {"2147483647", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readLeadingInteger(c.text), c.value) << c.text.toStdString();
}

TEST(ProtocolNumbers, WholeIntegersConvertOrRaiseAnErrorNamingTheValue)
{
    EXPECT_EQ(toInteger("3"), 3);
    EXPECT_EQ(toInteger("-3"), -3);
    EXPECT_EQ(toInteger("+3"), 3);
    EXPECT_EQ(toInteger("0042"), 42);
    // Unlike readLeadingInteger, the whole text must be a number: empty text, fractions, trailing
    // letters, overflow, a lone sign and hex are all refused.
    for (const QString bad : {"", "3.5", "abc", "3x", "99999999999", "-", "0x10"}) {
        try {
            toInteger(bad);
            // Reached only when no error was thrown.
            ADD_FAILURE() << "no error for '" << bad.toStdString() << "'";
        } catch (const lb::Error& e) {
            // The error text quotes the value as given.
            EXPECT_EQ(e.text(), "'" + bad + "' is not a valid integer value");
        }
    }
}

TEST(ProtocolTexts, QuantitiesUseTheLocaleDecimalSeparatorForTheFirstDotOnly)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(localisedQuantity("2.5", german), "2,5");
    // Only the first dot is replaced and no grouping is added. So "1.234.5" becomes "1,234.5", not
    // a thousands-grouped number.
    EXPECT_EQ(localisedQuantity("1.234.5", german), "1,234.5");
    EXPECT_EQ(localisedQuantity("2.5", english), "2.5");
    EXPECT_EQ(localisedQuantity("25", german), "25");
    EXPECT_EQ(localisedQuantity("", german), "");
    // 10001 characters: the text keeps its length and the comma lands at position 5000.
    const QString longQty = QString(5000, '9') + "." + QString(5000, '1');
    const QString shown = localisedQuantity(longQty, german);
    EXPECT_EQ(shown.size(), longQty.size());
    EXPECT_EQ(shown.indexOf(','), 5000);
}

TEST(ProtocolTexts, TransactionAndReleaseTextsFollowTheirFormats)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // A local time without a zone, so the text shows 14:05:07 as given.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    // The user's short date and long time, without a time zone.
    EXPECT_EQ(transactionText("Reel", 3, "2,5", "L", when, german), "Reel 3 = 2,5 L : 09.03.24 14:05:07");
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    // The same time in the US format: a short year, no leading zeros and a 12-hour clock.
    EXPECT_EQ(transactionText("Reel", 3, "2.5", "L", when, american), "Reel 3 = 2.5 L : 3/9/24 2:05:07 PM");
    // Texts holding format markers are taken literally.
    EXPECT_EQ(transactionText("%2", -1, "%1", "%5", when, german), "%2 -1 = %1 %5 : 09.03.24 14:05:07");
    // The release text is the text, " : " and the reel number, zero included.
    EXPECT_EQ(reelReleasedText("Reel Inactive", 3), "Reel Inactive : 3");
    EXPECT_EQ(reelReleasedText("Reel Inactive", 0), "Reel Inactive : 0");
}
