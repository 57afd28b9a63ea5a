#include "client/core/fills/fillbook.h"

#include <algorithm>
#include <iterator>

namespace lb {

namespace {

// What the assignments that agree with everything received give one request.
struct Verdict {
    bool none = false;     // some assignment gives it no answer
    bool start = false;    // some gives it a start
    bool refusal = false;  // some gives it a refusal
    int answer = -2;       // the answer every assignment gives it; -1: varies or none
    std::optional<FillAnswer> earliestStart;
};

// Walks every assignment of the answers to the requests (each answer to one request sent
// before it came, each request at most one answer). A request proved to have flowed must
// take a start that came before the proof, unless its answer may have been lost.
class AssignmentSearch {
public:
    AssignmentSearch(const std::vector<const Fill*>& requests, const std::vector<FillAnswer>& answers)
        : requests_(requests), answers_(answers), taken_(requests.size(), -1), verdicts_(requests.size())
    {
    }

    // The verdict of each request; none when no assignment agrees.
    std::optional<std::vector<Verdict>> run()
    {
        walk(0);
        if (agreeing_ == 0)
            return std::nullopt;
        return verdicts_;
    }

private:
    void walk(size_t a)
    {
        if (a == answers_.size()) {
            leaf();
            return;
        }
        const FillAnswer& answer = answers_[a];
        for (size_t r = 0; r < requests_.size(); ++r) {
            const Fill& f = *requests_[r];
            if (taken_[r] >= 0 || f.sentAt >= answer.at)
                continue;
            if (f.evidenceAt && (!answer.started || answer.at > *f.evidenceAt))
                continue;
            taken_[r] = static_cast<int>(a);
            walk(a + 1);
            taken_[r] = -1;
        }
    }

    void leaf()
    {
        for (size_t r = 0; r < requests_.size(); ++r)
            if (taken_[r] < 0 && requests_[r]->evidenceAt && !requests_[r]->answerMayBeLost)
                return;
        ++agreeing_;
        for (size_t r = 0; r < requests_.size(); ++r) {
            Verdict& v = verdicts_[r];
            const int a = taken_[r];
            v.answer = v.answer == -2 || v.answer == a ? a : -1;
            if (a < 0) {
                v.none = true;
                continue;
            }
            const FillAnswer& answer = answers_[static_cast<size_t>(a)];
            (answer.started ? v.start : v.refusal) = true;
            if (answer.started && (!v.earliestStart || answer.at < v.earliestStart->at))
                v.earliestStart = answer;
        }
    }

