#include "client/core/connection/messageframer.h"

#include <algorithm>

namespace lb::protocol {
namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; }
// What may follow "<" at the start of a packet: a declaration, comment or element.
bool isMarkupStart(char c) { return isLetter(c) || c == '?' || c == '!' || c == '_' || c == ':'; }
bool isPacketCode(char c) { return c >= '5' && c <= '7'; }
bool isReportCode(char c) { return c == '8' || c == '9'; }
// A line end, a report's code and a digit: the three bytes of a report line's start.
bool isReportLine(char lineEnd, char code, char digit) { return isLineEnd(lineEnd) && isReportCode(code) && isDigit(digit); }

enum class Verdict { No, Yes, Undecided };  // Undecided: the bytes end before it can be told

// A data packet message at pos: 5, 6 or 7, then markup; blanks may stand between the
// code and the markup where `blanks` allows them.
Verdict packetStartsAt(QByteArrayView bytes, qsizetype pos, bool blanks)
{
    if (!isPacketCode(bytes[pos]))
        return Verdict::No;
    qsizetype j = pos + 1;
    while (blanks && j < bytes.size() && isXmlSpace(bytes[j]))
        ++j;
    if (j == bytes.size())
        return Verdict::Undecided;
    if (bytes[j] != '<')
        return Verdict::No;
    if (++j == bytes.size())
        return Verdict::Undecided;
    return isMarkupStart(bytes[j]) ? Verdict::Yes : Verdict::No;
}

// Where a run of line ends inside a read separates two messages: before a report's code
// and sub-code, or before a packet's code and markup.
Verdict messageStartsAt(QByteArrayView bytes, qsizetype pos)
{
    if (isReportCode(bytes[pos])) {
        if (pos + 1 == bytes.size())
            return Verdict::Undecided;
        return isDigit(bytes[pos + 1]) ? Verdict::Yes : Verdict::No;
    }
    return packetStartsAt(bytes, pos, false);
}

// The first line end of a dropped packet's bytes that a report's code and a digit
// follow, whatever the markup around it; -1 when there is none.
qsizetype firstReportLine(QByteArrayView bytes)
{
    // By the line ends alone (a library search): a packet at the cap has megabytes.
    qsizetype first = -1;
    for (const char lineEnd : {'\n', '\r'}) {
        const qsizetype limit = first < 0 ? bytes.size() : first;
        for (qsizetype i = bytes.indexOf(lineEnd, 1); i >= 0 && i < limit && i + 2 < bytes.size();
             i = bytes.indexOf(lineEnd, i + 1)) {
            if (isReportLine(bytes[i], bytes[i + 1], bytes[i + 2])) {
                first = i;
                break;
            }
        }
    }
    return first;
}

QByteArray joined(QByteArrayView a, QByteArrayView b)
{
    QByteArray bytes;
    bytes.reserve(a.size() + b.size());
    bytes.append(a);
    bytes.append(b);
    return bytes;
}

QByteArray withoutTrailingLineEnds(QByteArray bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && isLineEnd(bytes[end - 1]))
        --end;
    bytes.truncate(end);
    return bytes;
}

}  // namespace

// A loss declared once the re-scan has framed the dropped packet's own bytes.
struct MessageFramer::Pending {
    qsizetype boundary;  // where the dropped packet's bytes end in the re-scanned bytes
    Loss::Why why;
    qsizetype before;    // the messages given out before the re-scan
    qsizetype shift = 0;  // where the bytes being framed start in the re-scanned bytes
    bool declared = false;

    void declare(Result& result)
    {
        if (declared)
            return;
        declared = true;
        const qsizetype at = result.messages.size();
        result.losses.append({why, at, at - before});
    }
};

MessageFramer::Result MessageFramer::feed(QByteArrayView read)
{
    Result result;
    if (!read.isEmpty())  // nothing to tell the bytes held back by
        frameRead(read, result, false, nullptr);
    return result;
}

