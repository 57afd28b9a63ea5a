#pragma once

// Dispense queue entries written straight into a queue, as the entry page adds them and
// as the queue page leaves them when the operator presses Start (Started and Finished
// false, so that the running fill can be found again).

#include "client/core/datasets/dataset.h"

#include <QString>
#include <QStringList>

namespace lbtest {

struct QueueEntry {
    QString grade{};
    int reel = 0;
    double qty = 0;
    QStringList prompts{};  // P1 onwards, as many as given (four at the most)
    bool waitForStart = false;
    bool filled = false;  // Started and Finished
};

// Appends the entry at the end of the queue.
inline void appendQueueEntry(lb::DataSet& queue, const QueueEntry& entry)
{
    queue.append();
    queue.setValue(QStringLiteral("Grade"), entry.grade);
    queue.setValue(QStringLiteral("Reel"), entry.reel);
    queue.setValue(QStringLiteral("Qty"), entry.qty);
    for (int n = 0; n < entry.prompts.size() && n < 4; ++n)
        queue.setValue(QStringLiteral("P%1").arg(n + 1), entry.prompts.at(n));
    queue.setValue(QStringLiteral("WaitForStart"), entry.waitForStart);
    queue.setValue(QStringLiteral("Started"), entry.filled);
    queue.setValue(QStringLiteral("Finished"), entry.filled);
    queue.post();
}

}  // namespace lbtest
