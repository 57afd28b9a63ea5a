#pragma once

// The server protocol as pure functions: the request lines the client sends, the framing
// of received bytes into messages (messageframer.h), the decoding of one message, and the
// texts the client builds from messages. The data module (data.h) applies the effects.

#include "client/core/connection/messageframer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace lb::protocol {

// --- Request lines (without the CR LF that SendLine adds) ----------------------------
QString outletMapRequest(const QString& computerName);       // "5" + name
QString systemSettingsRequest(const QString& computerName);  // "6" + name
QString userListRequest(const QString& computerName);        // "7" + name
QString fillRequest(const QByteArray& fillDataPacket);       // "8" + packet
QString cancelRequest(const QByteArray& fillDataPacket);     // "9" + packet

// The bytes that go on the wire for a line: the text in the installations' 8-bit code
// page followed by CR LF; nothing at all for an empty text.
QByteArray lineBytes(const QString& text);

// --- 8-bit texts --------------------------------------------------------------------
// Server texts arrive in the installations' code page (Windows-1252); a peer that sends
// UTF-8 is read as UTF-8 when the bytes are valid UTF-8.
QString decodeText(const QByteArray& bytes);
// Windows-1252; a character the code page lacks becomes "?".
QByteArray encodeText(const QString& text);

// --- Report sub-codes: the 2nd character of a fill report ("8") or transaction report ("9")
namespace FillReportCode {
inline constexpr char Started = '0';     // start report: the fill has started
inline constexpr char Ended = '1';       // end-of-fill report
// A start report that says the fill has not started, as every other code does too.
inline constexpr char NotStarted = '2';
}  // namespace FillReportCode
namespace TransactionReportCode {
// Both are reel reports and read alike: a text, and after its first colon the reel whose
// fill has ended.
inline constexpr char ReelReport = '0';
inline constexpr char ReelReleased = '1';
inline constexpr char DispenseRecord = '2';  // a comma list of NAME=value items
}  // namespace TransactionReportCode

// --- Decoding -------------------------------------------------------------------------
enum class MessageKind { Ignored, OutletMap, SystemSettings, UserList, FillReport, TransactionReport };

struct DecodedMessage {
    MessageKind kind = MessageKind::Ignored;
    QByteArray packet;    // OutletMap, SystemSettings, UserList: from the 2nd character
    QString subCode;      // FillReport, TransactionReport: the 2nd character, empty when missing
    QString text;         // FillReport: from the 5th character; TransactionReport: the body
    // A reel report: the reel after the first colon, when the body holds one.
    std::optional<qint32> reportedReel;
    // A dispense record: the REEL and QTY values of the comma list (empty when absent).
    QString reelValue;
    QString qtyValue;

    bool isEndOfFill() const { return kind == MessageKind::FillReport && hasSubCode(FillReportCode::Ended); }
    bool isStarted() const { return hasSubCode(FillReportCode::Started); }
    bool isReelReport() const
    {
        return kind == MessageKind::TransactionReport
               && (hasSubCode(TransactionReportCode::ReelReport) || hasSubCode(TransactionReportCode::ReelReleased));
    }
    bool isDispenseRecord() const
    {
        return kind == MessageKind::TransactionReport && hasSubCode(TransactionReportCode::DispenseRecord);
    }
    bool hasSubCode(char code) const { return subCode == QLatin1Char(code); }
};

// Decodes one message. A zero byte ends the message early.
DecodedMessage decodeMessage(const QByteArray& message);

// The comma list of a transaction report: items cut at commas and runs of white space
// (codes 1 to 32); an item that begins with a double quote runs to its closing quote and
// reads a doubled quote as one.
QStringList splitCommaList(const QString& body);
// The body without its NAME=value items of that name (matched as commaListValue does),
// each with its separator; everything else as it stands.
QString withoutCommaListItems(const QString& body, const QString& name);
// The text in double quotes, quotes inside it doubled: how the comma list, and CSV, keep
// a text whole.
QString doubleQuoted(const QString& text);
// The value of the first NAME=value item whose name matches without regard to case;
// empty when there is none.
QString commaListValue(const QStringList& items, const QString& name);

// Reads a number the way C's atol does: leading white space skipped, an optional sign,
// digits up to the first non-digit; 0 when no digit follows. Clamped to 32 bits.
qint32 readLeadingInteger(const QString& text);
// A whole decimal integer (optional sign, digits, nothing else); lb::Error otherwise.
qint32 toInteger(const QString& text);

// The quantity as shown: its first "." replaced by the locale's decimal separator.
QString localisedQuantity(const QString& qty, const QLocale& locale);
// "%s %d = %s %s : %s": reel word, reel, quantity text, units, then the locale's short
// date and long time separated by a blank.
// The locale's long time format without a time zone, as the operator's clock shows it.
QString longTimeFormat(const QLocale& locale);
QString transactionText(const QString& reelWord, qint32 reel, const QString& quantity,
                        const QString& units, const QDateTime& when, const QLocale& locale);
// "%s : %d": the reel-inactive word and the reel.
QString reelReleasedText(const QString& reelInactiveWord, qint32 reel);

// The status text when a packet grew past MaxPacketBytes.
QString oversizedPacketText();
// The status text when a packet stayed unfinished: the server went silent, or went on
// with other messages, before its end.
QString unfinishedPacketText();
// The status line of a dropped packet: why, and how many messages were framed again
// from its bytes.
QString droppedPacketText(const QString& why, int recovered);

}  // namespace lb::protocol
