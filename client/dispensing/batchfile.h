#pragma once

// Batch files: a whole dispense queue kept on disk as an XML data packet, so that a
// prepared batch of fills can be queued again later. The queue page opens and saves
// them; the data module loads one at start-up and offers a save at exit.

#include "client/core/dialogs.h"

#include <QByteArray>
#include <QString>

namespace lb {

class DataSet;
class FillBook;

// The filter and default extension of every batch file dialog.
inline constexpr const char* BatchFilter = "Data Files (*.xml)|*.xml";
inline constexpr const char* BatchSuffix = "xml";

// A batch file dialog with its title, the batch filter and the default extension.
FileDialogRequest batchDialog(const QString& title);

// After a file was chosen in either of a page's two batch dialogs, both start in its
// folder and both propose its name.
void rememberBatchChoice(const QString& path, FileDialogRequest& openDialog, FileDialogRequest& saveDialog);

// Reads a batch file whole, for opening it on the queue page: the packet the queue is to
// be loaded from, with every entry not started and not finished and both times 0. The
// file is read into a data set of its own, so nothing is touched when it cannot be read:
// raises Error with a text that names the file.
QByteArray readBatchForQueue(const QString& path);

// Replaces every entry of the queue by those of the packet, all or nothing: when the
// packet cannot be loaded the previous entries are put back and the Error is raised.
void replaceQueueEntries(DataSet& queue, const QByteArray& packet);

// As replaceQueueEntries, keeping the entries whose fills are outstanding: they follow
// the packet's entries, and the fill book follows their new identities, so that their
// reels keep an entry that offers Stop. How many were kept.
int replaceQueueKeepingFills(DataSet& queue, const QByteArray& packet, FillBook& fills);

}  // namespace lb
