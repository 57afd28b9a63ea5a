#pragma once

// The fill book: one record per fill request of this client, from Start until nothing
// more can be learnt of it. It is a plain value (no Qt objects), so that every state of it
// can be copied, compared and stored.
//
// What the client assumes of the server: answers ("80" started, "8x" refused) to this
// client's requests may come in any order, each request gets at most one, and none comes
// before its request went out; they name no reel. A reel flows one fill at a time. End
// reports and dispense records ("92") go only to the workstation that owns the fill and
// to one that cancelled it. A cancel ends whatever flows on the reel and is answered by a
// report naming the reel (the dispense record of what it ended, or a reel report).
//
// Attribution: the book keeps, for the requests that may still be answered, every
// assignment of the answers received to them that agrees with everything received (an
// answer never belongs to a request sent after it came; a request gets at most one). A
// request is waiting while no assignment gives it an answer, started or refused when
// every assignment does so, otherwise undecided (drawn unknown, Stop offered). When no
// assignment agrees, the requests concerned become unknown. A report naming a reel is
// evidence that the oldest fill of ours there flowed only when no cancel of ours is
// pending on that reel; then the assignments must give that fill a start (or its answer
// was lost). After a packet was dropped, the requests that owed an answer may get one or
// none; later requests are followed as ever. A decided start is stamped with the arrival
// of the earliest start report that can be its own.
//
// Owners of dispense records: a record is the fill's own beyond doubt only when it is
// evidence as above, or the fill is decided started and no cancel of ours sent before its
// request is still pending on the reel (that cancel may have ended another workstation's
// fill, whose record then comes to us), no packet was lost since its request (the lost
// one may have been an older fill's record) and no older fill there may still report.
// Otherwise it is `owner uncertain`, and a fill that may flow on keeps its reel active.
// A reel report that may answer a cancel of ours says the reel was idle when the oldest
// such cancel was taken: it ends no request sent after that cancel. A request stopped
// before its answer may still start (the server may take it after the cancel), so its
// entry keeps its reel and its place until then. A close lets go of every fill that has
// stopped flowing: its answer and its record went to the connection that is gone.
//
// Invariants (checked after every event by the exploration test):
//   1. While the server may still be flowing a reel that this client started, a fill of
//      the book on that reel is outstanding (requested, started, undecided or unknown),
//      so the queue page offers Stop for it.
//   2. A report that cannot be attributed to one of this client's fills ends none of
//      them; a refused fill never takes a later dispense record; a dispense record for a
//      reel with no fill of this client is taken by none ("not started here"); one that a
//      fill of ours may own but another workstation may own too is taken by the oldest
//      such fill and marked owner uncertain, never journalled as ours.
//   3. Each fill takes at most one dispense record, and the journal line of a dispense
//      record is built from the record of the fill that takes it, whichever of "81" and
//      "92" comes first.
//   4. Every outstanding fill can be cleared: Stop on its reel ends it, and so does a
//      report naming its reel once no answer for it can still come.
//   5. Every reel is released: once no answer for its fill can still come and a report
//      naming it or Stop on it has been handled, the reel has no outstanding fill.

#include "client/core/datasets/dataset.h"

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <utility>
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
    Requested,  // the request went out; no assignment gives it an answer yet
    Started,    // the server started it (so in every assignment)
    Refused,    // the server refused it (so in every assignment)
    Undecided,  // answers came that may or may not be its own
    Ended,      // a report naming its reel, or Stop, ended it
    Unknown,    // the connection closed, or reports were lost, while it may have flowed
};

struct Fill {
    int id = 0;
    int reel = 0;
    RecordId entry = 0;  // the queue entry started (0: none)
    FillRecord record;
    FillState state = FillState::Requested;
    bool owesAnswer = true;       // in the assignments: an answer to come may be its own
    bool answerMayBeLost = false; // reports were lost while it owed an answer: it may get none
    bool mayStillStart = true;    // some assignment gives it no answer yet
    bool answered = false;        // every assignment gives it an answer of one kind
    bool started = false;         // ... and that answer is a start (or a report proved it flowed)
    bool undecided = false;       // answers came that may or may not be its own
    bool journalled = false;      // its dispense record has come
    bool ownerUncertain = false;  // the dispense record it took may be another workstation's
    bool stopped = false;         // Stop was pressed for it
    bool restartOnStart = false;  // stopped before its answer, and its cancel was answered first
    bool reportsMayBeLost = false;  // reports of it may have been lost (made unknown once)
    bool finishFromReelReport = false;  // a reel report ended it: no finish time for its entry
    std::optional<quint64> evidenceAt;  // a report proved it flowed, by this event
    quint64 sentAt = 0;           // the event of its request (events are counted, never timed)
    std::optional<quint64> startAt;   // the event of its start report
    std::optional<quint64> finishAt;  // the event that ended it
    bool outstanding() const
    {
        return state == FillState::Requested || state == FillState::Started || state == FillState::Undecided
               || state == FillState::Unknown;
    }
    // A dispense record of it may still come.
    bool mayDispense() const { return !(answered && !started) && !journalled; }
    // An answer may have come for it (or was lost): a dispense record may be its own.
    bool mayHaveFlowed() const
    {
        return mayDispense() && (answered || undecided || answerMayBeLost || !owesAnswer);
    }
    // Stopped before its answer came, it may yet start (the server may take the request
    // after the cancel): its entry keeps its place until its answer or a report settles it.
    bool mayFlowAgain() const
    {
        return state == FillState::Ended && (restartOnStart || (stopped && mayStillStart));
    }
    // It took a record that may not be its own, and may have flowed: its own may still come.
    bool mayReportAgain() const { return journalled && ownerUncertain && !(answered && !started); }
    bool operator==(const Fill&) const = default;
};

