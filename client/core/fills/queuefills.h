#pragma once

// This client's fills and the queue entries they started, kept in step: the one owner of
// the fill book. It takes the server's reports to the book and marks the entries of
// DispenseQueue that the fills started, on a second cursor, so that the operator's
// current entry stays where it is.
//
// Invariants:
//   - ActiveReels is always book().activeReels(): every change of the book, including
//     one made through change(), is followed by it.
//   - An entry is edited only through its identity; an entry removed meanwhile is left
//     alone, and a finished entry is never finished again.
//
// The shared state it writes (the queue, ActiveReels, FillStateChanged) stays the data
// module's; it is handed in and must outlive this object.

#include "client/core/connection/protocol.h"
#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillbook.h"
#include "client/core/fills/fillreports.h"
#include "client/core/texts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lb {

class QueueFills {
public:
    using Post = std::function<void(const QString&)>;
    // queue: the data module's DispenseQueue pointer (set once its data sets exist).
    QueueFills(DataSet* const& queue, QStringList& activeReels, bool& fillStateChanged, Post postStatus);

    const FillBook& book() const { return book_; }
    // Any other change of the book (a queue opened from a batch file moves entries);
    // ActiveReels follows it, also when the change raises an error.
    void change(const std::function<void(FillBook&)>& edit);

    // The fill request of the entry went out to the reel.
    void request(int reel, RecordId entry, FillRecord record);
    // A start or refusal report, as decoded: taken for a request only when exactly one
    // owes its answer; the entries of the requests it decides are stamped with their start
    // time and whether they started.
    void answer(const protocol::DecodedMessage& report);
    // The report as the book takes it, the entries left as they are (see followReport).
    FillReportEffect apply(const protocol::DecodedMessage& report);
    // The entries follow what the last apply() did: each entry follows its newest fill,
    // stamped started when that fill is decided started, finished when it has ended after
    // starting (its finish time stamped unless a reel report ended it).
    void followReport();
    // The cancel request for the reel went out: its outstanding fills end.
    void stopped(int reel);
    // The connection closed, or reports may have been lost: fills that may still flow
    // become unknown, and the status line says which reels to check.
    void connectionClosed();
    void reportsMayBeLost();
    void clear();

private:
    void syncActiveReels();
    void tellReels(QList<int> reels, TextId textId);
    void follow(const FillBook& before);
    template <class F>
    void editEntry(RecordId entry, F&& change);

    FillBook book_;
    FillBook before_;  // the book before the last apply()
    DataSet* const& queue_;
    QStringList& activeReels_;
    bool& fillStateChanged_;
    Post postStatus_;
};

}  // namespace lb
