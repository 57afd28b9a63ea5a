/*
 * Keeps one workstation's monthly journal file open as a raw descriptor and appends hash-chained
 * CSV lines to it. append() stamps the record and lets openFor() open or switch to the record's
 * month. It then hashes the line from lastChain_, writes and syncs it, and only after that
 * advances lastChain_. openFor() repairs the file before any write: a cut tail goes to a .cut file
 * and an empty file gets its header. lastChain_ is seeded from the file itself, or else from an
 * earlier month's file or the start value.
 */
#include "client/core/journal/journal.h"

#include "client/core/error.h"
#include "client/core/journal/csvscan.h"
#include "client/core/journal/journalchain.h"
#include "client/core/journal/journalname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lb {
namespace {

#ifdef _WIN32
// _O_BINARY keeps CR LF as written, so the bytes on disk are the bytes that were hashed.
int openFile(const QString& path) { return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE); }
int syncFile(int fd) { return ::_commit(fd); }
int closeFile(int fd) { return ::_close(fd); }
long long writeBytes(int fd, const char* data, unsigned size) { return ::_write(fd, data, size); }
long long seekEnd(int fd) { return ::_lseeki64(fd, 0, SEEK_END); }
int truncateFile(int fd, long long size) { return ::_chsize_s(fd, size) == 0 ? 0 : -1; }
void syncFolder(const QString&) {}
#else
// O_CLOEXEC keeps the descriptor out of child processes; 0644 applies only when the file is
// created.
int openFile(const QString& path) { return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); }
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
long long writeBytes(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
long long seekEnd(int fd) { return ::lseek(fd, 0, SEEK_END); }
int truncateFile(int fd, long long size) { return ::ftruncate(fd, size); }
// A new file's name is on the disk only once its folder is synced.
void syncFolder(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
#endif

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all bytes at the end of the file; false with errno set otherwise.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may go out only in part, so the loop advances past what was written and asks for
        // the rest; EINTR retries without advancing.
        const long long n = writeBytes(fd, p, static_cast<unsigned>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would otherwise loop forever; it is reported as EIO so the caller
        // still has an errno to show.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<qsizetype>(n);
    }
    return true;
}

const QByteArray& byteOrderMark()
{
    static const QByteArray bom("\xEF\xBB\xBF");
    return bom;
}

}  // namespace

Journal::Journal(QString folder, QString computer, std::function<QDateTime()> now)
    : folder_(std::move(folder)), computer_(std::move(computer)), now_(std::move(now))
{
    if (!now_)
        now_ = [] { return QDateTime::currentDateTime(); };
}

Journal::~Journal()
{
    close();
}

QString Journal::fileName(QDate month, const QString& computer)
{
    return QString::fromStdString(journalname::make(month.year(), month.month(), computer.toStdString()));
}

QByteArray Journal::fileHeader()
{
    // The header has no Chain value of its own, so lastChain() of a file holding only this header
    // is empty.
    return byteOrderMark() + journalHeader().toUtf8() + ',' + QByteArray(chain::column.data(), qsizetype(chain::column.size()))
           + "\r\n";
}

QByteArray Journal::chainedLine(const JournalRecord& record, std::string& previous)
{
    QByteArray line = journalLine(record);
    line.chop(2);  // its line end: the Chain comes first
    line += ',';
    // The hashed bytes end with the comma before the Chain, as chain::split cuts them on the
    // reading side; `previous` is replaced so the caller can pass it on to the next line.
    previous = chain::next(previous, {line.constData(), size_t(line.size())});
    return line + QByteArray::fromStdString(previous) + "\r\n";
}