    const std::vector<const Fill*>& requests_;
    const std::vector<FillAnswer>& answers_;
    std::vector<int> taken_;  // per request: the answer it took in this assignment, -1 none
    std::vector<Verdict> verdicts_;
    long agreeing_ = 0;
};

}  // namespace

int FillBook::request(int reel, RecordId entry, FillRecord record)
{
    Fill fill;
    fill.id = nextId_++;
    fill.reel = reel;
    fill.entry = entry;
    fill.record = std::move(record);
    fill.record.startMs.reset();
    fill.record.finishMs.reset();
    fill.sentAt = ++events_;
    if (entry != 0)
        newestFill_[entry] = fill.id;
    fills_.push_back(std::move(fill));
    return fills_.back().id;
}

std::optional<Fill> FillBook::answer(bool started, quint32 nowMs)
{
    std::vector<Fill*> owing;
    for (Fill& f : fills_)
        if (f.owesAnswer)
            owing.push_back(&f);
    if (owing.empty())
        return std::nullopt;  // no request of ours owes one: nothing to learn from it
    const int only = owing.size() == 1 && answers_.empty() ? owing.front()->id : 0;
    answers_.push_back({started, ++events_, nowMs});
    attribute(nowMs);
    for (const std::vector<Fill>* in : {&fills_, &released_})
        for (const Fill& f : *in)
            if (f.id == only && f.answered)
                return f;
    return std::nullopt;
}

// Runs the assignments and takes what they decide into the fills.
void FillBook::attribute(quint32 nowMs)
{
    std::vector<const Fill*> requests;
    for (const Fill& f : fills_)
        if (f.owesAnswer)
            requests.push_back(&f);
    const std::optional<std::vector<Verdict>> verdicts = AssignmentSearch(requests, answers_).run();
    if (!verdicts) {
        // More answers than the requests could take: which is whose cannot be known.
        for (Fill& f : fills_) {
            if (!f.owesAnswer)
                continue;
            f.owesAnswer = f.mayStillStart = false;
            f.undecided = !f.answered;
            if (f.outstanding() || f.restartOnStart)
                f.state = FillState::Unknown;
        }
        answers_.clear();
        forgetSettled();
        return;
    }
    std::vector<int> settledAnswers;
    bool everyoneAnswered = true;  // every assignment gives every request an answer
    size_t r = 0;
    for (Fill& f : fills_) {
        if (!f.owesAnswer)
            continue;
        const Verdict& v = (*verdicts)[r++];
        everyoneAnswered = everyoneAnswered && !v.none;
        f.mayStillStart = v.none && !f.evidenceAt;
        // A proof that it flowed leaves it a start, or an answer that was lost.
        f.answered = f.evidenceAt || (!v.none && v.start != v.refusal);
        f.started = f.answered && !v.refusal;
        f.undecided = !f.answered && (v.start || v.refusal);
        if (f.answered && !f.startAt) {
            if (v.earliestStart && f.started) {
                f.startAt = v.earliestStart->at;
                f.record.startMs = v.earliestStart->arrivalMs;
            } else {
                f.startAt = f.evidenceAt ? *f.evidenceAt : events_;
                f.record.startMs = nowMs;
            }
            // A start reported after the fill had ended (by the order of events, not by
            // the clock, which wraps) takes the fill's finish: a fill never starts after it ends.
            if (f.finishAt && *f.finishAt < *f.startAt)
                f.record.startMs = f.record.finishMs;
        }
        if (f.restartOnStart && v.start) {
            // Its cancel was answered before its start came: the fill flows uncancelled.
            f.restartOnStart = false;
            f.state = FillState::Requested;
            f.finishAt.reset();
            f.record.finishMs.reset();
        }
        switch (f.state) {
        case FillState::Requested:
        case FillState::Undecided:
            f.state = f.answered    ? (f.started ? FillState::Started : FillState::Refused)
                      : f.undecided ? FillState::Undecided
                                    : FillState::Requested;
            break;
        case FillState::Ended:
        case FillState::Unknown:
            if (f.answered && !f.started)
                f.state = FillState::Refused;  // nothing flowed, nothing will be dispensed
            break;
        default: break;
        }
        if (v.answer >= 0) {
            // Every assignment gives it this answer: both leave the assignments.
            f.owesAnswer = false;
            settledAnswers.push_back(v.answer);
        } else if (f.answered && !v.start && !v.refusal) {
            f.owesAnswer = false;  // proved to have flowed, its answer lost: none is its own
        }
    }
    std::sort(settledAnswers.rbegin(), settledAnswers.rend());
    for (int a : settledAnswers)
        answers_.erase(answers_.begin() + a);
    // When every request has its answer and each is decided, no answer is left to place.
    const bool allDecided =
        std::none_of(fills_.begin(), fills_.end(), [](const Fill& f) { return f.owesAnswer && !f.answered; });
    if (everyoneAnswered && allDecided) {
        for (Fill& f : fills_)
            f.owesAnswer = false;
    }
    if (std::none_of(fills_.begin(), fills_.end(), [](const Fill& f) { return f.owesAnswer; }))
        answers_.clear();
    forgetSettled();
}

bool FillBook::cancelPending(int reel) const
{
    return cancelPendingBefore(reel, events_ + 1);
}

// Whether a cancel of ours sent before the event may be pending on the reel: it may have
// ended another workstation's fill there, whose record then comes to us.
bool FillBook::cancelPendingBefore(int reel, quint64 before) const
{
    const auto found = pendingCancels_.find(reel);
    return found != pendingCancels_.end() && !found->second.empty() && found->second.front() < before;
}

// Whether a report naming the owner's reel proves that the owner flowed: no cancel of
// ours may have ended another workstation's fill there, no older fill of ours there may
// still report, and no other fill of ours there may have flowed (the report could be
// its: the oldest to flow reports first, but the owner may never have flowed).
bool FillBook::provesFlow(const Fill& owner) const
{
    return !cancelPending(owner.reel) && !olderMayReport(owner)
           && std::none_of(fills_.begin(), fills_.end(), [&owner](const Fill& f) {
                  return f.reel == owner.reel && f.id != owner.id && f.mayHaveFlowed();
              });
}

// A report named the reel: a request stopped there before its answer, if started later,
// flows uncancelled. A reel report answers a cancel of ours there; a dispense record may
// be the end of a fill of ours that came before the cancel was taken, so after one the
// cancel counts as pending still.
void FillBook::reelNamed(int reel, bool answersCancel)
{
    for (Fill& f : fills_)
        if (f.reel == reel && f.stopped && f.mayStillStart && (!f.journalled || f.ownerUncertain)
            && f.state == FillState::Ended)
            f.restartOnStart = true;
    const auto found = pendingCancels_.find(reel);
    if (!answersCancel || found == pendingCancels_.end())
        return;
    found->second.erase(found->second.begin());
    if (found->second.empty())
        pendingCancels_.erase(found);
}

// Whether a report naming the reel may be of a fill of ours older than `owner` that
// already took a record whose owner was uncertain: its own record may still come.
bool FillBook::olderMayReport(const Fill& owner) const
{
    return std::any_of(fills_.begin(), fills_.end(), [&owner](const Fill& f) {
        return f.reel == owner.reel && f.id < owner.id && f.mayReportAgain();
    });
}

// The oldest fill of ours on the reel that a report naming it may be of. With no cancel
// of ours pending there the report is its own (reports of a fill go to its owner and to a
// canceller only): the proof that it flowed.
Fill* FillBook::ownerOf(int reel)
{
    const auto owner =
        std::find_if(fills_.begin(), fills_.end(), [reel](const Fill& f) { return f.reel == reel && f.mayHaveFlowed(); });
    return owner == fills_.end() ? nullptr : &*owner;
}

// Ends the reel's outstanding fills requested before the event `sentBefore`: on Stop all
// of them, on a report naming the reel those that can no longer get an answer.
std::vector<Fill> FillBook::endOutstanding(int reel, quint32 nowMs, bool byStop, quint64 sentBefore)
{
    std::vector<Fill> ended;
    for (Fill& f : fills_) {
        if (f.reel != reel || !f.outstanding() || (f.mayStillStart && !byStop) || f.sentAt >= sentBefore)
            continue;
        f.state = FillState::Ended;
        f.record.finishMs = nowMs;
        f.finishAt = events_;
        f.stopped = byStop;
        f.finishFromReelReport = !byStop;
        ended.push_back(f);
    }
    return ended;
}

// A report naming the reel came with no cancel of ours pending there: the oldest fill of
// ours that may have flowed there did.
void FillBook::proveFlowed(Fill& owner, quint32 nowMs)
{
    if (owner.answered)
        return;
    owner.evidenceAt = events_;
    if (owner.owesAnswer) {
        attribute(nowMs);
        return;
    }
    owner.answered = owner.started = true;
    owner.undecided = false;
    owner.startAt = events_;
    owner.record.startMs = nowMs;
    if (owner.state == FillState::Undecided)
        owner.state = FillState::Started;
}

std::vector<Fill> FillBook::reelReported(int reel, quint32 nowMs)
{
    ++events_;
    if (Fill* owner = ownerOf(reel); owner && provesFlow(*owner))
        proveFlowed(*owner, nowMs);
    // A request that may still get its answer has not flowed yet, as far as the client
    // can tell: the report is of another fill, and the request may still start.
    // A reel report that may answer a cancel of ours says the reel was idle when the
    // oldest such cancel was taken: it says nothing of requests sent after that cancel.
    const auto cancel = pendingCancels_.find(reel);
    const quint64 sentBefore = cancel == pendingCancels_.end() ? events_ : cancel->second.front();
    std::vector<Fill> ended = endOutstanding(reel, nowMs, false, sentBefore);
    reelNamed(reel, true);
    forgetSettled();
    return ended;
}

std::optional<Fill> FillBook::dispensed(int reel, quint32 nowMs)
{
    ++events_;
    Fill* owner = ownerOf(reel);
    // Else a fill that took a record which may not have been its own: this one may be.
    const bool again = !owner;
    if (again) {
        const auto found = std::find_if(fills_.begin(), fills_.end(),
                                        [reel](const Fill& f) { return f.reel == reel && f.mayReportAgain(); });
        owner = found == fills_.end() ? nullptr : &*found;
    }
    if (!owner) {
        reelNamed(reel, false);
        return std::nullopt;
    }
    const int id = owner->id;
    // Its own beyond doubt when no older fill of ours there may still report, and either
    // no cancel of ours may have ended another's fill there or the fill was known to flow
    // there (the reel flows one fill at a time).
    const bool evidence = !again && provesFlow(*owner);
    const bool ours = evidence
                      || (!again && !olderMayReport(*owner) && owner->answered && owner->started
                          && !owner->reportsMayBeLost && !cancelPendingBefore(reel, owner->sentAt));
    if (evidence)
        proveFlowed(*owner, nowMs);
    Fill* taken = nullptr;
    for (Fill& f : fills_)
        if (f.id == id)
            taken = &f;
    taken->journalled = true;
    taken->ownerUncertain = !ours;
    // A fill that may not have started yet, or that our cancel sent before it may have
    // spared (ending another workstation's fill), stays outstanding: the record may be
    // another's.
    const bool mayFlowOn =
        taken->ownerUncertain && (taken->mayStillStart || cancelPendingBefore(reel, taken->sentAt));
    if (taken->outstanding() && !mayFlowOn) {
        taken->state = FillState::Ended;
        taken->record.finishMs = nowMs;
        taken->finishAt = events_;
    }
    const Fill result = *taken;
    reelNamed(reel, false);
    forgetSettled();
    return result;
}

std::vector<Fill> FillBook::stopped(int reel, quint32 nowMs)
{
    ++events_;
    pendingCancels_[reel].push_back(events_);
    // The cancel request refuses the reel's unanswered request too, unless the server
    // takes the request after the cancel (then its start report comes after the
    // cancel's report, and the fill flows again).
    std::vector<Fill> ended = endOutstanding(reel, nowMs, true, events_);
    forgetSettled();
    return ended;
}

QList<int> FillBook::makeUnknown(bool lostOnly)
{
    QList<int> reels;
    for (Fill& f : fills_) {
        if (lostOnly) {
            if (f.owesAnswer)
                f.answerMayBeLost = true;
            // The packet lost may have been its dispense record: a later record on its
            // reel may be another fill's, so none it takes is surely its own.
            if (f.mayDispense())
                f.reportsMayBeLost = true;
        } else {
            // Its answer would go to the connection that is gone. Its record too, unless a
            // cancel of ours ends it: then it comes to us, still of an uncertain owner.
            f.owesAnswer = false;
        }
        // A request stopped before its answer may still start after its cancel.
        const bool mayFlow = f.state == FillState::Requested || f.state == FillState::Started
                             || f.state == FillState::Undecided || f.mayFlowAgain();
        // The server took each request before the close or never: none starts later, so
        // a report naming the reel on the next connection is free to end it.
        if (!lostOnly)
            f.mayStillStart = false;
        if (!mayFlow)
            continue;
        f.state = FillState::Unknown;
        f.reportsMayBeLost = true;
        f.restartOnStart = false;
        f.finishAt.reset();
        f.record.finishMs.reset();
        if (!reels.contains(f.reel))
            reels.append(f.reel);
    }
    std::sort(reels.begin(), reels.end());
    if (!lostOnly) {
        // A fill that has stopped flowing learns nothing more: its record, and the answer
        // it may still owe, went to the connection that is gone.
        const auto gone = std::stable_partition(fills_.begin(), fills_.end(), [](const Fill& f) { return f.outstanding(); });
        std::move(gone, fills_.end(), std::back_inserter(released_));
        fills_.erase(gone, fills_.end());
        answers_.clear();
        pendingCancels_.clear();  // their reports went to a connection that is gone
    }
    forgetSettled();
    return reels;
}

QList<int> FillBook::connectionClosed()
{
    return makeUnknown(false);  // the next connection starts afresh
}

QList<int> FillBook::reportsMayBeLost()
{
    ++events_;
    const QList<int> reels = makeUnknown(true);
    // A request whose answer may be lost may now be left without one.
    if (std::any_of(fills_.begin(), fills_.end(), [](const Fill& f) { return f.owesAnswer; }))
        attribute(0);
    return reels;
}

bool FillBook::answersTrusted() const
{
    return std::none_of(fills_.begin(), fills_.end(), [](const Fill& f) { return f.owesAnswer && f.answerMayBeLost; });
}

void FillBook::forgetSettled()
{
    // A fill that is neither outstanding, nor owed an answer, nor waiting for its
    // dispense record, nor able to flow again can learn nothing more.
    const auto settled = std::stable_partition(fills_.begin(), fills_.end(), [](const Fill& f) {
        return f.outstanding() || f.owesAnswer || f.mayDispense() || f.restartOnStart || f.mayReportAgain();
    });
    std::move(settled, fills_.end(), std::back_inserter(released_));
    fills_.erase(settled, fills_.end());
}

void FillBook::entryMoved(RecordId from, RecordId to)
{
    for (Fill& f : fills_)
        if (f.entry == from)
            f.entry = to;
    const auto found = newestFill_.find(from);
    if (found != newestFill_.end()) {
        const int id = found->second;
        newestFill_.erase(found);
        newestFill_[to] = id;
    }
}

bool FillBook::reelOutstanding(int reel) const
{
    return std::any_of(fills_.begin(), fills_.end(), [reel](const Fill& f) { return f.reel == reel && f.outstanding(); });
}

bool FillBook::entryOutstanding(RecordId entry) const
{
    return entry != 0
           && std::any_of(fills_.begin(), fills_.end(), [entry](const Fill& f) { return f.entry == entry && f.outstanding(); });
}

bool FillBook::entryHeld(RecordId entry) const
{
    return entry != 0 && std::any_of(fills_.begin(), fills_.end(), [entry](const Fill& f) {
               return f.entry == entry && (f.outstanding() || f.mayFlowAgain());
           });
}

std::optional<Fill> FillBook::fillOfEntry(RecordId entry) const
{
    for (auto f = fills_.rbegin(); f != fills_.rend(); ++f)
        if (entry != 0 && f->entry == entry)
            return *f;
    return std::nullopt;
}

bool FillBook::newestOfEntry(const Fill& fill) const
{
    const auto found = newestFill_.find(fill.entry);
    return fill.entry != 0 && found != newestFill_.end() && found->second == fill.id;
}

QStringList FillBook::activeReels() const
{
    QStringList reels;
    for (const Fill& f : fills_)
        if (f.outstanding() && !reels.contains(QString::number(f.reel)))
            reels.append(QString::number(f.reel));
    reels.sort();
    return reels;
}

void FillBook::clear()
{
    fills_.clear();
    answers_.clear();
    pendingCancels_.clear();
    newestFill_.clear();
}

}  // namespace lb
