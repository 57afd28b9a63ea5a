#pragma once

// The truth log: what the simulator really did, one fact a line, for a harness to hold
// the client's own account against. Appended and flushed line by line, so it survives
// the simulator being killed.

#include "tools/lbsim/messages.h"

#include <QDateTime>
#include <QFile>
#include <QString>

namespace lbsim {

// "KIND utc=TIME NAME=VALUE ...": the time as ISO 8601 UTC with milliseconds, every
// value percent-encoded where it holds a blank, a control character, '%' or '='.
QString truthLine(const QString& kind, const QDateTime& utc, const Items& items);

class TruthLog {
public:
    // Appends to the file at `path` from now on; false with the reason when it cannot.
    bool open(const QString& path, QString* error);
    // One line, stamped with the current UTC time; nothing while no file is open.
    void write(const QString& kind, const Items& items = {});

private:
    QFile file_;
};

}  // namespace lbsim
