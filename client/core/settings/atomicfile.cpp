#include "client/core/settings/atomicfile.h"

#include "client/core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <optional>

namespace lb {

namespace {

constexpr int NameLetters = 6;
constexpr qint64 StaleSeconds = 60 * 60;

bool isNameLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString temporaryName(const QString& fileName)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = fileName + QString::fromUtf16(TemporaryMarker);
    for (int i = 0; i < NameLetters; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

// As many links as the system follows in one path before it gives up on a loop.
constexpr int MostLinkHops = 40;

// Where the bytes go: the file a chain of symbolic links ends at (a link may point at a
// file that does not exist yet); nothing for links that lead round in a loop, whose last
// link the rename would otherwise replace by a plain file.
std::optional<QString> realTarget(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == MostLinkHops)
            return std::nullopt;
        info = QFileInfo(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

// Takes the target's place in one step; the error text, or nothing.
QString replaceFile(const QString& from, const QString& to)
{
#ifdef _WIN32
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return QStringLiteral("error %1").arg(GetLastError());
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}

bool syncToDisk(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// The rename is an entry of the folder: without this a power cut may bring back the old
// file after a save was reported done. Where the folder cannot be synced (a system or
// file system that has no such thing) the rename stands as it is.
QString syncFolder(const QString& folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);  // MOVEFILE_WRITE_THROUGH has done it
    return {};
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result == 0 || error == EINVAL || error == ENOTSUP || error == EROFS)
        return {};
    return QString::fromLocal8Bit(std::strerror(error));
#endif
}

// A save cut off before its rename leaves its temporary file beside the target. Only
// plain files with the writer's own marker are looked at, never a link. The folder is
// listed whole and each name compared: the file's name may hold "[", "*" or "?", which a
// name pattern would take for wildcards.
void removeStaleTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QDateTime now = QDateTime::currentDateTime();
    const auto entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !isTemporaryNameOf(info.fileName(), entry.fileName()))
            continue;
        if (isStaleTemporary(entry.lastModified(), now))
            QFile::remove(entry.absoluteFilePath());  // one that cannot go waits for the next save
    }
}

}  // namespace

bool isTemporaryNameOf(const QString& fileName, const QString& candidate)
{
    const QString prefix = fileName + QString::fromUtf16(TemporaryMarker);
    if (candidate.size() != prefix.size() + NameLetters || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i)
        if (!isNameLetter(candidate[i]))
            return false;
    return true;
}

bool isStaleTemporary(const QDateTime& modified, const QDateTime& now)
{
    return modified.secsTo(now) > StaleSeconds;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const auto fail = [&](const QString& reason) {
        return Error(QStringLiteral("Cannot write the file %1: %2").arg(QDir::toNativeSeparators(path), reason));
    };
    const std::optional<QString> resolved = realTarget(path);
    if (!resolved)
        throw fail(QStringLiteral("its symbolic links lead round in a loop"));
    const QString& target = *resolved;
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir())
        throw fail(QStringLiteral("it is a folder"));
    const QDir folder = targetInfo.absoluteDir();

    QFile file;
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        file.setFileName(folder.filePath(temporaryName(targetInfo.fileName())));
        // A new name each time: never into a file that is there already.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && (attempt >= 20 || !file.exists()))
            throw fail(file.errorString());
    }
    const auto abandon = [&](const QString& reason) {
        file.close();
        file.remove();
        return fail(reason);
    };
    // Everything must be on the disk before the file takes the old one's place.
    if (file.write(bytes) != bytes.size() || !syncToDisk(file))
        throw abandon(file.errorString());
    if (targetInfo.exists() && !file.setPermissions(QFile::permissions(target)))
        throw abandon(file.errorString());
    file.close();
    const QString error = replaceFile(file.fileName(), target);
    if (!error.isEmpty()) {
        QFile::remove(file.fileName());
        throw fail(error);
    }
    const QString folderError = syncFolder(folder.absolutePath());
    if (!folderError.isEmpty())
        throw fail(QStringLiteral("its folder could not be synced to disk (%1)").arg(folderError));
    removeStaleTemporaries(target);
}

}  // namespace lb
