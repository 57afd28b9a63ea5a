#pragma once

// Which queue entry each outstanding fill belongs to. The server's fill reports name no
// entry, and the end-of-fill report names no reel either, so the data module asks this
// tracker where a report belongs instead of applying it to whatever entry the operator
// has selected by then. Entries are known by their record identity, never by their row:
// rows move when entries are added, removed or sorted, identities do not.

#include "client/core/dataset.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace lb {

class FillTracker {
public:
    // How the server reported the end of a fill.
    enum class EndReport {
        EndOfFill,    // "81": names no reel
        Transaction,  // a reel report or dispense record naming the reel
    };

    // A fill request for the entry went out to the reel (entry 0: no entry to stamp).
    void requested(int reel, RecordId entry);

    // A start report arrived. It belongs to the oldest request that has had none yet;
    // that request's entry is returned (none waiting: nullopt). A report that the fill
    // did not start leaves the request nothing to track: it is forgotten, while its reel
    // stays requested until the server ends it.
    std::optional<RecordId> startReported(bool started);

    // The reel an end-of-fill report ends, given the reels with a fill outstanding:
    // nullopt when it ends none. The server reports a flowing fill's end twice, by a
    // transaction report naming the reel and by an end-of-fill report, in either order;
    // an end-of-fill report that completes such a pair ends nothing further. Otherwise it
    // ends the one active reel, and with several active it cannot tell which one it is
    // for and ends none (their transaction reports end them).
    std::optional<int> reelOfEndOfFill(const QStringList& activeReels);

    // The server ended the fills of the reel: they are forgotten, and the entry of the
    // oldest of them is returned (nullopt when none was tracked).
    std::optional<RecordId> ended(int reel, EndReport report);

    // The entry whose fill runs on the reel: requested, not refused and not ended
    // (nullopt: none).
    std::optional<RecordId> runningEntry(int reel) const;
    // Whether the entry's fill flows: the server has reported it started, and not ended.
    bool isFlowing(RecordId entry) const;

    // The connection closed: no start report can come any more for requests still
    // waiting for one, and no end-of-fill report can complete a pair. Fills that started
    // stay tracked until the server ends them.
    void connectionClosed();
    void clear();

private:
    struct Fill {
        int reel = 0;
        RecordId entry = 0;
        bool startReported = false;  // and it said started: refused requests are forgotten
    };
    void resetPairing();

    std::vector<Fill> fills_;  // in the order the requests went out
    int transactionEndsUnpaired_ = 0;  // flowing fills ended by a transaction report, awaiting their "81"
    int endOfFillsUnpaired_ = 0;       // "81" reports that could not tell their reel
};

}  // namespace lb
