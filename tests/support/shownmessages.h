#pragma once

// Framed messages as one readable text for a test's failure report: each percent-encoded
// but for the characters packets and reports are made of, one a line.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string>

namespace lbtest {

inline std::string shownMessages(const QList<QByteArray>& messages)
{
    QStringList parts;
    for (const QByteArray& m : messages)
        parts << QString::fromLatin1(m.toPercentEncoding("<>/=\"'?!. :[]-"));
    return parts.join(QLatin1String("\n | ")).toStdString();
}

}  // namespace lbtest
