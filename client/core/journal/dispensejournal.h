#pragma once

// What the data module puts into the dispense journal beside the record itself: the
// settings of section Journal, the operator's name, the prompt titles and the fields of
// the fill the record belongs to. Reads the data sets, writes nothing.

#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillbook.h"
#include "client/core/journal/journalrecord.h"
#include "client/core/settings/clientsettings.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace lb {

class DataSet;

struct JournalSettings {
    bool enabled = setting::JournalEnabled.def;
    QString folder;  // absolute
};

// Section Journal: Enabled (default 1) and Folder (default: the log folder; a relative
// folder is taken from the log folder).
JournalSettings readJournalSettings(const ClientSettings& ini, const QString& logFolder);

// The name of the user whose PIN has the numeric value of `pin`; empty when none.
QString operatorName(DataSet& users, const QString& pin);

// Prompt1 to Prompt4 of the system settings' current record; empty without settings.
std::array<QString, 4> promptTitles(const DataSet& settings);

// Whether the quantity asks for the reel's whole MaxQty (free flow), by the outlet map.
bool isFreeFlow(DataSet& reels, int reel, double quantity);

// The journal fields of a fill, from its record as it was at Start. Start and finish are
// turned from milliseconds since the program started into wall-clock times: `now` is the
// wall clock at `msNow`; a fill not ended yet finishes now.
JournalEntryFields fillEntryFields(const FillRecord& fill, const QDateTime& now, quint32 msNow);

}  // namespace lb
