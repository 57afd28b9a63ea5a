#pragma once

// Tf_RequestPIN: the PIN login page. It waits for the user list (asking the server for it
// once a second), then takes a four-character PIN. A PIN of a user logs that user in: the
// data module's OperatorPIN is all the logged-in state there is. A wrong PIN clears the
// field and flashes the prompt red for 1.5 s. Wrong PINs in a row make the page refuse
// PINs for a while (the data module's PinGuard says how long): the field is disabled and
// the prompt counts the seconds down; a remembered PIN waits like a typed one.

#include "client/shell/baseform.h"
#include "client/shell/timer.h"

#include <QColor>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

namespace lb {

class Tf_RequestPIN : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int FetchUserDataMs = 250;
    static constexpr quint32 FlashMs = 1500;
    static constexpr int FlashPollMs = 20;
    static constexpr int WaitPollMs = 200;

    explicit Tf_RequestPIN(QWidget* parent = nullptr);

    // --- Components --------------------------------------------------------------------
    QLabel* lbRequestPIN = nullptr;
    QLineEdit* ePin = nullptr;
    TTimer* FetchUserData = nullptr;  // Tag: tick counter
    // Ends the error flash once its time has passed. The flash does not wait inside the
    // handler: events go on meanwhile, and one of them (a right PIN typed during the flash,
    // a lost connection) may replace and destroy the page before the time is up.
    TTimer* ErrorFlash = nullptr;
    // Counts the wait for the next PIN down on the prompt and ends it.
    TTimer* PinWait = nullptr;

    // --- Handlers ----------------------------------------------------------------------
    void ePinChange();
    void FetchUserDataTimer();
    void ErrorFlashTimer();
    void PinWaitTimer();

    bool flashing() const { return beforeFlash_.has_value() && !waiting(); }
    bool waiting() const;

private:
    void startErrorFlash();
    // Shows the wait, with the field disabled, when the gate refuses PINs now.
    bool holdWhileWaiting();
    void showAlert(const QString& text);  // the prompt red on the panel's colour
    void restorePrompt();

    struct Prompt {
        QString caption;
        QColor colour;
    };
    std::optional<Prompt> beforeFlash_;  // the prompt as it was before the flash
    quint32 flashStart_ = 0;             // clock reading when the latest flash began
};

}  // namespace lb
