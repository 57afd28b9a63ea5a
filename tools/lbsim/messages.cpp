/*
 * Builds the simulator's outgoing messages (start, progress, release and dispense reports), spoils
 * data packets on request, renders messages for the log, answers discovery and cuts received bytes
 * into request lines. The report builders share transactionReport for their "9" prefix and
 * lb::protocol::encodeText for the text. Only takeLines changes its argument, consuming complete
 * lines from the caller's buffer; no function keeps state between calls.
 */
#include "tools/lbsim/messages.h"

#include "client/core/connection/protocol.h"

#include <algorithm>
#include <cmath>

namespace lbsim {

namespace TransactionReportCode = lb::protocol::TransactionReportCode;

namespace {

// "9" and the sub-code: the start of every transaction report.
QByteArray transactionReport(char subCode)
{
    return QByteArray("9") + subCode;
}

}  // namespace

QByteArray fillReport(char subCode, int reel, const QString& text)
{
    // Only the last two digits travel, padded with zeros: reel 7 gives "07" and reel 123 gives
    // "23"; a negative reel is sent as "00".
    const int tag = reel < 0 ? 0 : reel % 100;
    return QByteArray("8") + subCode + QByteArray::number(tag).rightJustified(2, '0')
           + lb::protocol::encodeText(text);
}

QByteArray progressReport(const QString& text)
{
    QString shown = text;
    // Every colon goes, wherever it stands: "Step: 2:3" is sent as "Step 23".
    shown.remove(QLatin1Char(':'));
    return transactionReport(TransactionReportCode::ReelReport) + lb::protocol::encodeText(shown);
}

QByteArray reelReleased(const QString& text, int reel)
{
    return transactionReport(TransactionReportCode::ReelReleased) + lb::protocol::encodeText(text) + ':'
           + QByteArray::number(reel);
}

QString commaItem(const QString& name, const QString& value)
{
    const QString item = name + QLatin1Char('=') + value;
    bool quote = false;
    // A code of 32 or below covers the blank and every control character. Checking the whole
    // "name=value" item means a blank in either half quotes both.
    for (QChar c : item)
        quote = quote || c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"');
    return quote ? lb::protocol::doubleQuoted(item) : item;
}

QByteArray dispenseRecord(const Items& items)
{
    QStringList parts;
    for (const auto& [name, value] : items)
        parts.append(commaItem(name, value));
    return transactionReport(TransactionReportCode::DispenseRecord) + lb::protocol::encodeText(parts.join(QLatin1Char(',')));
}

QString formatQty(double qty)
{
    return QString::number(qty, 'f', 2);
}

double quantityAfter(double target, double flow, qint64 elapsedMs)
{
    // Before any time has passed, or at a zero or negative rate, nothing has flowed yet.
    if (elapsedMs <= 0 || flow <= 0)
        return 0;
    // Linear flow capped at the target: target 10, flow 2 and 3500 ms give 7; 6000 ms would give
    // 12 and is cut to 10.
    return std::min(target, flow * double(elapsedMs) / 1000.0);
}

qint64 fillDurationMs(double target, double flow)
{
    if (flow <= 0)
        return -1;
    // Rounded up, so the fill's end is never signalled before the quantity is reached: target 10
    // at flow 3 is 3333.3 ms, giving 3334.
    return qint64(std::ceil(target / flow * 1000.0));
}

QByteArray spoilPacket(const QByteArray& packet, BadKind kind, const QString& numericField)
{
    switch (kind) {
    case BadKind::Field: {
        // Removes the first "<FIELD ...>" declaration up to its '>'. With no such tag, or no '>'
        // after it, the switch breaks to the cutting fallback.
        const qsizetype start = packet.indexOf("<FIELD ");
        const qsizetype end = start < 0 ? -1 : packet.indexOf('>', start);
        if (end < 0)
            break;
        return packet.left(start) + packet.mid(end + 1);
    }
    case BadKind::Value: {
        // In a packet only rows carry ` Name="`: the declarations say attrname="Name".
        const QByteArray attribute = ' ' + numericField.toLatin1() + "=\"";
        QByteArray spoilt = packet;
        // Every occurrence is changed, and the "x" before the value makes it fail to convert:
        // Qty="5" becomes Qty="x5".
        spoilt.replace(attribute, attribute + "x");
        if (spoilt != packet)
            return spoilt;
        // Without a row carrying the field nothing changed, so the packet is spoilt as XML
        // instead.
        return spoilPacket(packet, BadKind::Xml, numericField);
    }
    case BadKind::Xml: {
        const qsizetype at = packet.indexOf("<ROWDATA");
        if (at < 0)
            break;
        QByteArray spoilt = packet;
        // Eight is the length of "<ROWDATA", so " <" lands inside that tag and breaks it while
        // leaving the packet's end intact.
        spoilt.insert(at + 8, " <");
        return spoilt;
    }
    case BadKind::Cut:
        return packet.left(packet.size() / 2);
    case BadKind::Sound:
        return packet;
    }
    // Not a packet of the expected shape: cutting it spoils it just as well.
    return packet.left(packet.size() / 2);
}

QString logText(const QByteArray& message, int maxChars)
{
    QString out;
    qsizetype i = 0;
    // The limit is tested before each byte, and an escape adds up to four characters, so the text
    // can end up to three characters past maxChars.
    for (; i < message.size() && out.size() < maxChars; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c >= 32 && c < 127)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    // Bytes were left over, so the cut is marked and the whole message's byte count given.
    if (i < message.size())
        out += QStringLiteral("... (%1 bytes)").arg(message.size());
    return out;
}

QByteArray discoveryReply(quint16 tcpPort, const QByteArray& pattern)
{
    QByteArray reply = pattern;
    return reply.replace("{port}", QByteArray::number(tcpPort));
}

std::optional<QHostAddress> replyTarget(const QHostAddress& sender)
{
    bool isV4 = false;
    // toIPv4Address also accepts an IPv4-mapped IPv6 address, so a mapped loopback sender is
    // answered at its plain IPv4 form.
    const quint32 v4 = sender.toIPv4Address(&isV4);
    if (isV4) {
        if (v4 == 0)
            return QHostAddress(QHostAddress::LocalHost);
        const QHostAddress plain(v4);
        if (plain.isLoopback())
            return plain;
        return std::nullopt;
    }
    if (sender == QHostAddress(QHostAddress::AnyIPv6))
        return QHostAddress(QHostAddress::LocalHost);
    if (sender.protocol() == QAbstractSocket::IPv6Protocol && sender.isLoopback())
        return sender;
    return std::nullopt;
}

QList<QByteArray> takeLines(QByteArray* buffer)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype nl = buffer->indexOf('\n'); nl >= 0; nl = buffer->indexOf('\n', start)) {
        qsizetype end = nl;
        // A CR is dropped only when it directly precedes the LF; a lone LF still ends a line.
        if (end > start && buffer->at(end - 1) == '\r')
            --end;
        lines.append(buffer->mid(start, end - start));
        start = nl + 1;
    }
    // Consumed bytes go from the front in one step, so a partial line waits in the buffer for the
    // next read.
    buffer->remove(0, start);
    return lines;
}

}  // namespace lbsim