std::string Journal::previousChain(QDate month) const
{
    // The newest earlier month's file of this workstation that holds a line.
    const std::string workstation = journalname::safeWorkstation(computer_.toStdString());
    QStringList earlier;
    for (const QString& name : QDir(folder_).entryList({QStringLiteral("Journal-*.csv")}, QDir::Files)) {
        const auto parts = journalname::parse(name.toStdString());
        // Names without a workstation parse with an empty one, which never equals
        // safeWorkstation()'s result (at least "_"), so such files are never followed.
        if (parts && parts->workstation == workstation && QDate(parts->year, parts->month, 1) < month)
            earlier << name;
    }
    earlier.sort();  // the names sort by month
    // Newest first; a file that cannot be read or holds only its header is skipped for the next
    // older one.
    for (auto name = earlier.crbegin(); name != earlier.crend(); ++name) {
        QFile file(QDir(folder_).filePath(*name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (std::string last = chain::lastChain({bytes.constData(), size_t(bytes.size())}); !last.empty())
            return last;
    }
    return std::string(chain::start);
}

QString Journal::currentPath() const
{
    return fd_ < 0 ? QString() : QDir(folder_).filePath(fileName(month_, computer_));
}

void Journal::close()
{
    if (fd_ >= 0)
        closeFile(fd_);
    fd_ = -1;
    month_ = {};
}

QStringList Journal::takeNotices()
{
    QStringList taken;
    taken.swap(notices_);
    return taken;
}

QString Journal::open()
{
    return openFor(now_().date());
}

QString Journal::openFor(QDate month)
{
    // Any day names the month's file: the 17th and the 1st both become the 1st, so the comparison
    // below matches.
    month = QDate(month.year(), month.month(), 1);
    // needsRepair_ forces a full reopen even of the open month, so a partial line left by a failed
    // append is set aside before the next record.
    if (fd_ >= 0 && month_ == month && !needsRepair_)
        return {};
    close();
    const QString path = QDir(folder_).filePath(fileName(month, computer_));
    const QString shown = QDir::toNativeSeparators(path);
    const auto failure = [&](const QString& reason) {
        return QStringLiteral("Cannot write the journal %1: %2").arg(shown, reason);
    };
    if (!QDir().mkpath(folder_))
        return failure(QStringLiteral("the folder cannot be made"));
    // Checked before openFile, which creates the file; only a newly made name needs its folder
    // synced.
    const bool existed = QFileInfo::exists(path);
    const int fd = openFile(path);
    if (fd < 0)
        return failure(systemError(errno));
    if (!existed)
        syncFolder(folder_);

    // A record cut off by a crash or a failed write: set it aside, so that the next
    // record starts on a line of its own.
    QFile reader(path);
    if (!reader.open(QIODevice::ReadOnly)) {
        // Unread, it cannot be told whole or cut: nothing is added to it.
        closeFile(fd);
        return failure(reader.errorString());
    }
    QByteArray bytes = reader.readAll();
    reader.close();
    // The offset just past the last complete record; a quoted field may hold line ends, so this is
    // not simply the last LF.
    const qsizetype whole = static_cast<qsizetype>(csv::completeRecordsEnd(bytes.constData(), bytes.constData() + bytes.size()));
    // A whole header without the Chain column: not this workstation's journal, so it is
    // left exactly as it is, cut line and all.
    if (whole > 0 && !chain::isChained({bytes.constData(), size_t(whole)})) {
        closeFile(fd);
        return failure(QStringLiteral("it has no Chain column, so it is no journal of this workstation"));
    }
    // Example: a half-written header makes whole 0, so all bytes go aside, the file is truncated
    // to empty and a fresh header is written below.
    if (whole < bytes.size()) {
        const QByteArray cut = bytes.mid(whole);
        const QString aside = path + QStringLiteral(".cut");
        QFile side(aside);
        // The piece gets its own CR LF so several set-aside pieces stay on separate lines; the
        // .cut file is synced before the journal is truncated.
        if (!side.open(QIODevice::Append) || side.write(cut + "\r\n") != cut.size() + 2 || !side.flush()) {
            closeFile(fd);
            return failure(QStringLiteral("its cut last line cannot be set aside in %1: %2")
                               .arg(QDir::toNativeSeparators(aside), side.errorString()));
        }
        syncFile(side.handle());
        side.close();
        if (truncateFile(fd, whole) != 0 || syncFile(fd) != 0) {
            const int code = errno;
            closeFile(fd);
            return failure(systemError(code));
        }
        notices_ << QStringLiteral("Journal %1: a cut last line was set aside in %2")
                        .arg(shown, QDir::toNativeSeparators(aside));
        bytes.truncate(whole);
    }
    const std::string_view kept(bytes.constData(), size_t(bytes.size()));
    // Empty when the file holds nothing or only its header; the chain then continues from an
    // earlier month or the start value.
    lastChain_ = chain::lastChain(kept);
    if (lastChain_.empty())
        lastChain_ = previousChain(month);
    if (bytes.isEmpty()) {
        const QByteArray header = fileHeader();
        // On failure the file goes back to zero bytes, so the next open again finds it empty and
        // writes the header anew.
        if (seekEnd(fd) < 0 || !writeAll(fd, header) || syncFile(fd) != 0) {
            const int code = errno;
            truncateFile(fd, 0);
            closeFile(fd);
            return failure(systemError(code));
        }
    }
    fd_ = fd;
    month_ = month;
    needsRepair_ = false;
    return {};
}

QString Journal::append(JournalRecord record)
{
    if (!record.when.isValid())
        record.when = now_();
    // The record's own time picks the file: one stamped in a new month opens that month's file,
    // whose first line follows the old month's last Chain.
    if (const QString error = openFor(record.when.date()); !error.isEmpty())
        return error;
    // Hashed into a copy: lastChain_ moves on only after the sync succeeds, so after a failure the
    // next line still follows the last line on disk.
    std::string chain = lastChain_;
    const QByteArray line = chainedLine(record, chain);
    // The file's size before the write, where the new line starts; truncating to it takes back a
    // partial line.
    const long long before = seekEnd(fd_);
    if (before >= 0 && writeAll(fd_, line) && syncFile(fd_) == 0) {
        lastChain_ = chain;
        return {};
    }
    const int code = errno;
    // Take back whatever part of the record went out; if even that fails, the next
    // append sets the rest aside first.
    if (before < 0 || truncateFile(fd_, before) != 0 || syncFile(fd_) != 0)
        needsRepair_ = true;
    return QStringLiteral("Cannot write the journal %1: %2")
        .arg(QDir::toNativeSeparators(currentPath()), systemError(code));
}

}  // namespace lb
