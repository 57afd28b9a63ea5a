/*
 * Reads a data set file's bytes only when it is a plain file no larger than a limit.
 * readDataSetFile looks at the path first, then openPlainFile opens it and checks the opened file
 * again, so a path swapped between the two checks is judged by what was actually opened. The bytes
 * are then read in chunks, stopping one byte past the limit. Every failure raises an Error naming
 * the file.
 */
#include "client/core/datasets/datasetfile.h"

#include "client/core/error.h"
#include "client/core/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace lb {

namespace {

constexpr qint64 Chunk = 64 * 1024;

Error notAPlainFile(const QString& path)
{
    return Error(fillText(LookupText(TextId::NotAPlainFile), {QDir::toNativeSeparators(path)}));
}

Error tooLarge(const QString& path, qint64 limit)
{
    // Integer division gives whole MiB: the default 16 MiB limit shows "16".
    return Error(fillText(LookupText(TextId::FileTooLarge),
                          {QDir::toNativeSeparators(path), QString::number(limit / (1024 * 1024))}));
}

Error unreadable(const QString& path, const QString& reason)
{
    return Error(QStringLiteral("Cannot read the file %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

// Opens the file without waiting for a writer (a pipe swapped in after the look at its
// kind) and checks the opened file's kind and size.
void openPlainFile(QFile& file, const QString& path, qint64 limit)
{
#ifdef _WIN32
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path, file.errorString());
    if (file.isSequential())
        throw notAPlainFile(path);
    if (file.size() > limit)
        throw tooLarge(path, limit);
#else
    // O_NONBLOCK keeps open() from waiting when the path is a pipe with no writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw unreadable(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!plain || st.st_size > limit) {
        ::close(fd);
        // A plain file that fails here must be too large; anything else is not a plain file.
        throw plain ? tooLarge(path, limit) : notAPlainFile(path);
    }
    // With AutoCloseHandle the file owns fd and closes it; if opening fails, fd is closed here
    // instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw unreadable(path, file.errorString());
    }
#endif
}

}  // namespace

QByteArray readDataSetFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    // A missing path passes this check and then fails at open as unreadable.
    if (info.exists() && !info.isFile())
        throw notAPlainFile(path);
    if (info.size() > limit)
        throw tooLarge(path, limit);
    QFile file;
    openPlainFile(file, path, limit);
    // A file that grows while it is read is cut at one byte past the limit.
    QByteArray bytes;
    while (bytes.size() <= limit) {
        // For example, with limit 100000 and 65536 bytes already read, the next read asks for
        // min(65536, 34465) bytes.
        const QByteArray chunk = file.read(std::min(Chunk, limit + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        throw unreadable(path, file.errorString());
    if (bytes.size() > limit)
        throw tooLarge(path, limit);
    return bytes;
}

}  // namespace lb
