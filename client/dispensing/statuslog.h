#pragma once

// Tf_StatusLog: the status message log (page code 4). It shows, one line per message and
// oldest first, a snapshot of StatusMessages taken when the page is prepared; messages
// posted while it is on screen appear the next time it is shown. b5 returns to the queue
// page, b6 switches to the other log, b7 clears the list shown. Tf_TransactionLog
// (translog.h) is the same page over TransactionMessages.

#include "client/core/texts.h"
#include "client/shell/baseform.h"

#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

namespace lb {

class Tf_StatusLog : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int LineHeight = 16;

    explicit Tf_StatusLog(QWidget* parent = nullptr);

    // --- Components ----------------------------------------------------------------------
    QLabel* LogLabel = nullptr;
    QListWidget* Display = nullptr;

    // --- Members -------------------------------------------------------------------------
    // The message list shown; it belongs to the data module, never to the page.
    QStringList* Messages = nullptr;

    // --- Handlers ------------------------------------------------------------------------
    QWidget* PrepareEmbedding() override;  // fills Display and sets the captions
    void ClearMessages();                  // b7: empties Display and the list, no question
    void FormResize() override;

protected:
    // What tells the two logs apart.
    struct LogTexts {
        int otherLogCode;        // b6's Tag: the other log's page code
        TextId otherLogTextId;   // b6's caption
        QString otherLogCaption;
        TextId titleTextId;      // LogLabel's caption
        QString titleCaption;
    };
    virtual LogTexts logTexts() const;
    void showList(QStringList* messages);  // takes the list and its design captions

private:
    void setDesignCaptions();
};

}  // namespace lb
