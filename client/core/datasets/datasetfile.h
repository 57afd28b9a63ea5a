#pragma once

// Reading a data set's file (a batch file) before it is loaded. Only a plain file is
// read, and only up to a limit far above any real batch: a pipe would hold the client
// until some other program wrote to it, a device or a huge file would fill its memory.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace lb {

// 16 MiB: a batch entry takes some 200 bytes, so tens of thousands of entries fit.
inline constexpr qint64 LargestDataSetFile = qint64(16) * 1024 * 1024;

// The file's bytes. Its kind is looked at before it is opened (and again on the opened
// file, which may have been swapped meanwhile), and at most `limit` + 1 bytes are read.
// Raises Error with the operator's text naming the file when it is no plain file, is
// larger than `limit`, or cannot be read.
QByteArray readDataSetFile(const QString& path, qint64 limit = LargestDataSetFile);

}  // namespace lb
