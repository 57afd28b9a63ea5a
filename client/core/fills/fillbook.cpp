#include "client/core/fills/fillbook.h"

#include <algorithm>

namespace lb {

int FillBook::request(int reel, RecordId entry, FillRecord record)
{
    Fill fill;
    fill.id = nextId_++;
    fill.reel = reel;
    fill.entry = entry;
    fill.record = std::move(record);
    fill.record.startMs.reset();
    fill.record.finishMs.reset();
    // After reports may have been lost, an answer can no longer be told from a lost
    // request's: this request is never paired with one.
    fill.owesAnswer = answersTrusted_;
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
        return std::nullopt;
    if (owing.size() > 1 || untoldAnswers_ > 0) {
        // Several requests owe an answer and answers come in any order: none is told.
        if (++untoldAnswers_ >= static_cast<int>(owing.size())) {
            for (Fill* f : owing)
                f->owesAnswer = f->mayStillStart = false;
            untoldAnswers_ = 0;
            forgetSettled();
        }
        return std::nullopt;
    }
    Fill& fill = *owing.front();
    fill.owesAnswer = fill.mayStillStart = false;
    fill.answered = true;
    if (fill.state == FillState::Requested) {
        fill.state = started ? FillState::Started : FillState::Refused;
        fill.record.startMs = nowMs;
    }
    fill.started = started;
    if (!started && fill.state == FillState::Ended)
        fill.state = FillState::Refused;  // stopped before its answer: nothing will be dispensed
    if (started) {
        // The server ends a reel's fill, dispense record sent, before it starts another
        // there: older fills of the reel will dispense nothing more.
        for (Fill& f : fills_)
            if (f.id < fill.id && f.reel == fill.reel && !f.outstanding())
                f.journalled = true;
    }
    const Fill taken = fill;
    forgetSettled();
    return taken;
}

std::vector<Fill> FillBook::endOutstanding(int reel, quint32 nowMs, bool evenUnanswered)
{
    std::vector<Fill> ended;
    for (Fill& f : fills_) {
        if (f.reel != reel || !f.outstanding() || (f.mayStillStart && !evenUnanswered))
            continue;
        f.mayStillStart = false;
        f.state = FillState::Ended;
        f.record.finishMs = nowMs;
        ended.push_back(f);
    }
    return ended;
}

std::vector<Fill> FillBook::reelReported(int reel, quint32 nowMs)
{
    // A request with no answer known to have come has not flowed yet, as far as the
    // client can tell: the report is of another fill, and the request may still start.
    std::vector<Fill> ended = endOutstanding(reel, nowMs, false);
    forgetSettled();
    return ended;
}

std::optional<Fill> FillBook::dispensed(int reel, quint32 nowMs)
{
    // A request with no answer known to have come has not flowed yet, as far as the
    // client can tell.
    const auto owner = std::find_if(fills_.begin(), fills_.end(), [reel](const Fill& f) {
        return f.reel == reel && f.mayDispense() && !f.mayStillStart;
    });
    if (owner == fills_.end())
        return std::nullopt;
    owner->journalled = true;
    if (owner->outstanding()) {
        owner->state = FillState::Ended;
        owner->record.finishMs = nowMs;
    }
    const Fill taken = *owner;
    forgetSettled();
    return taken;
}

std::vector<Fill> FillBook::stopped(int reel, quint32 nowMs)
{
    // The cancel request refuses the reel's unanswered request too.
    std::vector<Fill> ended = endOutstanding(reel, nowMs, true);
    forgetSettled();
    return ended;
}

QList<int> FillBook::makeUnknown(bool answersTrusted)
{
    QList<int> reels;
    for (Fill& f : fills_) {
        // No answer is taken for any request any more; one that may still start stays so.
        f.owesAnswer = false;
        if (f.state != FillState::Requested && f.state != FillState::Started)
            continue;
        f.state = FillState::Unknown;
        if (!reels.contains(f.reel))
            reels.append(f.reel);
    }
    std::sort(reels.begin(), reels.end());
    untoldAnswers_ = 0;
    answersTrusted_ = answersTrusted;
    forgetSettled();
    return reels;
}

QList<int> FillBook::connectionClosed()
{
    return makeUnknown(true);  // the next connection starts afresh
}

QList<int> FillBook::reportsMayBeLost()
{
    // Only an answer still owed can be among the lost reports; with none owed, the answers
    // to come are all to requests made from now on, and pair as ever.
    const bool answerOwed =
        untoldAnswers_ > 0 || std::any_of(fills_.begin(), fills_.end(), [](const Fill& f) { return f.owesAnswer; });
    return makeUnknown(answersTrusted_ && !answerOwed);
}

void FillBook::forgetSettled()
{
    // A fill that is neither outstanding, nor owed an answer, nor waiting for its
    // dispense record can learn nothing more.
    fills_.erase(std::remove_if(fills_.begin(), fills_.end(),
                                [](const Fill& f) { return !f.outstanding() && !f.owesAnswer && !f.mayDispense(); }),
                 fills_.end());
}

void FillBook::entryMoved(RecordId from, RecordId to)
{
    for (Fill& f : fills_)
        if (f.entry == from)
            f.entry = to;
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

std::optional<Fill> FillBook::fillOfEntry(RecordId entry) const
{
    for (auto f = fills_.rbegin(); f != fills_.rend(); ++f)
        if (entry != 0 && f->entry == entry)
            return *f;
    return std::nullopt;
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
    untoldAnswers_ = 0;
    answersTrusted_ = true;
}

}  // namespace lb
