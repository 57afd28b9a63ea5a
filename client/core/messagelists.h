#pragma once

#include <QString>
#include <QStringList>

namespace lb {

// Where a posted status message is shown: the main window's status line.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;
};

enum class MessageList { Status, Transaction };

// The operator's history: StatusMessages and TransactionMessages, oldest first.
class MessageLists {
public:
    static constexpr int Cap = 1024;

    QStringList StatusMessages;
    QStringList TransactionMessages;

    void setStatusLine(StatusLine* line);  // may be null: posts then only append
    StatusLine* statusLine() const;

    // Trims codes 0..32 at both ends, shows the text on the status line, appends it
    // (also when empty) and drops the oldest entries beyond Cap.
    void post(const QString& text, MessageList list = MessageList::Status);
    // Appends the trimmed text to StatusMessages within the cap, leaving the status line
    // as it is: entries for the status log alone.
    void log(const QString& text);
    // Appends to StatusMessages without touching the status line or the cap
    // (the "Default Server ", "Connected to: " and "Disconnected from: " entries).
    void appendDirect(const QString& text);

    QStringList& list(MessageList which);

private:
    static void appendCapped(QStringList& target, const QString& text);

    StatusLine* statusLine_ = nullptr;
};

// Leading and trailing characters with codes 0 to 32 removed.
QString trimControls(const QString& text);

}  // namespace lb
