/*
 * Writes the truth log, one line per fact: the kind, a UTC timestamp with milliseconds, then
 * name=value items with percent-encoded values. open appends to an existing file. write does
 * nothing until open has succeeded, and flushes each line so the file stays current.
 */
#include "tools/lbsim/truth.h"

#include "tools/lbsim/schedule.h"

namespace lbsim {

QString truthLine(const QString& kind, const QDateTime& utc, const Items& items)
{
    // Converting to UTC keeps the timestamp in UTC even when a caller passes a local time.
    QString line = kind + QStringLiteral(" utc=") + utc.toUTC().toString(Qt::ISODateWithMs);
    for (const auto& [name, value] : items)
        line += QLatin1Char(' ') + name + QLatin1Char('=') + percentEncoded(value);
    return line;
}

bool TruthLog::open(const QString& path, QString* error)
{
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the truth log %1: %2").arg(path, file_.errorString());
        return false;
    }
    return true;
}

void TruthLog::write(const QString& kind, const Items& items)
{
    if (!file_.isOpen())
        return;
    file_.write(truthLine(kind, QDateTime::currentDateTimeUtc(), items).toUtf8() + '\n');
    file_.flush();
}

}  // namespace lbsim
