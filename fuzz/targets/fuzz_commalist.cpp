// The comma list of a transaction report. The input is cut at zero bytes into items
// (NAME=value texts, the first byte of each choosing how it is written and what separates
// it from the next); the target writes the list itself (an item in double quotes with its
// quotes doubled, as the server writes one that holds a comma, a blank or a quote), and
// the list must split into exactly those items, each name's value being that of its first
// item. The whole input is also read as a body, as the server may send anything, with the
// number readers used on its values.
#include "client/core/connection/protocol.h"
#include "client/core/error.h"
#include "fuzzcheck.h"

namespace {

bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// An item stands as it is where nothing in it would end it or start a quoted one.
bool canStandPlain(const QString& item)
{
    if (item.isEmpty() || item.startsWith(QLatin1Char('"')))
        return false;
    for (const QChar c : item)
        if (isBlank(c) || c == QLatin1Char(','))
            return false;
    return true;
}

// The server's way of keeping an item whole, written here apart from the client's.
QString quotedItem(const QString& item)
{
    QString out(1, u'"');
    for (const QChar c : item) {
        out += c;
        if (c == u'"')
            out += c;
    }
    return out + u'"';
}

void readAsBody(const QString& body)
{
    using namespace lb::protocol;
    const QStringList items = splitCommaList(body);
    lbfuzz::check(items.size() <= body.size(), "more items than characters");
    for (const char* name : {"REEL", "QTY", "reel"}) {
        const QString value = commaListValue(items, QString::fromLatin1(name));
        lbfuzz::check(value.size() <= body.size(), "a value longer than the list");
        (void)readLeadingInteger(value);
        try {
            (void)toInteger(value);
        } catch (const lb::Error& e) {
            lbfuzz::check(!e.text().isEmpty(), "an error without text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lb::protocol;
    const QByteArray input = lbfuzz::bytesOf(data, size);
    readAsBody(decodeText(input));

    static const char* const separators[] = {",", " ", ", ", " ,\t", "\r\n", "  ,  "};
    static const char* const names[] = {"REEL", "QTY", "reel", "Qty", "Other", ""};
    QStringList items;
    QString body;
    for (const QByteArray& part : input.split('\0')) {
        if (part.isEmpty())
            continue;
        const unsigned choice = static_cast<unsigned char>(part[0]);
        const QString value = QString::fromUtf8(part.mid(1));
        // Most items are NAME=value; some are any text at all.
        const QString item = choice % 8 == 7 ? value : QString::fromLatin1(names[choice % 6]) + u'=' + value;
        if (!items.isEmpty())
            body += QString::fromLatin1(separators[(choice / 8) % 6]);
        const bool quoted = (choice & 0x80) != 0 || !canStandPlain(item);
        body += quoted ? quotedItem(item) : item;
        items.append(item);
    }
    if (!input.isEmpty() && input[0] == '\t')
        body = QStringLiteral(" \t") + body + QStringLiteral("\r\n");  // blanks around the list
    const QStringList split = splitCommaList(body);
    lbfuzz::check(split == items, "the list does not split into the items written",
                  QStringLiteral("written: [%1]\nread: [%2]").arg(items.join(u'|'), split.join(u'|')));
    for (const char* name : {"REEL", "QTY", "Other", ""}) {
        QString expected;
        for (const QString& item : items) {
            const qsizetype eq = item.indexOf(u'=');
            if (eq >= 0 && item.left(eq).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                expected = item.mid(eq + 1);
                break;
            }
        }
        lbfuzz::check(commaListValue(split, QString::fromLatin1(name)) == expected,
                      "a name's value is not its first item's", QString::fromLatin1(name));
    }
    return 0;
}
