#pragma once

// The PIN gate of this user at this workstation, as the PIN page uses it: its state is
// read from the state file in the log folder when the client starts and written there,
// whole and atomically, after every change, so closing the client resets nothing. Each
// wrong PIN, each wait and each login after wrong PINs are told in the status log, with
// their times but never the PIN; the status line is left to the page.

#include "client/core/pin/pingate.h"

#include <QString>

#include <optional>

namespace lb {

class MessageLists;

class PinGuard {
public:
    static QString fileName();  // PinGate.txt

    // Takes the settings and reads the state file in the folder. A missing, unreadable or
    // damaged file is no failures: the client starts all the same. `log` may be null.
    void open(const PinGateSettings& settings, const QString& folder, MessageLists* log);

    const PinGate& gate() const { return gate_; }
    QString path() const { return path_; }
    qint64 waitLeftMs(qint64 now) const { return gate_.waitLeftMs(now); }

    // As the gate's; a PIN taken is written to the file and told in the status log.
    std::optional<PinGate::Wrong> wrongPin(qint64 now);
    std::optional<PinGate::Login> rightPin(qint64 now);

private:
    void log(const QString& text) const;
    void save();

    PinGate gate_;
    QString path_;
    MessageLists* log_ = nullptr;
    QString saveErrorShown_;  // told once until a save succeeds again
};

// A wall-clock time as the status log shows it: local date and time to the second.
QString logTime(qint64 msSinceEpoch);

}  // namespace lb
