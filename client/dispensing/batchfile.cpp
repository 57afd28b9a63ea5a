/*
 * Builds the batch file dialogs and moves batch files into the dispense queue. readBatchForQueue
 * loads a file into a separate data set, resets each entry's fill state there, and returns it as a
 * packet. replaceQueueEntries swaps a queue's contents for that packet and restores a snapshot if
 * the load throws. replaceQueueKeepingFills copies out the entries the fill book still needs, does
 * the swap, then appends those entries again and tells the fill book each one's new record id.
 */
#include "client/dispensing/batchfile.h"

#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/core/fills/fillbook.h"
#include "client/dispensing/queuerules.h"

#include <QFileInfo>
#include <utility>
#include <vector>

namespace lb {

FileDialogRequest batchDialog(const QString& title)
{
    FileDialogRequest dialog;
    dialog.title = title;
    dialog.filter = QString::fromLatin1(BatchFilter);
    dialog.defaultSuffix = QString::fromLatin1(BatchSuffix);
    return dialog;
}

void rememberBatchChoice(const QString& path, FileDialogRequest& openDialog, FileDialogRequest& saveDialog)
{
    // QFileInfo::absolutePath gives the chosen file's directory, so both dialogs open in that
    // directory and propose the full path as the file name.
    const QString folder = QFileInfo(path).absolutePath();
    for (FileDialogRequest* dialog : {&openDialog, &saveDialog}) {
        dialog->initialFolder = folder;
        dialog->fileName = path;
    }
}

QByteArray readBatchForQueue(const QString& path)
{
    DataSet batch(QStringLiteral("DispenseQueue"), dispenseQueueFields());
    batch.open();
    batch.loadFromFile(path);
    // A batch opened by the operator carries no fill state from an earlier run.
    for (batch.first(); !batch.eof(); batch.next()) {
        batch.edit();
        batch.setValue(QueueField::FinishTime, 0);
        batch.setValue(QueueField::Finished, false);
        batch.setValue(QueueField::StartTime, 0);
        batch.setValue(QueueField::Started, false);
        batch.post();
    }
    // This runs only after the loop has posted every reset, so the packet is taken from entries
    // that are all reset.
    batch.mergeChangeLog();
    return batch.toPacket();
}

void replaceQueueEntries(DataSet& queue, const QByteArray& packet)
{
    // The snapshot is taken before the load so that a failed load can be undone. If restoring it
    // throws as well, that second error is the one that propagates.
    const QByteArray previous = queue.toPacket();
    try {
        queue.loadFromPacket(packet);
    } catch (const Error&) {
        queue.loadFromPacket(previous);
        throw;
    }
}

int replaceQueueKeepingFills(DataSet& queue, const QByteArray& packet, FillBook& fills)
{
    struct Kept {
        RecordId from;
        QList<std::pair<QString, QVariant>> values;
    };
    std::vector<RecordId> order;
    // Record ids are gathered in position order, so entriesToCarry sees the queue in its current
    // order.
    for (int position = 0; position < queue.recordCount(); ++position)
        order.push_back(queue.recordIdAt(position));
    QList<Kept> kept;
    for (RecordId entry : entriesToCarry(fills, order)) {
        Kept k{entry, {}};
        const int position = queue.positionOfRecord(entry);
        // Values are read by position, so the cursor does not move. AutoInc fields are left out so
        // that each appended copy gets a new value.
        for (const FieldDef& field : queue.fields())
            if (field.type != FieldType::AutoInc)
                k.values.append({field.name, queue.valueAt(position, field.name)});
        kept.append(k);
    }
    // If this throws, nothing has been appended yet and the fill book has not been called.
    replaceQueueEntries(queue, packet);
    for (const Kept& k : std::as_const(kept)) {
        queue.append();
        for (const auto& [field, value] : k.values)
            queue.setValue(field, value);
        queue.post();
        // After post, recordId() is the id of the appended copy. The fill book is moved from the
        // old id to this new one.
        fills.entryMoved(k.from, queue.recordId());
    }
    return static_cast<int>(kept.size());
}

}  // namespace lb
