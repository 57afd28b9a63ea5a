/*
 * Keeps the operator's status and transaction histories as capped lists, oldest first, and mirrors
 * posted text on an optional status line. post and log trim the text and append through
 * appendCapped. appendDirect skips both steps, so StatusMessages can exceed Cap until the next
 * capped append trims it.
 */
#include "client/core/messagelists.h"

namespace lb {

QString trimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Codes up to 32 count as blanks, so tab, CR, LF and space go; an all-blank text comes back
    // empty, and post still appends it.
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void MessageLists::setStatusLine(StatusLine* line) { statusLine_ = line; }

StatusLine* MessageLists::statusLine() const { return statusLine_; }

void MessageLists::post(const QString& text, MessageList which)
{
    const QString trimmed = trimControls(text);
    if (statusLine_)
        statusLine_->setStatusText(trimmed);
    appendCapped(list(which), trimmed);
}

void MessageLists::log(const QString& text) { appendCapped(StatusMessages, trimControls(text)); }

void MessageLists::appendCapped(QStringList& target, const QString& text)
{
    target.append(text);
    // A direct append may have taken the list past the cap; one post brings it back.
    if (target.size() > Cap)
        target.remove(0, target.size() - Cap);
}

void MessageLists::appendDirect(const QString& text) { StatusMessages.append(text); }

QStringList& MessageLists::list(MessageList which)
{
    return which == MessageList::Transaction ? TransactionMessages : StatusMessages;
}

}  // namespace lb