// A start or refusal report received while requests owed their answers.
struct FillAnswer {
    bool started = false;
    quint64 at = 0;       // its event
    quint32 arrivalMs = 0;
    bool operator==(const FillAnswer&) const = default;
};

class FillBook {
public:
    // A fill request went out: its id.
    int request(int reel, RecordId entry, FillRecord record);

    // A start ("80") or refusal report. The fill that the assignments now decide it for,
    // if exactly one request owed an answer before it came; none otherwise (the book's
    // fills say what was decided).
    std::optional<Fill> answer(bool started, quint32 nowMs);

    // A reel report names the reel: its outstanding fills end, but for a request that
    // may still start (no answer for it is known to have come). The fills ended.
    std::vector<Fill> reelReported(int reel, quint32 nowMs);

    // A dispense record for the reel: the fill it belongs to (the oldest of the reel that
    // may have flowed and may still dispense), ended now if it was outstanding, marked
    // ownerUncertain when another workstation may own the record; none: not started here.
    std::optional<Fill> dispensed(int reel, quint32 nowMs);

    // The operator stopped the reel (the cancel request went out): its outstanding fills
    // end. The fills ended.
    std::vector<Fill> stopped(int reel, quint32 nowMs);

    // The connection closed: fills that may still flow become unknown, and no answer can
    // come for any request any more. The reels of the fills made unknown.
    QList<int> connectionClosed();

    // Reports may have been lost on this connection (a packet the framer dropped): fills
    // that may still flow become unknown; the requests that owed an answer may get one or
    // none. The reels of the fills made unknown.
    QList<int> reportsMayBeLost();

    // The queue entry got a new identity (carried into a newly opened queue).
    void entryMoved(RecordId from, RecordId to);

    bool reelOutstanding(int reel) const;
    bool entryOutstanding(RecordId entry) const;
    // A fill of the entry is outstanding or may flow again: the entry must keep its reel
    // and its place, or that reel would lose its way to Stop.
    bool entryHeld(RecordId entry) const;
    // The newest fill of the entry; none when the book holds none.
    std::optional<Fill> fillOfEntry(RecordId entry) const;
    // Whether the fill is the newest the entry had (entries follow their latest fill).
    bool newestOfEntry(const Fill& fill) const;
    // The reels with an outstanding fill, as text, sorted as text, no duplicates.
    QStringList activeReels() const;
    const std::vector<Fill>& fills() const { return fills_; }
    // No request in the assignments may have lost its answer.
    bool answersTrusted() const;
    // The answers that may still belong to requests owing one, oldest first.
    const std::vector<FillAnswer>& answers() const { return answers_; }
    // reel -> the events of the cancels of ours there not yet answered by a reel report.
    const std::map<int, std::vector<quint64>>& pendingCancels() const { return pendingCancels_; }
    // entry -> the id of its newest fill.
    const std::map<RecordId, int>& newestFills() const { return newestFill_; }
    void clear();
    // The fills the book let go of since the last call, as they were then: learning
    // nothing more, they may still have news for their entries.
    std::vector<Fill> takeReleased() { return std::exchange(released_, {}); }

    // The book's state: what it has let go of is no part of it.
    bool operator==(const FillBook& other) const
    {
        return fills_ == other.fills_ && answers_ == other.answers_ && pendingCancels_ == other.pendingCancels_
               && newestFill_ == other.newestFill_ && nextId_ == other.nextId_ && events_ == other.events_;
    }

private:
    QList<int> makeUnknown(bool lostOnly);
    void forgetSettled();
    std::vector<Fill> endOutstanding(int reel, quint32 nowMs, bool byStop, quint64 sentBefore);
    void proveFlowed(Fill& owner, quint32 nowMs);
    Fill* ownerOf(int reel);
    bool cancelPending(int reel) const;
    bool cancelPendingBefore(int reel, quint64 before) const;
    void reelNamed(int reel, bool answersCancel);
    bool olderMayReport(const Fill& owner) const;
    bool provesFlow(const Fill& owner) const;
    void attribute(quint32 nowMs);

    std::vector<Fill> fills_;  // in the order the requests went out
    std::vector<FillAnswer> answers_;  // answers that may belong to requests still owing one
    // reel -> the events of cancels of ours that may not have been taken yet, oldest
    // first (only a reel report is surely a cancel's answer, so this may hold too many,
    // never too few)
    std::map<int, std::vector<quint64>> pendingCancels_;
    std::map<RecordId, int> newestFill_;  // entry -> the id of its newest fill, forgotten or not
    int nextId_ = 1;
    quint64 events_ = 0;  // events counted, so that stamps compare by order, never by clock
    std::vector<Fill> released_;
};

}  // namespace lb
