#pragma once

// Cutting the byte stream received from the server into messages.

#include "client/core/datasets/packetnesting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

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
// ("5", "6" or "7", then "<" and the start of markup). Where a read ends after such a
// line end before the bytes after it can be told (a lone "8", "5", "5<"), the message
// before the line end is given out at once and only those few bytes are held back: the
// next read continues them; the end of the stream or the stall gives them out as they
// are. Line ends at either end of a read are no part of a message, and a message longer
// than MaxRead bytes is cut into pieces of MaxRead bytes. A read that starts with a
// packet's code, blanks and markup starts a data packet.
//
// A data packet is collected across reads and ends where the packet reader ends it: just
// after the end of its root element (its end tag, or its empty-element tag, at depth 0),
// where "<" and ">" inside quoted values, comments, CDATA sections, processing
// instructions and declarations (comments and instructions of a document type's internal
// subset included) count for nothing, and the reader's one liberty with nesting
// (packet::StrayEndTag) is taken too. A comment or processing instruction directly after
// the root element's end belongs to the packet's file but not to its message: it is
// skipped. No report code and no line end inside markup cuts a packet.
//
// A packet is dropped (a Loss) where it cannot be whole:
//   - Cut: between elements (in character data, where a packet's writer puts none) a line
//     end followed by a report's code and a digit: the server went on with its reports.
//   - Cap: it grows past MaxPacketBytes.
//   - Silence or Lifetime: its owner says so (drop()).
// Its bytes are not thrown away: what followed the first line end followed by a report's
// code and a digit in them, whatever the quote state, is framed again as received bytes,
// and the messages found there come out before the Loss, which counts them. A sound
// packet is dropped only by the cap and its owner's time limits, so this re-scan reaches
// a sound packet's bytes only when that packet was lost anyway. Past the cap a packet
// without such a line end is followed to its end without its bytes being kept, until
// such a line end shows.
//
// Invariant: for a stream made of sound packets and reports, where each report is in a
// read of its own or follows a line end, the messages given out are exactly those packets
// (byte for byte, from the code to the root element's end) and those reports (without
// their line ends), in order, wherever the reads cut them, and no Loss.
// Framing is linear in the bytes received (each read is walked with an offset).
class MessageFramer {
public:
    struct Loss {
        enum class Why { Cut, Cap, Silence, Lifetime };
        Why why;
        qsizetype at;       // the messages before it, counted in Result::messages
        qsizetype recovered;  // of those, the ones framed from the dropped packet's bytes
    };
    struct Result {
        QList<QByteArray> messages;
        QList<Loss> losses;
    };

    Result feed(QByteArrayView read);
    // The end of the stream (the connection closed): a packet still being collected is
    // given out as it stands, for its reader to report, and bytes held back as they are;
    // the framer starts afresh.
    Result finish();
    // The owner's time limit: a packet being collected is dropped (with its re-scan), and
    // bytes held back are given out; the next read starts afresh.
    Result drop(Loss::Why why);
    bool insidePacket() const { return mode_ == Mode::Packet || mode_ == Mode::Discarding; }
    // Bytes held back or a packet open: the owner's stall timer is due.
    bool waiting() const { return insidePacket() || !held_.isEmpty(); }
    // Counts the packets started: tells the owner that the packet open now is a new one.
    quint64 packetsStarted() const { return packetsStarted_; }
    qsizetype bufferedBytes() const { return packet_.size() + held_.size(); }

private:
    enum class Mode { Lines, Packet, Discarding, AfterRoot };
    // Where the packet's markup stands after the bytes looked at so far.
    enum class Markup {
        Code, Text, Open, StartTag, Value, EndTag, Bang, Comment, CData, Instruction, Declaration, SubsetComment,
        SubsetInstruction
    };

    struct Pending;
    // Frames `bytes` as one read, or as the last bytes there are (`last`); `pending`: the
    // loss to declare once the framing has passed its boundary.
    void frame(QByteArrayView bytes, Result& result, bool last, Pending* pending);
    // Frames a read: the bytes held back first, then `read`.
    void frameRead(QByteArrayView read, Result& result, bool last, Pending* pending);
    void releaseHeld(Result& result);
    qsizetype frameLine(QByteArrayView bytes, qsizetype pos, Result& result, bool last);
    qsizetype framePacket(QByteArrayView bytes, qsizetype pos, Result& result, bool last);
    qsizetype frameAfterRoot(QByteArrayView bytes, qsizetype pos, bool last);
    // Drops the packet whose bytes are `kept`: frames again what follows its first report
    // line, then `rest`; the loss is declared after the messages that start before
    // `boundary` of `kept`.
    void dropKept(const QByteArray& kept, qsizetype boundary, Loss::Why why, QByteArrayView rest, Result& result,
                  bool last);
    void startPacket();
    void reset();
    // Takes the next byte of the packet into account; true when it ended the root element.
    bool step(char c);
    void tagName(char c);
    bool tagEnded(bool endTag, bool selfClosed);

    Mode mode_ = Mode::Lines;
    QByteArray held_;          // bytes held back at the end of a read, or after the root
    QByteArray packet_;        // the packet so far, from earlier reads (nothing while Discarding)
    Markup markup_ = Markup::Code;
    char quote_ = 0;           // the quote that ends the current value
    char previous_ = 0;        // the byte before the current one
    char beforePrevious_ = 0;  // and the one before that
    qsizetype textBytes_ = 0;  // bytes in a row between elements
    int marks_ = 0;            // "-" or "]" just before, or "[" still open in a declaration
    QByteArray bang_;          // what followed "<!" until comment, CDATA or declaration is told
    QByteArray name_;          // the tag's name so far (at most a few bytes more than any known)
    bool nameDone_ = false;
    std::vector<packet::Element> open_;  // the kinds of the elements open
    std::vector<quint32> readStarts_;    // where the reads after the first start in packet_
    qsizetype firstReportRead_ = -1;     // where the first read that starts as a report does
    packet::StrayEndTag stray_;
    bool confirmed_ = false;   // the code was followed by markup: this is a packet
    bool afterRoot_ = false;   // a comment or instruction after the root: skipped, not given out
    quint64 packetsStarted_ = 0;
};

}  // namespace lb::protocol
