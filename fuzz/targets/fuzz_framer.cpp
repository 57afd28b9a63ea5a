// The framer's promise: a stream of sound packets and reports, each report in a read of
// its own or after a line end, comes out as exactly those messages wherever the reads cut
// the packets. The input drives a generator: packets from the packet writer with fuzzed
// data sets, packets with odd but legal content (comments, CDATA sections, instructions
// and text holding report codes, line ends and "</DATAPACKET>", raw line ends in values),
// packets at the size cap, packets the server leaves unfinished (dropped at its silence),
// reports; and the places where the reads are cut.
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
    case 3: return without(text, "<&");  // text between elements
    default: return "<ROW Line91='" + without(text, "<&'") + "' A=\"" + without(in.text(8), "<&\"") + "\"/>";
    }
}

// A written packet with odd pieces put after the root's start tag, before its end tag.
QByteArray oddPacket(Choices& in)
{
    QByteArray packet = writtenPacket(in);
    const qsizetype first = packet.indexOf('>', packet.indexOf("<DATAPACKET")) + 1;
    const qsizetype last = packet.lastIndexOf("</DATAPACKET>");
    // Places between the written elements, taken before anything is put in.
    std::vector<qsizetype> places;
    for (qsizetype i = first; i <= last; ++i)
        if (i == first || packet[i - 1] == '>')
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

struct Read {
    QByteArray bytes;
    bool silence = false;  // the server goes silent: the framer drops an unfinished packet
};

class Stream {
public:
    std::vector<Read> reads;
    QList<QByteArray> expected;
    int overflows = 0;

    void report(Choices& in)
    {
        separate(in, true);
        QByteArray r = QByteArray(1, in.byte() % 2 ? '9' : '8') + char('0' + in.below(10));
        if (in.below(16) == 0)
            r += QByteArray(MaxRead - 2, 'y');  // the longest one
        else
            r += without(in.text(64), "\r\n");
        current_ += r;
        expected.append(r);
        afterReport_ = true;
    }

    // A packet message, cut into reads; `whole` false: the server stops before its end.
    void packet(Choices& in, QByteArray message, bool whole)
    {
        separate(in, false);
        const bool atReadStart = current_.isEmpty();
        if (atReadStart && in.below(4) == 0)
            message.insert(1, lineEnds(in) + " ");  // blanks between code and markup
        // A read may end anywhere in it, but inside a read a packet is told from the
        // text before it by its code and markup.
        const qsizetype least = atReadStart ? 1 : 3;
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
        case 5: stream.packet(in, code + oddPacket(in), true); break;
        case 6: stream.packet(in, code + oddPacket(in), false); break;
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
    for (const Read& read : stream.reads) {
        if (read.silence) {
            lbfuzz::check(framer.dropPacket(), "an unfinished packet was not open at the silence");
            continue;
        }
        const MessageFramer::Result result = framer.feed(read.bytes);
        got += result.messages;
        overflows += result.overflowed ? 1 : 0;
    }
    const auto detail = [&] {
        QList<QByteArray> reads;
        for (const Read& read : stream.reads)
            reads.append(read.silence ? QByteArray("(silence)") : read.bytes);
        return QStringLiteral("reads:\n   %1\nsent:\n   %2\nframed:\n   %3")
            .arg(shown(reads), shown(stream.expected), shown(got));
    };
    if (framer.insidePacket() || !framer.finish().isEmpty())
        lbfuzz::fail("a packet was left open at the end", detail());
    if (overflows != stream.overflows)
        lbfuzz::fail("not every packet past the cap was dropped once", detail());
    if (got != stream.expected)
        lbfuzz::fail("the messages differ from those sent", detail());
    for (const QByteArray& message : got)
        (void)lb::protocol::decodeMessage(message).isEndOfFill();
    return 0;
}
