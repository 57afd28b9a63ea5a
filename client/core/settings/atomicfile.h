#pragma once

// The one way the client writes its files (LbRemote.ini, Tcp.log.txt, batch files): a new
// file is written whole beside the target, synced to disk, and only then renamed over
// it, so a crash, a full disk or a power loss mid-write leaves the old file whole; the
// folder is synced after the rename where the system can, so the rename itself lasts.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace lb {

// Raises lb::Error naming the file when it cannot; the old file is then untouched, except
// when only the folder's sync after the rename fails (the new file is in place, but its
// place may not outlast a power cut, so the save is not reported done).
// A target that is a symbolic link is written where the link points, and the link stays;
// links that lead round in a loop are refused, each left as it was.
// The file keeps the permissions it had; a new one gets those of any new file.
// The writer's own temporary files of the same target that a cut-off save left behind
// are removed once they are an hour old (a fresh one may be another client's save in
// progress in a shared folder); nothing else is touched.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The marker of the writer's temporary files: "<name>.lbtmp-" and six letters or digits.
inline constexpr char16_t TemporaryMarker[] = u".lbtmp-";

// Whether `candidate` is a name the writer gives a temporary file of `fileName` (both
// without their folder).
bool isTemporaryNameOf(const QString& fileName, const QString& candidate);

// Whether a temporary file last written at `modified` is left over from a save that
// ended, rather than one that may still be going on.
bool isStaleTemporary(const QDateTime& modified, const QDateTime& now);

}  // namespace lb
