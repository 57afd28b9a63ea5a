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
#include <functional>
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

// Prompt1 to Prompt4 of the system settings' current record; empty without settings.
std::array<QString, 4> promptTitles(const DataSet& settings);

// Whether the quantity asks for the reel's whole MaxQty (free flow), by the outlet map.
bool isFreeFlow(DataSet& reels, int reel, double quantity);

// What the journal will need of a fill started now with these values: the operator of
// the PIN (userOfPin; empty when none), the name of the queue's batch file, the values
// and whether they ask for free flow. An error finding the operator or the free flow
// goes to `report` and leaves that field as it was.
FillRecord fillRecord(DataSet& users, DataSet& reels, const QString& queueFile,
                      const std::function<void(const QString&)>& report, const QString& pin, int reel,
                      const QString& grade, double quantity, const std::array<QString, 4>& prompts);

// The journal fields of a fill, from its record as it was at Start. Start and finish are
// turned from milliseconds since the program started into wall-clock times: `now` is the
// wall clock at `msNow`; a fill not ended yet finishes now.
JournalEntryFields fillEntryFields(const FillRecord& fill, const QDateTime& now, quint32 msNow);

}  // namespace lb
