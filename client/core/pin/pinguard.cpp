/*
 * Wraps a PinGate with its state file and the status log. open reads the file once and falls back
 * to the empty state. Each PIN the gate takes saves the whole state atomically before logging; a
 * refused PIN changes and writes nothing. A failing save leaves the gate running in memory and
 * logs each distinct error once until a save succeeds.
 */
#include "client/core/pin/pinguard.h"

#include "client/core/error.h"
#include "client/core/messagelists.h"
#include "client/core/settings/atomicfile.h"
#include "client/core/texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace lb {

namespace {

// Far more than the gate ever writes (about 2.5 kB): a larger file is no state of its.
constexpr qint64 largestStateFile = 64 * 1024;

PinGateState readState(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened or is over the limit gives the empty state, as a damaged one
    // does.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestStateFile)
        return {};
    return parsePinGateText(file.read(largestStateFile + 1));
}

QString seconds(qint64 ms)
{
    // Rounds up: 5000 ms shows 5 and 5001 shows 6, so the shown wait is never shorter than the
    // real one.
    return QString::number((ms + 999) / 1000);
}

}  // namespace

QString PinGuard::fileName() { return QStringLiteral("PinGate.txt"); }

QString logTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void PinGuard::open(const PinGateSettings& settings, const QString& folder, MessageLists* log)
{
    log_ = log;
    path_ = QDir(folder).filePath(fileName());
    saveErrorShown_.clear();
    gate_ = PinGate(settings, readState(path_));
}

std::optional<PinGate::Wrong> PinGuard::wrongPin(qint64 now)
{
    const std::optional<PinGate::Wrong> wrong = gate_.wrongPin(now);
    if (!wrong)
        return wrong;
    save();
    log(fillText(LookupText(TextId::WrongPinEntered), {logTime(now), QString::number(wrong->inRow)}));
    if (wrong->waitMs > 0)
        log(fillText(LookupText(TextId::PinEntryRefused), {seconds(wrong->waitMs)}));
    return wrong;
}

std::optional<PinGate::Login> PinGuard::rightPin(qint64 now)
{
    const std::optional<PinGate::Login> login = gate_.rightPin(now);
    if (!login)
        return login;
    save();
    if (login->wrongBefore > 0)
        log(fillText(LookupText(TextId::WrongPinsSinceLogin), {QString::number(login->wrongBefore), logTime(login->firstWrongAt)}));
    return login;
}

void PinGuard::log(const QString& text) const
{
    if (log_)
        log_->log(text);
}

void PinGuard::save()
{
    // Before open, path_ is empty, so the gate works in memory only and nothing is written.
    if (path_.isEmpty())
        return;
    try {
        writeFileAtomically(path_, pinGateText(gate_.state()));
        saveErrorShown_.clear();
    } catch (const Error& e) {
        // The gate goes on in memory; the operator's history learns why it may not
        // outlive this run.
        if (saveErrorShown_ != e.text())
            log(e.text());
        saveErrorShown_ = e.text();
    }
}

}  // namespace lb
