#pragma once

// Cutting the byte stream received from the server into messages.

#include <QByteArray>
#include <QList>

namespace lb::protocol {

// A message outside a data packet is at most this many bytes; a longer one is taken
// as several messages.
constexpr qsizetype MaxRead = 8096;
// A data packet still unfinished beyond this size is dropped.
constexpr qsizetype MaxPacketBytes = 4 * 1024 * 1024;

// Cuts the received byte stream into messages.
//
// Outside a data packet every read starts a message, and the read is one message,
// whatever it holds, except that a run of line ends (CR, LF) separates two messages where
// it is followed by a report's code ("8" or "9" and a digit) or a packet's code and markup
// ("5", "6" or "7", then "<" and the start of markup); a read that ends before that can be
// told is not split. Line ends at either end of a read are no part of a message, and a
// message longer than MaxRead bytes is cut into pieces of MaxRead bytes. A read that
// starts with a packet's code, blanks and markup starts a data packet.
//
// A data packet is collected across reads and ends by its structure only: just after the
// end of its root element (its end tag, or its empty-element tag, at depth 0), where "<"
// and ">" inside quoted values, comments, CDATA sections, processing instructions and
// declarations count for nothing. No report code and no line end inside a packet cuts
// it. Besides its end, a packet ends only where its owner says so: the stream ended
// (finish(): the packet is given out as it stands, for its reader to report), or the
// server went silent in the middle of it (dropPacket()). A packet that grows past
// MaxPacketBytes is dropped; its bytes are still followed to its end, and reading
// resumes after it.
//
// Invariant: for a stream made of sound packets and reports, where each report is in a
// read of its own or follows a line end, the messages given out are exactly those packets
// (byte for byte, from the code to the root element's end) and those reports (without
// their line ends), in order, wherever the reads cut the packets.
class MessageFramer {
public:
    struct Result {
        QList<QByteArray> messages;
        bool overflowed = false;  // a packet grew past MaxPacketBytes and was dropped
    };

    Result feed(const QByteArray& read);
    // The end of the stream (the connection closed): a packet still being collected is
    // given out as it stands, for its reader to report; the framer starts afresh.
    QList<QByteArray> finish();
    // A packet the server left unfinished is thrown away and the next read starts
    // afresh; true when there was one (also one past the cap that was being skipped).
    bool dropPacket();
    bool insidePacket() const { return state_ != State::Lines; }
    qsizetype bufferedBytes() const { return packet_.size(); }

private:
    enum class State { Lines, Packet, Discarding };
    // Where the packet's markup stands after the bytes looked at so far.
    enum class Markup { Code, Text, Open, StartTag, Value, EndTag, Bang, Comment, CData, Instruction, Declaration };

    void feedLines(QByteArray& rest, Result& result);
    void feedPacket(QByteArray& rest, Result& result);
    void startPacket();
    // Takes the next byte of the packet into account; true when it ended the packet.
    bool step(char c);

    State state_ = State::Lines;
    QByteArray packet_;        // the packet so far (nothing while Discarding)
    Markup markup_ = Markup::Code;
    char quote_ = 0;           // the quote that ends the current value
    char previous_ = 0;        // the byte before the current one
    int marks_ = 0;            // "-" or "]" just before, or "[" still open in a declaration
    QByteArray bang_;          // what followed "<!" until comment, CDATA or declaration is told
    qsizetype depth_ = 0;      // elements open
    bool confirmed_ = false;   // the code was followed by markup: this is a packet
};

}  // namespace lb::protocol
