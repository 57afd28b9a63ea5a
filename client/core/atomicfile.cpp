#include "client/core/atomicfile.h"

#include "client/core/error.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lb {

bool isStaleTemporaryOf(const QString& fileName, const QString& candidate)
{
    // "<name>." and six letters: what the writer names its temporary file.
    const qsizetype prefix = fileName.size() + 1;
    if (candidate.size() != prefix + 6 || !candidate.startsWith(fileName) || candidate[fileName.size()] != u'.')
        return false;
    const auto isLower = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto isUpper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    bool lower = false;
    bool upper = false;
    for (qsizetype i = prefix; i < candidate.size(); ++i) {
        const QChar c = candidate[i];
        if (!isLower(c) && !isUpper(c))
            return false;
        // The letters are random, so a mix of cases after the first: a word such as
        // "backup", "Backup" or "BACKUP" that someone gave a copy is left alone.
        if (i > prefix) {
            lower = lower || isLower(c);
            upper = upper || isUpper(c);
        }
    }
    return lower && upper;
}

namespace {

// A save cut off between the temporary file's link and its rename leaves that file
// beside the target. Once a newer save has taken the target's place it holds nothing of
// use; a file that cannot be removed stays for the next save to try again.
void removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString fileName = target.fileName();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isStaleTemporaryOf(fileName, name))
            QFile::remove(folder.filePath(name));
    }
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        return Error(QStringLiteral("Cannot write the file %1: %2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    // Everything must be in the new file before it takes the old one's place: commit()
    // does not notice a failure of its own last flush and would put a cut file there.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
    removeStaleTemporaries(path);
}

}  // namespace lb
