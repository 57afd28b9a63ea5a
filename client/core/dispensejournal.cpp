/*
 * Collects what a dispense journal entry needs: whether and where the journal is written, the
 * operator's name for a PIN, the four prompt titles from Settings, and the running queue entry's
 * fields with its start and finish times. Lookups in Users, Queue and Reels go through a cloned
 * cursor, so the sets' own positions stay put. A closed Users or Settings set, or a queue record
 * not found, yields an empty result rather than an error.
 */
#include "client/core/dispensejournal.h"

#include "client/core/dataset.h"
#include "client/core/inifile.h"

#include <QDir>

namespace lb {

JournalSettings readJournalSettings(const IniFile& ini, const QString& logFolder)
{
    const QString section = QStringLiteral("Journal");
    JournalSettings settings;
    settings.enabled = ini.readBool(section, QStringLiteral("Enabled"), true);
    const QString folder = ini.readString(section, QStringLiteral("Folder")).trimmed();
    // A relative Folder is taken inside the log folder, while an absolute one stands as given,
    // since absoluteFilePath keeps absolute paths.
    settings.folder = folder.isEmpty() ? logFolder : QDir(logFolder).absoluteFilePath(folder);
    return settings;
}

QString operatorName(DataSet& users, const QString& pin)
{
    bool ok = false;
    const qint64 wanted = pin.trimmed().toLongLong(&ok);
    if (!ok || !users.isOpen())
        return {};
    const std::unique_ptr<DataSetCursor> user = users.cloneCursor();
    for (user->first(); !user->eof(); user->next()) {
        bool numeric = false;
        if (user->value(QStringLiteral("PIN")).toLongLong(&numeric) == wanted && numeric)
            return user->value(QStringLiteral("Name")).toString();
    }
    return {};
}

std::array<QString, 4> promptTitles(const DataSet& settings)
{
    std::array<QString, 4> titles;
    if (!settings.isOpen() || settings.isEmpty())
        return titles;
    for (int i = 0; i < 4; ++i)
        titles[static_cast<size_t>(i)] = settings.asText(QStringLiteral("Prompt%1").arg(i + 1));
    return titles;
}

std::optional<JournalEntryFields> runningEntryFields(DataSet& queue, DataSet& reels, std::optional<RecordId> entry,
                                                     int reel, const QDateTime& now, quint32 msNow)
{
    if (!entry)
        return std::nullopt;
    const std::unique_ptr<DataSetCursor> running = queue.cloneCursor();
    if (!running->locateRecord(*entry))
        return std::nullopt;
    JournalEntryFields e;
    e.grade = running->value(QStringLiteral("Grade")).toString();
    const double qty = running->value(QStringLiteral("Qty")).toDouble();
    // Fifteen significant digits drop binary noise from the double, so that 12.5 is written as
    // "12.5".
    e.requestedQuantity = QString::number(qty, 'g', 15);
    for (int i = 0; i < 4; ++i)
        e.prompts[static_cast<size_t>(i)] = running->value(QStringLiteral("P%1").arg(i + 1)).toString();
    const QVariant start = running->value(QStringLiteral("StartTime"));
    if (!start.isNull()) {
        // Both counts are 32-bit and wrap together, so their difference is right.
        const qint32 ago = static_cast<qint32>(msNow - static_cast<quint32>(start.toInt()));
        e.startTime = now.addMSecs(-static_cast<qint64>(ago));
    }
    e.finishTime = now;
    if (reels.isOpen()) {
        const std::unique_ptr<DataSetCursor> outlet = reels.cloneCursor();
        if (outlet->locate({QStringLiteral("Reel")}, {reel})) {
            const QVariant maxQty = outlet->value(QStringLiteral("MaxQty"));
            // Free flow means the queued quantity equals the reel's MaxQty exactly. A null, zero
            // or negative MaxQty never counts.
            e.freeFlow = !maxQty.isNull() && maxQty.toDouble() > 0 && qty == maxQty.toDouble();
        }
    }
    return e;
}

}  // namespace lb