MessageFramer::Result MessageFramer::finish()
{
    Result result;
    releaseHeld(result);
    if (mode_ == Mode::Packet && !afterRoot_)
        result.messages.append(packet_);
    reset();
    mode_ = Mode::Lines;
    return result;
}

MessageFramer::Result MessageFramer::drop(Loss::Why why)
{
    Result result;
    const bool last = why == Loss::Why::Silence;
    if (insidePacket()) {
        const QByteArray kept = std::exchange(packet_, {});
        dropKept(kept, kept.size(), why, {}, result, last);
    }
    if (last)
        releaseHeld(result);
    return result;
}

void MessageFramer::releaseHeld(Result& result)
{
    if (held_.isEmpty())
        return;
    const QByteArray held = std::exchange(held_, {});
    mode_ = Mode::Lines;
    frame(held, result, true, nullptr);
}

void MessageFramer::frameRead(QByteArrayView read, Result& result, bool last, Pending* pending)
{
    if (held_.isEmpty()) {
        frame(read, result, last, pending);
        return;
    }
    // The bytes held back at the end of the last read start this one.
    const QByteArray bytes = joined(held_, read);
    if (pending)
        pending->shift -= held_.size();
    held_.clear();
    frame(bytes, result, last, pending);
}

void MessageFramer::frame(QByteArrayView bytes, Result& result, bool last, Pending* pending)
{
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (pending && pos + pending->shift >= pending->boundary)
            pending->declare(result);
        switch (mode_) {
        case Mode::Lines: pos = frameLine(bytes, pos, result, last); break;
        case Mode::AfterRoot: pos = frameAfterRoot(bytes, pos, last); break;
        default: pos = framePacket(bytes, pos, result, last); break;
        }
    }
}

qsizetype MessageFramer::frameLine(QByteArrayView bytes, qsizetype pos, Result& result, bool last)
{
    const qsizetype size = bytes.size();
    while (pos < size && isLineEnd(bytes[pos]))
        ++pos;
    if (pos == size)
        return pos;
    if (!last && pos > 0 && isLineEnd(bytes[pos - 1]) && messageStartsAt(bytes, pos) == Verdict::Undecided) {
        held_ = bytes.sliced(pos).toByteArray();  // as after a line end inside a message
        return size;
    }
    // A packet whose markup the read does not reach yet is taken as one.
    const Verdict packet = packetStartsAt(bytes, pos, true);
    if (packet == Verdict::Yes || (packet == Verdict::Undecided && !last)) {
        startPacket();
        return pos;
    }
    qsizetype end = pos;
    while (end < size && end - pos < MaxRead) {
        if (!isLineEnd(bytes[end])) {
            ++end;
            continue;
        }
        qsizetype next = end;
        while (next < size && isLineEnd(bytes[next]))
            ++next;
        if (next == size)
            break;
        const Verdict starts = messageStartsAt(bytes, next);
        if (starts == Verdict::Yes)
            break;
        if (starts == Verdict::Undecided && !last) {
            // What is decided goes out now; the few bytes after the line end wait for
            // the next read to tell whether they start a message.
            held_ = bytes.sliced(next).toByteArray();
            result.messages.append(bytes.sliced(pos, end - pos).toByteArray());
            return size;
        }
        end = next;  // a line end inside the server's text
    }
    // A message longer than the longest one is taken as several, each by its own
    // first character, as the protocol has always read an over-long one.
    end = std::min(end, pos + MaxRead);
    result.messages.append(bytes.sliced(pos, end - pos).toByteArray());
    return end;
}

