/*
 * Routes one decoded report to the fill book and gathers what it did: start and refusal reports go
 * to answer, reel reports to reelReported, dispense records to dispensed, and other kinds change
 * nothing.
 */
#include "client/core/fills/fillreports.h"

#include "client/core/error.h"

namespace lb {

FillReportEffect applyFillReport(FillBook& book, const protocol::DecodedMessage& m, quint32 nowMs)
{
    FillReportEffect effect;
    if (m.kind == protocol::MessageKind::FillReport) {
        if (!m.isEndOfFill())
            effect.answered = book.answer(m.isStarted(), nowMs);
        return effect;
    }
    if (m.kind != protocol::MessageKind::TransactionReport)
        return effect;
    if (m.isReelReport()) {
        if (m.reportedReel)
            effect.ended = book.reelReported(*m.reportedReel, nowMs);
    } else if (m.isDispenseRecord()) {
        effect.dispenseRecord = true;
        try {
            effect.reel = protocol::toInteger(m.reelValue);
        } catch (const Error&) {
            // An unreadable reel returns with dispenseRecord set and no reel, so the book is left
            // as it was.
            return effect;
        }
        effect.dispensed = book.dispensed(*effect.reel, nowMs);
    }
    return effect;
}

}  // namespace lb
