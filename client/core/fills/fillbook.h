#pragma once

// The fill book: one record per fill request of this client, from Start until nothing
// more can be learnt of it. It is a plain value (no Qt objects), so that every state of it
// can be copied, compared and stored.
//
// What the wire lets the client know: only a dispense record ("92") and a reel report
// ("90"/"91" with a reel after the colon) name a reel; the start, refusal and end-of-fill
// reports ("80", "8x", "81") name none, and reports come in any order. So a start or
// refusal report is taken for a request only while exactly one request owes its answer
// on this connection; "81" ends no fill by itself; a fill ends on a report naming its
// reel, or on Stop.
//
// Invariants (checked after every event by the exploration test):
//   1. While the server may still be flowing a reel that this client started, a fill of
//      the book on that reel is outstanding (requested, started or unknown), so the
//      queue page offers Stop for it.
//   2. A report that cannot be attributed to one of this client's fills ends none of
//      them; a refused fill never takes a later dispense record; a dispense record for a
//      reel with no fill of this client is taken by none ("not started here").
//   3. Each fill takes at most one dispense record, and the journal line of a dispense
//      record is built from the record of the fill that takes it, whichever of "81" and
//      "92" comes first.
//   4. Every outstanding fill can be cleared: Stop on its reel ends it, and so does a
//      report naming its reel once no answer for it can still come.

#include "client/core/datasets/dataset.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace lb {

// What the dispense journal needs of a fill, as it was when the operator pressed Start.
struct FillRecord {
    QString operatorName;
    QString batchFile;  // the batch file's name, without its folder
    QString grade;
    double quantity = 0;
    bool freeFlow = false;
    std::array<QString, 4> prompts;
    std::optional<quint32> startMs;   // milliseconds since the program started
    std::optional<quint32> finishMs;
    bool operator==(const FillRecord&) const = default;
};

enum class FillState {
    Requested,  // the request went out; no answer has been taken for it
    Started,    // the server reported it started
    Refused,    // the server refused it
    Ended,      // a report naming its reel, or Stop, ended it
    Unknown,    // the connection closed, or reports were lost, while it was requested or started
};

struct Fill {
    int id = 0;
    int reel = 0;
    RecordId entry = 0;  // the queue entry started (0: none)
    FillRecord record;
    FillState state = FillState::Requested;
    bool owesAnswer = true;    // its start or refusal report may still come on this connection
    bool mayStillStart = true; // no answer is known to have come for it, nor was it stopped
    bool answered = false;     // a start or refusal report was taken for it
    bool started = false;      // it was reported started
    bool journalled = false;   // its dispense record has come
    bool outstanding() const
    {
        return state == FillState::Requested || state == FillState::Started || state == FillState::Unknown;
    }
    // A dispense record of it may still come.
    bool mayDispense() const { return state != FillState::Refused && !journalled; }
    bool operator==(const Fill&) const = default;
};

class FillBook {
public:
    // A fill request went out: its id.
    int request(int reel, RecordId entry, FillRecord record);

    // A start ("80") or refusal report: the fill it was taken for, after the change; none
    // when it cannot be told which request it answers.
    std::optional<Fill> answer(bool started, quint32 nowMs);

    // A reel report names the reel: its outstanding fills end, but for a request that
    // may still start (no answer for it is known to have come). The fills ended.
    std::vector<Fill> reelReported(int reel, quint32 nowMs);

    // A dispense record for the reel: the fill it belongs to (the oldest of the reel that
    // may still dispense and cannot start any more), ended now if it was outstanding;
    // none: not started here.
    std::optional<Fill> dispensed(int reel, quint32 nowMs);

    // The operator stopped the reel (the cancel request went out): its outstanding fills
    // end. The fills ended.
    std::vector<Fill> stopped(int reel, quint32 nowMs);

    // The connection closed: requested and started fills become unknown, and no answer
    // can come for any request any more. The reels of the fills made unknown.
    QList<int> connectionClosed();

    // Reports may have been lost on this connection (a packet the framer dropped):
    // requested and started fills become unknown and, when an answer was owed then (it
    // may have been lost, or may still come), no answer on this connection is taken for
    // any request any more. The reels of the fills made unknown.
    QList<int> reportsMayBeLost();

    // The queue entry got a new identity (carried into a newly opened queue).
    void entryMoved(RecordId from, RecordId to);

    bool reelOutstanding(int reel) const;
    bool entryOutstanding(RecordId entry) const;
    // The newest fill of the entry; none when the book holds none.
    std::optional<Fill> fillOfEntry(RecordId entry) const;
    // The reels with an outstanding fill, as text, sorted as text, no duplicates.
    QStringList activeReels() const;
    const std::vector<Fill>& fills() const { return fills_; }
    bool answersTrusted() const { return answersTrusted_; }
    void clear();

    bool operator==(const FillBook&) const = default;

private:
    QList<int> makeUnknown(bool answersTrusted);
    void forgetSettled();
    std::vector<Fill> endOutstanding(int reel, quint32 nowMs, bool evenUnanswered);

    std::vector<Fill> fills_;  // in the order the requests went out
    int nextId_ = 1;
    // Answers that came while several requests owed one: they cannot be told apart, and
    // once as many have come as requests owed one, none is owed any more.
    int untoldAnswers_ = 0;
    bool answersTrusted_ = true;  // false after reports may have been lost, until the connection closes
};

}  // namespace lb
