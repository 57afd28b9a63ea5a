#include "client/core/messageframer.h"

#include <algorithm>

namespace lb::protocol {
namespace {

const QByteArray closingTag = QByteArrayLiteral("</DATAPACKET>");

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; }
// What may follow "<" at the start of a packet: a declaration, comment or element.
bool isMarkupStart(char c) { return isLetter(c) || c == '?' || c == '!' || c == '_' || c == ':'; }

enum class Verdict { No, Yes, Undecided };  // Undecided: the bytes end before it can be told

// A data packet message at pos: 5, 6 or 7, then markup; blanks may stand between the
// code and the markup where `blanks` allows them.
Verdict packetStartsAt(const QByteArray& bytes, qsizetype pos, bool blanks)
{
    const char code = bytes[pos];
    if (code < '5' || code > '7')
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

// A fill or transaction report at pos: 8 or 9, then the sub-code digit.
Verdict reportStartsAt(const QByteArray& bytes, qsizetype pos)
{
    if (bytes[pos] != '8' && bytes[pos] != '9')
        return Verdict::No;
    if (pos + 1 == bytes.size())
        return Verdict::Undecided;
    return isDigit(bytes[pos + 1]) ? Verdict::Yes : Verdict::No;
}

Verdict messageStartsAt(const QByteArray& bytes, qsizetype pos)
{
    const Verdict report = reportStartsAt(bytes, pos);
    return report != Verdict::No ? report : packetStartsAt(bytes, pos, true);
}

}  // namespace

MessageFramer::Result MessageFramer::feed(const QByteArray& read)
{
    Result result;
    QByteArray rest = read;
    while (!rest.isEmpty()) {
        if (state_ == State::Lines)
            feedLines(rest, result);
        else
            feedPacket(rest, result);
    }
    return result;
}

QList<QByteArray> MessageFramer::finish()
{
    QList<QByteArray> unfinished;
    if (state_ == State::Packet)
        unfinished.append(packet_);
    *this = MessageFramer();
    return unfinished;
}

void MessageFramer::feedLines(QByteArray& rest, Result& result)
{
    const qsizetype size = rest.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (isLineEnd(rest[pos])) {
            ++pos;
            continue;
        }
        // A packet whose markup the read does not reach yet is taken as one.
        if (packetStartsAt(rest, pos, true) != Verdict::No) {
            startPacket();
            rest = rest.mid(pos);
            return;
        }
        qsizetype end = pos;
        while (end < size && end - pos < MaxRead) {
            if (!isLineEnd(rest[end])) {
                ++end;
                continue;
            }
            qsizetype next = end;
            while (next < size && isLineEnd(rest[next]))
                ++next;
            if (next == size || messageStartsAt(rest, next) != Verdict::No)
                break;
            end = next;  // a line end inside the server's text
        }
        // A message longer than the longest one is taken as several, each by its own
        // first character, as the protocol has always read an over-long one.
        end = std::min(end, pos + MaxRead);
        result.messages.append(rest.mid(pos, end - pos));
        pos = end;
    }
    rest.clear();
}

void MessageFramer::startPacket()
{
    state_ = State::Packet;
    packet_.clear();
    scanned_ = 0;
    markup_ = Markup::Code;
    quote_ = 0;
    previous_ = 0;
    marks_ = 0;
}

void MessageFramer::feedPacket(QByteArray& rest, Result& result)
{
    packet_.append(rest);
    rest.clear();
    while (scanned_ < packet_.size()) {
        const qsizetype i = scanned_;
        const char c = packet_[i];
        if (markup_ != Markup::Code) {
            if (isLineEnd(c)) {
                if (i + 1 == packet_.size())
                    break;  // the next read tells
                if (isDigit(packet_[i + 1])) {
                    qsizetype start = i;
                    while (start > 0 && isLineEnd(packet_[start - 1]))
                        --start;
                    endPacket(start, i + 1, rest, result);
                    return;
                }
            }
            // Any text may stand in a comment or instruction, and digits in a value.
            const bool freeText = markup_ == Markup::Comment || markup_ == Markup::Instruction
                               || markup_ == Markup::Declaration;
            Verdict next = Verdict::No;
            if (!freeText && markup_ != Markup::Value)
                next = reportStartsAt(packet_, i);
            if (next == Verdict::No && !freeText)
                next = packetStartsAt(packet_, i, false);
            if (next == Verdict::Undecided)
                break;
            if (next == Verdict::Yes) {
                endPacket(i, i, rest, result);
                return;
            }
        }
        step(c);
        ++scanned_;
        if (c == '>' && isClosingTag()) {
            endPacket(scanned_, scanned_, rest, result);
            return;
        }
    }
    if (state_ == State::Packet && packet_.size() > MaxPacketBytes) {
        result.overflowed = true;
        state_ = State::Discarding;
    }
    if (state_ == State::Discarding)
        dropScannedBytes();
}

void MessageFramer::endPacket(qsizetype messageEnd, qsizetype resumeAt, QByteArray& rest, Result& result)
{
    if (state_ == State::Packet)
        result.messages.append(packet_.left(messageEnd));
    rest = packet_.mid(resumeAt);
    packet_.clear();
    scanned_ = 0;
    state_ = State::Lines;
}

void MessageFramer::dropScannedBytes()
{
    // Only what could still be part of the closing tag is kept.
    const qsizetype drop = std::max<qsizetype>(0, scanned_ - (closingTag.size() - 1));
    packet_.remove(0, drop);
    scanned_ -= drop;
}

bool MessageFramer::isClosingTag() const
{
    return QByteArrayView(packet_).first(scanned_).endsWith(closingTag);
}

void MessageFramer::step(char c)
{
    switch (markup_) {
    case Markup::Code:
        markup_ = Markup::Between;
        break;
    case Markup::Between:
        if (c == '<')
            markup_ = Markup::Tag;
        break;
    case Markup::Tag:
        if (previous_ == '<' && c == '?') {
            markup_ = Markup::Instruction;
        } else if (previous_ == '<' && c == '!') {
            markup_ = Markup::Declaration;
            marks_ = 0;
        } else if (c == '"' || c == '\'') {
            markup_ = Markup::Value;
            quote_ = c;
        } else if (c == '>') {
            markup_ = Markup::Between;
        }
        break;
    case Markup::Value:
        if (c == quote_)
            markup_ = Markup::Tag;
        break;
    case Markup::Declaration:
        // "<!--" opens a comment; any other "<!" declaration ends at ">".
        if (marks_ >= 0 && c == '-') {
            if (++marks_ == 2) {
                markup_ = Markup::Comment;
                marks_ = 0;
            }
        } else {
            marks_ = -1;
            if (c == '>')
                markup_ = Markup::Between;
        }
        break;
    case Markup::Comment:
        if (c == '>' && marks_ >= 2)
            markup_ = Markup::Between;
        marks_ = c == '-' ? marks_ + 1 : 0;
        break;
    case Markup::Instruction:
        if (c == '>' && previous_ == '?')
            markup_ = Markup::Between;
        break;
    }
    previous_ = c;
}

}  // namespace lb::protocol
