#include "client/dispensing/batchfile.h"

#include "client/core/clientdatasets.h"
#include "client/core/dataset.h"
#include "client/core/error.h"

#include <QFileInfo>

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
        batch.setValue(QStringLiteral("FinishTime"), 0);
        batch.setValue(QStringLiteral("Finished"), false);
        batch.setValue(QStringLiteral("StartTime"), 0);
        batch.setValue(QStringLiteral("Started"), false);
        batch.post();
    }
    batch.mergeChangeLog();
    return batch.toPacket();
}

void replaceQueueEntries(DataSet& queue, const QByteArray& packet)
{
    const QByteArray previous = queue.toPacket();
    try {
        queue.loadFromPacket(packet);
    } catch (const Error&) {
        queue.loadFromPacket(previous);
        throw;
    }
}

}  // namespace lb
