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

enum class Verdict { No, Yes, Undecided };  // Undecided: the bytes end before it can be told

// A data packet message at pos: 5, 6 or 7, then markup; blanks may stand between the
// code and the markup where `blanks` allows them.
Verdict packetStartsAt(const QByteArray& bytes, qsizetype pos, bool blanks)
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
bool messageStartsAt(const QByteArray& bytes, qsizetype pos)
{
    const char code = bytes[pos];
    if (code == '8' || code == '9')
        return pos + 1 < bytes.size() && isDigit(bytes[pos + 1]);
    return packetStartsAt(bytes, pos, false) == Verdict::Yes;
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

bool MessageFramer::dropPacket()
{
    const bool had = insidePacket();
    *this = MessageFramer();
    return had;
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
            if (next == size || messageStartsAt(rest, next))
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
    *this = MessageFramer();
    state_ = State::Packet;
}

void MessageFramer::feedPacket(QByteArray& rest, Result& result)
{
    const auto overflowAt = [&](qsizetype i) {
        // Its bytes are followed to its end without being kept.
        if (state_ == State::Packet && packet_.size() + i + 1 > MaxPacketBytes) {
            result.overflowed = true;
            state_ = State::Discarding;
            packet_.clear();
        }
    };
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (confirmed_ && (markup_ == Markup::Value || markup_ == Markup::Text)) {
            // Nothing but the closing quote, or the next "<", changes where it stands.
            qsizetype stop = rest.indexOf(markup_ == Markup::Value ? quote_ : '<', i);
            if (stop < 0)
                stop = rest.size();
            if (stop > i) {
                overflowAt(stop - 1);
                previous_ = rest[stop - 1];
                i = stop;
                if (i == rest.size())
                    break;
            }
        }
        const char c = rest[i];
        if (!confirmed_) {
            // Code, blanks, "<" and the start of markup make a packet; anything else
            // there was a message that only looked like the start of one.
            const bool goesOn = markup_ == Markup::Code || (markup_ == Markup::Text && (isXmlSpace(c) || c == '<'))
                             || (markup_ == Markup::Open && isMarkupStart(c));
            if (!goesOn) {
                result.messages.append(withoutTrailingLineEnds(packet_ + rest.left(i)));
                rest = rest.mid(i);
                *this = MessageFramer();
                return;
            }
            confirmed_ = markup_ == Markup::Open;
        }
        overflowAt(i);
        if (step(c)) {
            if (state_ == State::Packet)
                result.messages.append(packet_.isEmpty() ? rest.left(i + 1) : packet_ + rest.left(i + 1));
            rest = rest.mid(i + 1);
            *this = MessageFramer();
            return;
        }
    }
    if (state_ == State::Packet)
        packet_ += rest;
    rest.clear();
}

bool MessageFramer::step(char c)
{
    const char before = previous_;
    previous_ = c;
    switch (markup_) {
    case Markup::Code:
        markup_ = Markup::Text;
        break;
    case Markup::Text:
        if (c == '<')
            markup_ = Markup::Open;
        break;
    case Markup::Open:
        if (c == '?') {
            markup_ = Markup::Instruction;
        } else if (c == '!') {
            markup_ = Markup::Bang;
            bang_.clear();
        } else if (c == '/') {
            markup_ = Markup::EndTag;
        } else {
            markup_ = Markup::StartTag;
            return step(c);
        }
        break;
    case Markup::StartTag:
        if (c == '"' || c == '\'') {
            markup_ = Markup::Value;
            quote_ = c;
        } else if (c == '>') {
            markup_ = Markup::Text;
            if (before == '/')  // an empty element
                return depth_ == 0;
            ++depth_;
        }
        break;
    case Markup::Value:
        if (c == quote_)
            markup_ = Markup::StartTag;
        break;
    case Markup::EndTag:
        if (c == '>') {
            markup_ = Markup::Text;
            depth_ = std::max<qsizetype>(0, depth_ - 1);
            return depth_ == 0;
        }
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
    }
    return false;
}

}  // namespace lb::protocol
