#pragma once

// The PIN gate: how many wrong PINs came in a row, and whether the PIN page takes a PIN
// now. After `attemptsBeforeWait` wrong PINs in a row every further PIN waits: 5 s after
// the last of them, doubling with each further wrong PIN, up to `maxWaitMs`. A right PIN
// ends the row. Times are wall-clock milliseconds (UTC), so that a wait outlives the
// program; the state travels through a small text file in the user's state folder.
//
// Invariant, after any sequence of events (wrong PIN, right PIN, time passing, a restart
// that writes and reads the state back):
//   - inRow counts the wrong PINs taken since the last right one; firstInRowAt is the
//     time of the first of them (0 while inRow is 0);
//   - failures holds the times of the last min(100, all wrong PINs taken), oldest first;
//   - waitLeftMs(now) is 0 while inRow < attemptsBeforeWait, and never more than
//     waitAfter(inRow) <= maxWaitMs, even when the clock is set back or the file says
//     otherwise;
//   - a PIN is taken (counted, or logging in) only while waitLeftMs(now) is 0.

#include "client/core/settings/clientsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace lb {

struct PinGateSettings {
    static constexpr int DefaultAttempts = setting::PinAttemptsBeforeWait.def;
    static constexpr int DefaultMaxWaitSeconds = setting::PinMaxWait.def;

    int attemptsBeforeWait = DefaultAttempts;        // within PinAttemptsBeforeWait's range
    qint64 maxWaitMs = DefaultMaxWaitSeconds * 1000;  // within PinMaxWait's range, in ms

    // The values kept within their settings' ranges, so that no settings file switches the
    // gate off.
    static PinGateSettings within(int attemptsBeforeWait, int maxWaitSeconds);
};

// Keys PinAttemptsBeforeWait and PinMaxWait (seconds) of section Client.
PinGateSettings readPinGateSettings(const ClientSettings& ini);

struct PinGateState {
    static constexpr int KeptFailures = 100;

    int inRow = 0;
    qint64 firstInRowAt = 0;
    qint64 waitUntil = 0;   // 0: no wait
    QList<qint64> failures;  // the latest KeptFailures wrong PINs, oldest first

    bool operator==(const PinGateState&) const = default;
};

class PinGate {
public:
    static constexpr qint64 FirstWaitMs = 5000;

    explicit PinGate(PinGateSettings settings = {}, PinGateState state = {});

    const PinGateSettings& settings() const { return settings_; }
    const PinGateState& state() const { return state_; }

    // The wait that `inRow` wrong PINs in a row earn: 0 below the attempts.
    qint64 waitAfter(int inRow) const;
    // How long the page must still refuse PINs; 0: a PIN is taken now.
    qint64 waitLeftMs(qint64 now) const;

    struct Wrong {
        int inRow;      // the wrong PINs in a row, this one included
        qint64 waitMs;  // the wait it starts; 0: none
    };
    // A wrong PIN; nothing while a wait runs (the PIN was not taken).
    std::optional<Wrong> wrongPin(qint64 now);

    struct Login {
        int wrongBefore;      // wrong PINs since the last right one
        qint64 firstWrongAt;  // when the first of them came; 0 when there was none
    };
    // A right PIN ends the row; nothing while a wait runs (the PIN was not taken).
    std::optional<Login> rightPin(qint64 now);

private:
    PinGateSettings settings_;
    PinGateState state_;
};

// The state file's text, and back. A text that is not one the writer makes, whole and
// consistent, reads as no failures.
QByteArray pinGateText(const PinGateState& state);
PinGateState parsePinGateText(const QByteArray& text);

}  // namespace lb
