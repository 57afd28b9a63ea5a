// The settings file: the input is the file, then (after zero bytes) the section, key and
// value to write. Parse, write that one key, save, read the file again: every other key
// reads the same as before.
#include "client/core/error.h"
#include "client/core/inifile.h"
#include "fuzzcheck.h"

#include <QFile>
#include <QStringDecoder>

#include <utility>
#include <vector>

namespace {

// The section and key names of the file, found as the profile rules find them closely
// enough to name candidates: a name found wrongly reads as missing before and after.
std::vector<std::pair<QString, QString>> namesOf(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    std::vector<std::pair<QString, QString>> names;
    QString section;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            section = trimmed.mid(1).section(QLatin1Char(']'), 0, 0);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !section.isEmpty())
            names.emplace_back(section, line.left(eq));
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = lbfuzz::bytesOf(data, size).split('\0');
    const QByteArray file = parts.value(0);
    const QString section = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QStringLiteral("Client");
    const QString key = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QStringLiteral("Address");
    const QString value = parts.size() > 3 ? QString::fromUtf8(parts[3]) : QStringLiteral("10.0.0.1");

    const QString path = lbfuzz::scratchFile(QStringLiteral("LbRemote.ini"));
    {
        QFile out(path);
        lbfuzz::check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size(),
                      "cannot write the scratch file");
    }
    const auto names = namesOf(file);
    std::vector<QString> before;
    lb::IniFile ini(path);
    for (const auto& [s, k] : names)
        before.push_back(ini.readString(s, k, QStringLiteral("\x01missing")));
    try {
        ini.writeString(section, key, value);
        ini.save();
    } catch (const lb::Error& e) {
        lbfuzz::check(!e.text().isEmpty(), "an error without text");
        return 0;
    }
    const lb::IniFile again(path);
    const auto isWritten = [&](const QString& s, const QString& k) {
        return s.trimmed().compare(section.trimmed(), Qt::CaseInsensitive) == 0 &&
               k.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (isWritten(s, k))
            continue;
        const QString now = again.readString(s, k, QStringLiteral("\x01missing"));
        lbfuzz::check(now == before[i], "a key nobody wrote reads differently",
                      QStringLiteral("[%1] %2: '%3' / '%4'").arg(s, k, before[i], now));
    }
    // The written key reads from the file as from the object that wrote it ("?" in place
    // of characters a Windows-1252 file lacks, in the names too).
    lbfuzz::check(again.readString(section, key, QStringLiteral("\x01missing")) ==
                      ini.readString(section, key, QStringLiteral("\x01missing")),
                  "the written key reads back differently");
    return 0;
}
