#include "client/core/journal/dispensejournal.h"

#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"

namespace lb {

JournalSettings readJournalSettings(const ClientSettings& ini, const QString& logFolder)
{
    JournalSettings settings;
    settings.enabled = ini.read(setting::JournalEnabled);
    settings.folder = ini.read(setting::JournalFolder, logFolder);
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
        if (user->value(UsersField::PIN).toLongLong(&numeric) == wanted && numeric)
            return user->value(UsersField::Name).toString();
    }
    return {};
}

std::array<QString, 4> promptTitles(const DataSet& settings)
{
    std::array<QString, 4> titles;
    if (!settings.isOpen() || settings.isEmpty())
        return titles;
    for (int i = 0; i < 4; ++i)
        titles[static_cast<size_t>(i)] = settings.asText(SettingsField::Prompt[static_cast<size_t>(i)]);
    return titles;
}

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

namespace {

// Both counts are 32-bit and wrap together, so their difference is right.
QDateTime wallClock(quint32 ms, const QDateTime& now, quint32 msNow)
{
    const qint32 ago = static_cast<qint32>(msNow - ms);
    return now.addMSecs(-static_cast<qint64>(ago));
}

}  // namespace

JournalEntryFields fillEntryFields(const FillRecord& fill, const QDateTime& now, quint32 msNow)
{
    JournalEntryFields e;
    e.grade = fill.grade;
    e.requestedQuantity = QString::number(fill.quantity, 'g', 15);
    e.prompts = fill.prompts;
    e.freeFlow = fill.freeFlow;
    if (fill.startMs)
        e.startTime = wallClock(*fill.startMs, now, msNow);
    e.finishTime = fill.finishMs ? wallClock(*fill.finishMs, now, msNow) : now;
    return e;
}

}  // namespace lb
