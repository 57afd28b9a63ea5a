// The framer's promise: a stream of sound packets and reports, each report in a read of
// its own or after a line end, comes out as exactly those messages wherever the reads cut
// the packets, and a read may end one or two bytes after the line end before a message.
// The input drives a generator: packets from the packet writer with fuzzed data sets,
// packets with odd but legal content (comments, CDATA sections, instructions and blank
// text holding report codes, line ends and "</DATAPACKET>", raw line ends in values, the
// old writer's extra </PARAMS>, document type declarations whose subsets hold quotes and
// brackets in comments and instructions, comments and instructions right after the root,
// which are no part of the message), packets at the size cap, packets the server leaves
// unfinished (dropped at its silence), reports; and the places where the reads are cut.
// A stream may also hold a packet with a stray end tag or start tag (which no reader
// accepts): then every report sent must still come out, in order.
#include "client/core/connection/messageframer.h"
#include "client/core/connection/protocol.h"
#include "client/core/datasets/datapacket.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

using lb::protocol::MaxPacketBytes;
using lb::protocol::MaxRead;
using lb::protocol::MessageFramer;

namespace {

// The fuzzer's bytes as choices; zeros once they run out.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
    unsigned below(unsigned n) { return n <= 1 ? 0 : (n <= 256 ? byte() % n : (byte() << 8 | byte()) % n); }
    QByteArray text(unsigned most)
    {
        const unsigned n = std::min<unsigned>(below(most + 1), unsigned(size_ - std::min(at_, size_)));
        QByteArray t = lbfuzz::bytesOf(data_ + at_, n);
        at_ += n;
        return t;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

QByteArray without(QByteArray text, const char* bytes)
{
    for (const char* b = bytes; *b; ++b)
        text.replace(*b, QByteArray());
    return text;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

QByteArray lineEnds(Choices& in)
{
    static const char* const kinds[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
    return kinds[in.below(5)];
}

// A packet of the writer from a fuzzed data set.
QByteArray writtenPacket(Choices& in)
{
    QList<lb::FieldDef> fields;
    const unsigned count = 1 + in.below(4);
    for (unsigned i = 0; i < count; ++i) {
        static const lb::FieldType types[] = {lb::FieldType::Integer, lb::FieldType::Text, lb::FieldType::Float,
                                              lb::FieldType::Boolean};
        lb::FieldDef field;
        // Names are XML names (a row carries them as its attributes' names), digits included.
        QString name = QStringLiteral("F");
        for (const char c : in.text(8))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
                name += QLatin1Char(c);
        field.name = name + QString::number(i);
        field.type = types[in.below(4)];
        field.width = 40;
        fields.append(field);
    }
    std::vector<lb::Record> records(in.below(4));
    for (lb::Record& record : records) {
        for (const lb::FieldDef& field : fields) {
            switch (field.type) {
            case lb::FieldType::Integer: record.append(qint32(in.byte() << 8 | in.byte()) - 30000); break;
            case lb::FieldType::Float: record.append(double(qint32(in.byte() << 8 | in.byte())) / 7.0); break;
            case lb::FieldType::Boolean: record.append(in.byte() % 2 == 0); break;
            default: record.append(QString::fromLatin1(in.text(40))); break;
            }
        }
    }
    std::vector<const lb::Record*> pointers;
    for (const lb::Record& record : records)
        pointers.push_back(&record);
    return lb::packet::write(fields, pointers, 0);
}

// Legal content that looks like the end of a packet or the start of a report.
QByteArray oddPiece(Choices& in)
{
    const QByteArray text = in.text(24) + "\r\n91 b:3\n80  x</DATAPACKET>5<DATAPACKET>" + in.text(8);
    switch (in.below(5)) {
    case 0: return "<!--" + without(text, "-") + "-->";
    case 1: return "<![CDATA[" + without(text, "]") + "]]>";
    case 2: return "<?note " + without(text, "?") + "?>";
    case 3: {
        // Text between elements: no report code, which after a line end or at a read's
        // start cuts a packet (a server gone on with its reports).
        QByteArray between = without(text, "<&");
        for (char& c : between)
            c = c == '8' || c == '9' ? '7' : c;
        return between;
    }
    default: return "<ROW Line91='" + without(text, "<&'") + "' A=\"" + without(in.text(8), "<&\"") + "\"/>";
    }
}

// A document type declaration whose internal subset holds quotes and brackets inside
// comments and instructions: the framer must still find its end.
QByteArray documentType(Choices& in)
{
    static const char* const subsets[] = {"", " [<!-- the reel's map -->]", " [<?note it's ] \" here?>]",
                                          " [<!ENTITY e \"a ]> '\"><!-- ' [ --><?x \"?>]", " SYSTEM \"a[b.dtd\""};
    return QByteArray("<!DOCTYPE DATAPACKET") + subsets[in.below(5)] + ">";
}

// A written packet with odd pieces put after the root's start tag, before its end tag.
QByteArray oddPacket(Choices& in)
{
    QByteArray packet = writtenPacket(in);
    if (in.below(3) == 0)  // the old writer's habit
        packet.replace("/></METADATA>", "/></PARAMS></METADATA>");
    if (in.below(4) == 0)
        packet.insert(packet.indexOf("<DATAPACKET"), documentType(in));
    const qsizetype first = packet.indexOf('>', packet.indexOf("<DATAPACKET")) + 1;
    const qsizetype last = packet.lastIndexOf("</DATAPACKET>");
    // Places between the written elements, taken before anything is put in.
    // The extra </PARAMS> must stay the tag right after the self-closed PARAMS.
    const qsizetype habit = packet.indexOf("/></PARAMS>") + 2;
    std::vector<qsizetype> places;
    for (qsizetype i = first; i <= last; ++i)
        if ((i == first || packet[i - 1] == '>') && i != habit)
            places.push_back(i);
    std::vector<qsizetype> chosen;
    for (unsigned n = 1 + in.below(3); n > 0; --n)
        chosen.push_back(places[in.below(unsigned(places.size()))]);
    std::sort(chosen.begin(), chosen.end());
    for (auto at = chosen.rbegin(); at != chosen.rend(); ++at)
        packet.insert(*at, oddPiece(in));
    return packet;
}

// A packet of about the cap's size: whole up to the cap, dropped beyond it. Made once
// for each size: megabytes made anew on every run would cost more than the framing.
QByteArray capPacket(Choices& in, char code)
{
    static std::map<std::pair<char, qsizetype>, QByteArray> made;
    const qsizetype size = MaxPacketBytes - 2 + in.below(5);
    QByteArray& packet = made[{code, size}];
    if (packet.isEmpty()) {
        const QByteArray head = QByteArray(1, code) + "<DATAPACKET A=\"";
        const QByteArray tail = "\"/>";
        packet = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    }
    return packet;
}

// What may follow a packet's root directly: comments and instructions, skipped.
QByteArray afterRoot(Choices& in)
{
    switch (in.below(4)) {
    case 0: return "<!-- saved\r\n81 by x -->";
    case 1: return "<?saved 91 x:3\r\n?><!---->";
    default: return {};
    }
}

// A stray end tag or start tag inside a packet: no reader takes it.
QByteArray brokenPacket(Choices& in)
{
    QByteArray packet = writtenPacket(in);
    const qsizetype at = packet.indexOf("<ROWDATA>");
    packet.insert(at < 0 ? packet.size() : at, in.below(2) ? "</X>" : "<X>");
    return packet;
}

struct Read {
    QByteArray bytes;
    bool silence = false;  // the server goes silent: the framer drops an unfinished packet
};

class Stream {
public:
    std::vector<Read> reads;
    QList<QByteArray> expected;
    int overflows = 0;
    bool broken = false;  // a packet no reader takes: only the reports are known to come out
    QList<QByteArray> reports;

    void report(Choices& in)
    {
        separate(in, true);
        QByteArray r = QByteArray(1, in.byte() % 2 ? '9' : '8') + char('0' + in.below(10));
        if (in.below(16) == 0)
            r += QByteArray(MaxRead - 2, 'y');  // the longest one
        else
            r += without(in.text(64), "\r\n");
        // A read may end one byte after the line end before it: its code waits there.
        if (!current_.isEmpty() && isLineEnd(current_.back()) && in.below(4) == 0) {
            current_ += r.left(1);
            endRead();
            current_ += r.mid(1);
        } else {
            current_ += r;
        }
        expected.append(r);
        reports.append(r);
        afterReport_ = true;
    }

    // A packet message, cut into reads; `whole` false: the server stops before its end.
    // `after`: what follows its root and is no part of the message.
    void packet(Choices& in, QByteArray message, bool whole, const QByteArray& after = {})
    {
        separate(in, false);
        if (!whole) {
            // Its bytes are framed again when it is dropped: none of them may read as a
            // report there (the trade a lost packet makes is the recovery tests' business).
            for (char& c : message)
                c = c == '8' || c == '9' ? '7' : c;
        }
        const bool atReadStart = current_.isEmpty();
        if (atReadStart && in.below(4) == 0)
            message.insert(1, lineEnds(in) + " ");  // blanks between code and markup
        // A read may end anywhere in it, one or two bytes after the line end before it
        // too: those bytes wait for the next read to tell. Only a packet that the
        // server leaves must show its code and markup before it ends.
        const qsizetype least = atReadStart || whole ? 1 : 3;
        const qsizetype end = whole ? message.size() : std::max(least, 1 + qsizetype(in.below(unsigned(message.size() - 1))));
        qsizetype from = 0;
        for (unsigned cuts = in.below(5); cuts > 0 && from < end; --cuts) {
            const qsizetype step = 1 + in.below(unsigned(std::min<qsizetype>(end - from, 1 << 16)));
            const qsizetype cut = std::max(from + step, least);
            if (cut >= end)
                break;
            current_ += message.mid(from, cut - from);
            endRead();
            from = cut;
        }
        current_ += message.mid(from, end - from);
        afterReport_ = false;
        if (whole)
            current_ += after;
        if (!whole) {
            endRead();
            reads.push_back({{}, true});
        } else if (message.size() > MaxPacketBytes) {
            ++overflows;
        } else {
            expected.append(message);
        }
    }

    void endRead()
    {
        if (!current_.isEmpty())
            reads.push_back({current_, false});
        current_.clear();
    }

private:
    // Before the next message: a new read, or a line end in the same read (which a report
    // needs after it, and before it too).
    void separate(Choices& in, bool report)
    {
        if (current_.isEmpty())
            return;
        switch (in.below(3)) {
        case 0: endRead(); break;
        case 1: current_ += lineEnds(in); break;
        default:
            if (afterReport_ || report)
                current_ += lineEnds(in);
            break;
        }
    }

    QByteArray current_;
    bool afterReport_ = false;
};

QString shown(const QList<QByteArray>& messages)
{
    QStringList parts;
    for (const QByteArray& m : messages)
        parts << QString::fromLatin1((m.size() > 300 ? m.left(150) + "..." + m.right(150) : m).toPercentEncoding(" <>/=\"'?!:;,.[]-"));
    return parts.join(QStringLiteral("\n | "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Choices in(data, size);
    Stream stream;
    // One packet at the cap at most, and in few inputs: each costs megabytes.
    bool capSent = in.byte() % 64 != 0;
    for (int messages = 0; !in.empty() && messages < 64; ++messages) {
        const char code = char('5' + in.below(3));
        switch (in.below(8)) {
        case 0:
        case 1: stream.report(in); break;
        case 2:
        case 3: stream.packet(in, code + writtenPacket(in), true); break;
        case 4:
        case 5: stream.packet(in, code + oddPacket(in), true, afterRoot(in)); break;
        case 6:
            // One broken packet at most: a stray start tag in one and a stray end tag in a
            // later one would make one element of them, reports between taken for text.
            if (!stream.broken && in.below(8) == 0) {
                stream.broken = true;
                stream.packet(in, code + brokenPacket(in), true);
            } else {
                stream.packet(in, code + oddPacket(in), false);
            }
            break;
        default:
            if (!capSent) {
                stream.packet(in, capPacket(in, code), true);
                capSent = true;
            }
            break;
        }
    }
    stream.endRead();

    MessageFramer framer;
    QList<QByteArray> got;
    int overflows = 0;
    int otherLosses = 0;
    const auto take = [&](const MessageFramer::Result& result) {
        got += result.messages;
        for (const MessageFramer::Loss& loss : result.losses)
            (loss.why == MessageFramer::Loss::Why::Cap ? overflows : otherLosses) += 1;
    };
    for (const Read& read : stream.reads) {
        if (read.silence) {
            const int before = otherLosses;
            take(framer.drop(MessageFramer::Loss::Why::Silence));
            if (!stream.broken)
                lbfuzz::check(otherLosses == before + 1, "an unfinished packet was not open at the silence");
            continue;
        }
        take(framer.feed(read.bytes));
    }
    const auto detail = [&] {
        QList<QByteArray> reads;
        for (const Read& read : stream.reads)
            reads.append(read.silence ? QByteArray("(silence)") : read.bytes);
        return QStringLiteral("reads:\n   %1\nsent:\n   %2\nframed:\n   %3")
            .arg(shown(reads), shown(stream.expected), shown(got));
    };
    if (stream.broken) {
        // Whatever the broken packet swallowed comes out once the silence drops it.
        take(framer.drop(MessageFramer::Loss::Why::Silence));
        take(framer.finish());
        qsizetype next = 0;
        for (const QByteArray& message : got)
            if (next < stream.reports.size() && message == stream.reports[next])
                ++next;
        if (next != stream.reports.size())
            lbfuzz::fail("a report sent after a broken packet did not come out", detail());
        return 0;
    }
    if (framer.insidePacket() || !framer.finish().messages.isEmpty())
        lbfuzz::fail("a packet was left open at the end", detail());
    if (overflows != stream.overflows)
        lbfuzz::fail("not every packet past the cap was dropped once", detail());
    if (otherLosses != 0 && otherLosses != int(std::count_if(stream.reads.begin(), stream.reads.end(),
                                                               [](const Read& r) { return r.silence; })))
        lbfuzz::fail("a sound packet was dropped", detail());
    if (got != stream.expected)
        lbfuzz::fail("the messages differ from those sent", detail());
    for (const QByteArray& message : got)
        (void)lb::protocol::decodeMessage(message).isEndOfFill();
    return 0;
}