qsizetype MessageFramer::frameAfterRoot(QByteArrayView bytes, qsizetype pos, bool last)
{
    static constexpr QByteArrayView comment("<!--");
    static constexpr QByteArrayView instruction("<?");
    qsizetype at = pos;
    while (at < bytes.size() && isXmlSpace(bytes[at]))
        ++at;
    const QByteArrayView rest = bytes.sliced(at);
    if (rest.startsWith(comment) || rest.startsWith(instruction)) {
        // Part of the packet's file, not of its message: followed to its end, not given out.
        startPacket();
        afterRoot_ = true;
        confirmed_ = true;
        markup_ = Markup::Text;
        return at;
    }
    if (!last && (comment.startsWith(rest) || instruction.startsWith(rest))) {
        held_ = bytes.sliced(pos).toByteArray();  // blanks, or the start of a comment
        return bytes.size();
    }
    mode_ = Mode::Lines;
    return pos;
}

qsizetype MessageFramer::framePacket(QByteArrayView bytes, qsizetype pos, Result& result, bool last)
{
    const qsizetype start = pos;
    const qsizetype size = bytes.size();
    // The packet's bytes up to `end` of this read.
    const auto kept = [&](qsizetype end) { return joined(packet_, bytes.sliced(start, end - start)); };
    if (pos == 0 && mode_ == Mode::Packet && !packet_.isEmpty()) {
        // Where this read starts: if the packet is dropped its bytes are framed again
        // read by read, each read starting a message as it does outside a packet.
        readStarts_.push_back(quint32(packet_.size()));
    }
    // (A report line begun in the last read is the byte loop's: its code is kept there.)
    if (pos == 0 && size >= 2 && isReportCode(bytes[0]) && isDigit(bytes[1])
        && !isReportLine(beforePrevious_, previous_, bytes[0])) {
        // A read that starts as a report does: where a dropped packet's bytes are framed
        // again from.
        if (mode_ == Mode::Discarding) {
            reset();
            return 0;
        }
        if (confirmed_ && !afterRoot_ && markup_ == Markup::Text) {
            // Between elements, as after a line end: the server went on with its reports.
            const QByteArray bytesSoFar = std::exchange(packet_, {});
            if (firstReportRead_ < 0 && firstReportLine(bytesSoFar) < 0) {
                result.losses.append({Loss::Why::Cut, result.messages.size(), 0});
                reset();
                return 0;
            }
            // This read is a read of its own after the packet's bytes framed again.
            dropKept(bytesSoFar, bytesSoFar.size(), Loss::Why::Cut, {}, result, false);
            frameRead(bytes, result, last, nullptr);
            return size;
        }
        if (firstReportRead_ < 0)
            firstReportRead_ = packet_.size();
    }
    for (qsizetype i = pos; i < size; ++i) {
        if (mode_ == Mode::Packet && confirmed_ && markup_ == Markup::Value) {
            // Nothing but the closing quote changes where it stands, up to the cap.
            qsizetype stop = bytes.indexOf(quote_, i);
            stop = std::min(stop < 0 ? size : stop, start + MaxPacketBytes - packet_.size());
            if (stop > i) {
                beforePrevious_ = stop - 2 >= i ? bytes[stop - 2] : previous_;
                previous_ = bytes[stop - 1];
                i = stop;
                if (i == size)
                    break;
            }
        }
        const char c = bytes[i];
        if (!confirmed_) {
            // Code, blanks, "<" and the start of markup make a packet; anything else
            // there was a message that only looked like the start of one.
            const bool goesOn = markup_ == Markup::Code || (markup_ == Markup::Text && (isXmlSpace(c) || c == '<'))
                             || (markup_ == Markup::Open && isMarkupStart(c));
            if (!goesOn) {
                result.messages.append(withoutTrailingLineEnds(kept(i)));
                reset();
                return i;
            }
            confirmed_ = markup_ == Markup::Open;
        }
        if (mode_ == Mode::Packet && packet_.size() + (i - start) + 1 > MaxPacketBytes) {
            const QByteArray bytesSoFar = kept(i);
            if (afterRoot_ || firstReportLine(bytesSoFar) >= 0) {
                dropKept(bytesSoFar, bytesSoFar.size(), Loss::Why::Cap, bytes.sliced(i), result, last);
                return size;
            }
            // No report inside: its end is followed without its bytes being kept.
            result.losses.append({Loss::Why::Cap, result.messages.size(), 0});
            mode_ = Mode::Discarding;
            packet_.clear();
        }
        if (isReportLine(beforePrevious_, previous_, c)) {
            if (mode_ == Mode::Discarding) {
                // Past the cap a report line, whatever the quote state, ends the packet.
                const char code = previous_;
                reset();
                if (i - 1 >= start)
                    return i - 1;
                frame(joined(QByteArrayView(&code, 1), bytes.sliced(i)), result, last, nullptr);
                return size;
            }
            if (confirmed_ && !afterRoot_ && markup_ == Markup::Text && textBytes_ >= 2) {
                // Between elements, where a packet's writer puts no text: the server
                // left the packet and went on with its reports.
                const QByteArray bytesSoFar = kept(i + 1);
                const qsizetype cut = bytesSoFar.size() - 3;
                if (firstReportRead_ < 0 && firstReportLine(bytesSoFar) == cut && i - 2 >= start) {
                    result.losses.append({Loss::Why::Cut, result.messages.size(), 0});
                    reset();
                    return i - 2;
                }
                dropKept(bytesSoFar, cut, Loss::Why::Cut, bytes.sliced(i + 1), result, last);
                return size;
            }
        }
        const bool rootEnded = step(c);
        if (rootEnded || (afterRoot_ && markup_ == Markup::Text)) {
            if (rootEnded && mode_ == Mode::Packet && !afterRoot_)
                result.messages.append(kept(i + 1));
            reset();
            mode_ = Mode::AfterRoot;
            return i + 1;
        }
    }
    if (mode_ == Mode::Packet)
        packet_.append(bytes.sliced(start));
    return size;
}

