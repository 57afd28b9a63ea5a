#pragma once

// What one server report does to the fill book: the one place where the reports' codes
// meet the fills, so that the exploration of every order of reports runs the client's
// own rules.

#include "client/core/connection/protocol.h"
#include "client/core/fills/fillbook.h"

#include <optional>
#include <vector>

namespace lb {

struct FillReportEffect {
    std::optional<Fill> answered;   // a start or refusal report taken for this fill
    std::vector<Fill> ended;        // fills a reel report ended (their entries: no finish time)
    bool dispenseRecord = false;    // a dispense record ("92")
    std::optional<qint32> reel;     // its reel; none: unreadable
    std::optional<Fill> dispensed;  // the fill it belongs to; none: not started here
};

// Applies a fill report ("8") or transaction report ("9") to the book. The end-of-fill
// report ("81") names no reel and ends no fill.
FillReportEffect applyFillReport(FillBook& book, const protocol::DecodedMessage& m, quint32 nowMs);

}  // namespace lb
