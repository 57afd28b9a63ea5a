#pragma once

// The dispense entry buffer: carries one queue entry between the queue page and the
// entry page. It lives for the whole run of the program; pages come and go around it.

#include <QString>

namespace lb {

class DataSet;

struct DispenseEntryBuffer {
    // Texts as they stood in the entry page's controls, or as copied from a queue entry.
    QString Grade;
    QString Reel;
    QString P1;
    QString P2;
    QString P3;
    QString P4;
    QString Qty;
    bool AddMode = false;    // Ok appends a new entry instead of changing the current one
    bool UseMaxQty = false;  // the last confirmed quantity came from Free Flow, unchanged since

    // Copies Grade, Reel, P1 to P4 and Qty of the queue's current entry as texts and
    // clears UseMaxQty (Edit and Copy on the queue page). AddMode is left to the caller.
    void loadFromCurrentEntry(const DataSet& queue);

    // Back to the state at program start: every text empty, both flags false.
    void clear();
};

// The one buffer of the program.
DispenseEntryBuffer& EntryBuffer();

}  // namespace lb