void MessageFramer::dropKept(const QByteArray& kept, qsizetype boundary, Loss::Why why, QByteArrayView rest,
                             Result& result, bool last)
{
    const bool lost = !afterRoot_;
    const std::vector<quint32> reads = std::move(readStarts_);
    const qsizetype firstReportRead = firstReportRead_;
    reset();
    qsizetype from = firstReportLine(kept);
    if (from < 0)
        from = kept.size();
    if (firstReportRead >= 0)
        from = std::min(from, firstReportRead);
    Pending pending{boundary, why, result.messages.size()};
    Pending* const declares = lost ? &pending : nullptr;
    // Read by read as they came, so that a read still starts a message.
    auto read = std::upper_bound(reads.begin(), reads.end(), quint32(from));
    for (qsizetype at = from; at < kept.size() || !rest.isEmpty();) {
        const qsizetype end = read == reads.end() ? kept.size() : qsizetype(*read++);
        const QByteArrayView bytes = QByteArrayView(kept).sliced(at, end - at);
        pending.shift = at;
        if (end < kept.size()) {
            frameRead(bytes, result, false, declares);
        } else if (rest.isEmpty()) {
            frameRead(bytes, result, last, declares);
        } else {
            frameRead(joined(bytes, rest), result, last, declares);
            break;
        }
        at = end;
    }
    if (declares)
        pending.declare(result);
}

void MessageFramer::startPacket()
{
    reset();
    mode_ = Mode::Packet;
    ++packetsStarted_;
}

void MessageFramer::reset()
{
    const quint64 started = packetsStarted_;
    QByteArray held = std::move(held_);
    *this = MessageFramer();
    packetsStarted_ = started;
    held_ = std::move(held);
}

void MessageFramer::tagName(char c)
{
    if (nameDone_ || isXmlSpace(c) || c == '/' || c == '>' || c == '"' || c == '\'' || c == '=') {
        nameDone_ = true;
        return;
    }
    // Longer than any name the nesting rules know: it stays unlike them.
    if (name_.size() <= 16)
        name_.append(c);
}

