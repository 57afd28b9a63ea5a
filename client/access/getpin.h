#pragma once

// Tf_RequestPIN: the PIN login page. It waits for the user list (asking the server for it
// once a second), then takes a four-character PIN. A PIN of a user logs that user in: the
// data module's OperatorPIN is all the logged-in state there is. A wrong PIN clears the
// field and flashes the prompt red for 1.5 s.

#include "client/shell/baseform.h"
#include "client/shell/timer.h"

#include <QColor>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

namespace lb {

// The number a PIN entry stands for: a whole number (optional sign, digits, blanks at the
// ends), or nothing when the entry is not one and so cannot be any user's PIN.
std::optional<qint32> pinEntryNumber(const QString& entry);

class Tf_RequestPIN : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int FetchUserDataMs = 250;
    static constexpr quint32 FlashMs = 1500;
    static constexpr int FlashPollMs = 20;

    explicit Tf_RequestPIN(QWidget* parent = nullptr);

    // --- Components --------------------------------------------------------------------
    QLabel* lbRequestPIN = nullptr;
    QLineEdit* ePin = nullptr;
    TTimer* FetchUserData = nullptr;  // Tag: tick counter
    // Ends the error flash once its time has passed. The flash does not wait inside the
    // handler: events go on meanwhile, and one of them (a right PIN typed during the flash,
    // a lost connection) may replace and destroy the page before the time is up.
    TTimer* ErrorFlash = nullptr;

    // --- Handlers ----------------------------------------------------------------------
    void ePinChange();
    void FetchUserDataTimer();
    void ErrorFlashTimer();

    bool flashing() const { return beforeFlash_.has_value(); }

private:
    void startErrorFlash();

    struct Prompt {
        QString caption;
        QColor colour;
    };
    std::optional<Prompt> beforeFlash_;  // the prompt as it was before the flash
    quint32 flashStart_ = 0;             // clock reading when the latest flash began
};

}  // namespace lb
