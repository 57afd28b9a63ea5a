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
// A message starts with its code: a fill or transaction report is "8" or "9" followed
// by a digit (its sub-code), a data packet message is "5", "6" or "7" followed, past
// blanks, by markup.
//
// Outside a data packet, every read starts a message. A line end (CR, LF or CR LF, or a
// run of them) ends the message only where a message starts after it, or where the read
// ends; any other line end is part of the server's text. A message longer than MaxRead
// bytes is cut into pieces of MaxRead bytes. A server that sends each message in a read
// of its own, with or without a line end, is thus read exactly as before.
//
// A data packet message is collected across reads until its closing </DATAPACKET> tag,
// line ends inside it included. A packet that the server never finished must not take
// the following messages with it, so the packet also ends, given out as it stands for
// its reader to report:
//  - before a line end followed by a digit (packets hold no text between elements,
//    and no name starts with a digit);
//  - where a message starts at a place a sound packet cannot hold it: a report's code
//    and sub-code anywhere but in a quoted value, a comment or a processing instruction
//    (no name in a packet holds two digits in a row), or a packet message's code and
//    markup anywhere but in a comment or processing instruction (markup never follows a
//    digit). A report that a cut packet's unfinished value could go on with stays in the
//    packet; the next packet message still ends it.
// A packet longer than MaxPacketBytes is dropped; reading goes on after its end.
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
    bool insidePacket() const { return state_ != State::Lines; }
    qsizetype bufferedBytes() const { return packet_.size(); }

private:
    enum class State { Lines, Packet, Discarding };
    // Where the packet collected so far stands, as far as telling a sound continuation
    // from the start of the next message needs.
    enum class Markup { Code, Between, Tag, Value, Comment, Instruction, Declaration };

    void feedLines(QByteArray& rest, Result& result);
    void feedPacket(QByteArray& rest, Result& result);
    void startPacket();
    void endPacket(qsizetype messageEnd, qsizetype resumeAt, QByteArray& rest, Result& result);
    void dropScannedBytes();
    // Takes the next byte of the packet into account.
    void step(char c);
    bool isClosingTag() const;

    State state_ = State::Lines;
    QByteArray packet_;
    qsizetype scanned_ = 0;    // bytes of packet_ already looked at
    Markup markup_ = Markup::Code;
    char quote_ = 0;           // the quote that ends the current value
    char previous_ = 0;        // the byte before the current one
    int marks_ = 0;            // dashes before the end of a comment, "?" before the end of an instruction
};

}  // namespace lb::protocol
