#pragma once

// The one way the client writes its files (LbRemote.ini, Tcp.log.txt, batch files): a new
// file is written whole and only then takes the old one's place, so a crash, a full disk
// or a power loss mid-write leaves the old file whole.

#include <QByteArray>
#include <QString>

namespace lb {

// Raises lb::Error naming the file when it cannot; the old file is then untouched.
// Temporary files that an earlier save of the same file left behind are removed.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Whether `candidate` is a file name the writer gives a temporary file of `fileName`
// (both without their folder).
bool isStaleTemporaryOf(const QString& fileName, const QString& candidate);

}  // namespace lb