bool MessageFramer::tagEnded(bool endTag, bool selfClosed)
{
    using packet::Element;
    if (endTag) {
        if (stray_.ended(name_))
            return false;
        if (!open_.empty())
            open_.pop_back();
        return open_.empty();
    }
    const Element kind = open_.empty() ? (name_ == QByteArrayView("DATAPACKET") ? Element::DataPacket : Element::Other)
                                       : packet::childKind(open_.back(), name_);
    stray_.started(kind, selfClosed);
    if (selfClosed)
        return open_.empty();
    open_.push_back(kind);
    return false;
}

bool MessageFramer::step(char c)
{
    const char before = previous_;
    const char before2 = beforePrevious_;
    beforePrevious_ = before;
    previous_ = c;
    textBytes_ = markup_ == Markup::Text ? textBytes_ + 1 : 0;
    switch (markup_) {
    case Markup::Code:
        markup_ = Markup::Text;
        break;
    case Markup::Text:
        if (c == '<')
            markup_ = Markup::Open;
        break;
    case Markup::Open:
        name_.clear();
        nameDone_ = false;
        if (c == '?') {
            markup_ = Markup::Instruction;
        } else if (c == '!') {
            markup_ = Markup::Bang;
            bang_.clear();
        } else if (c == '/') {
            markup_ = Markup::EndTag;
        } else {
            markup_ = Markup::StartTag;
            tagName(c);
        }
        break;
    case Markup::StartTag:
        if (c == '"' || c == '\'') {
            markup_ = Markup::Value;
            quote_ = c;
        } else if (c == '>') {
            markup_ = Markup::Text;
            return tagEnded(false, before == '/');
        }
        tagName(c);
        break;
    case Markup::Value:
        if (c == quote_)
            markup_ = Markup::StartTag;
        break;
    case Markup::EndTag:
        if (c == '>') {
            markup_ = Markup::Text;
            return tagEnded(true, false);
        }
        tagName(c);
        break;
    case Markup::Bang: {
        static const QByteArray comment("--");
        static const QByteArray cdata("[CDATA[");
        bang_ += c;
        marks_ = 0;
        if (bang_ == comment) {
            markup_ = Markup::Comment;
        } else if (bang_ == cdata) {
            markup_ = Markup::CData;
        } else if (!comment.startsWith(bang_) && !cdata.startsWith(bang_)) {
            // Any other "<!" declaration: "[" of its internal subset read before this byte.
            markup_ = Markup::Declaration;
            quote_ = 0;
            marks_ = static_cast<int>(bang_.chopped(1).count('['));
            previous_ = before;
            beforePrevious_ = before2;
            return step(c);
        }
        break;
    }
    case Markup::Comment:
        if (c == '>' && marks_ >= 2)
            markup_ = Markup::Text;
        marks_ = c == '-' ? marks_ + 1 : 0;
        break;
    case Markup::CData:
        if (c == '>' && marks_ >= 2)
            markup_ = Markup::Text;
        marks_ = c == ']' ? marks_ + 1 : 0;
        break;
    case Markup::Instruction:
        if (c == '>' && before == '?')
            markup_ = Markup::Text;
        break;
    case Markup::Declaration:
        if (quote_ != 0) {
            if (c == quote_)
                quote_ = 0;
        } else if (marks_ > 0 && c == '-' && before == '-' && before2 == '!') {
            markup_ = Markup::SubsetComment;  // quotes and brackets in it count for nothing
        } else if (marks_ > 0 && c == '?' && before == '<') {
            markup_ = Markup::SubsetInstruction;
        } else if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '[') {
            ++marks_;
        } else if (c == ']') {
            marks_ = std::max(0, marks_ - 1);
        } else if (c == '>' && marks_ == 0) {
            markup_ = Markup::Text;
        }
        break;
    case Markup::SubsetComment:
        if (c == '>' && before == '-' && before2 == '-')
            markup_ = Markup::Declaration;
        break;
    case Markup::SubsetInstruction:
        if (c == '>' && before == '?')
            markup_ = Markup::Declaration;
        break;
    }
    return false;
}

}  // namespace lb::protocol
