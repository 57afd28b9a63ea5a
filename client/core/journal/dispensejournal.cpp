/*
 * Gathers what a dispense journal entry needs beyond the server's record: the Journal settings,
 * the prompt titles, and a fill's operator and free-flow flag. fillRecord captures these at Start.
 * fillEntryFields later turns the fill's millisecond stamps into wall-clock times.
 */
#include "client/core/journal/dispensejournal.h"

#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/datasets/users.h"
#include "client/core/guarded.h"

#include <QFileInfo>

namespace lb {

JournalSettings readJournalSettings(const ClientSettings& ini, const QString& logFolder)
{
    JournalSettings settings;
    settings.enabled = ini.read(setting::JournalEnabled);
    settings.folder = ini.read(setting::JournalFolder, logFolder);
    return settings;
}

// Returns four empty titles when the settings are closed or empty.
std::array<QString, 4> promptTitles(const DataSet& settings)
{
    std::array<QString, 4> titles;
    if (!settings.isOpen() || settings.isEmpty())
        return titles;
    for (int i = 0; i < 4; ++i)
        titles[static_cast<size_t>(i)] = settings.asText(SettingsField::Prompt[static_cast<size_t>(i)]);
    return titles;
}

// Only a positive, non-null MaxQty can match: for example, quantity 50 with MaxQty 50 is free
// flow.
bool isFreeFlow(DataSet& reels, int reel, double quantity)
{
    if (!reels.isOpen())
        return false;
    const std::unique_ptr<DataSetCursor> outlet = reels.cloneCursor();
    if (!outlet->locate({ReelField::Reel}, {reel}))
        return false;
    const QVariant maxQty = outlet->value(ReelField::MaxQty);
    return !maxQty.isNull() && maxQty.toDouble() > 0 && quantity == maxQty.toDouble();
}

FillRecord fillRecord(DataSet& users, DataSet& reels, const QString& queueFile,
                      const std::function<void(const QString&)>& report, const QString& pin, int reel,
                      const QString& grade, double quantity, const std::array<QString, 4>& prompts)
{
    FillRecord record;
    // Each lookup is guarded on its own, so a failing operator lookup still lets the free-flow
    // check run.
    runGuarded(report, [&] { record.operatorName = userOfPin(users, pin).value_or(QString()); });
    record.batchFile = QFileInfo(queueFile).fileName();
    record.grade = grade;
    record.quantity = quantity;
    runGuarded(report, [&] { record.freeFlow = isFreeFlow(reels, reel, quantity); });
    record.prompts = prompts;
    return record;
}

namespace {

// Both counts are 32-bit and wrap together, so their difference is right.
QDateTime wallClock(quint32 ms, const QDateTime& now, quint32 msNow)
{
    // Casting to qint32 keeps wrapped counts right: ms 0xFFFFFFFB and msNow 5 give 10 ms ago.
    const qint32 ago = static_cast<qint32>(msNow - ms);
    return now.addMSecs(-static_cast<qint64>(ago));
}

}  // namespace

JournalEntryFields fillEntryFields(const FillRecord& fill, const QDateTime& now, quint32 msNow)
{
    JournalEntryFields e;
    e.grade = fill.grade;
    // Fifteen significant digits keep a value like 1234567.5 whole instead of the default
    // six-digit form.
    e.requestedQuantity = QString::number(fill.quantity, 'g', 15);
    e.prompts = fill.prompts;
    e.freeFlow = fill.freeFlow;
    if (fill.startMs)
        e.startTime = wallClock(*fill.startMs, now, msNow);
    e.finishTime = fill.finishMs ? wallClock(*fill.finishMs, now, msNow) : now;
    return e;
}

}  // namespace lb
