#pragma once

// The simulator's side of the protocol as pure functions: the messages it builds, the
// way it spoils packets, the log text and the discovery rules.

#include "client/core/connection/protocol.h"
#include "tools/lbsim/options.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace lbsim {

// Sub-codes of the start reports the simulator sends ("8" + sub-code); the client knows
// the first two by name and reads every other as "not started".
namespace FillCode {
constexpr char Started = lb::protocol::FillReportCode::Started;
constexpr char Ended = lb::protocol::FillReportCode::Ended;
constexpr char Busy = '2';
constexpr char UnknownReel = '3';
constexpr char Unreadable = '4';
constexpr char UnknownPin = '5';
constexpr char WrongGrade = '6';
constexpr char BadQuantity = '7';
}  // namespace FillCode

// "8", the sub-code, the reel as two digits (the client does not read them), the text.
QByteArray fillReport(char subCode, int reel, const QString& text);

// "90" and the text with every colon taken out: a colon would make the client read a
// reel number after it and end that reel's fill.
QByteArray progressReport(const QString& text);

// "91", the text, ":" and the reel: the client ends its fill of that reel.
QByteArray reelReleased(const QString& text, int reel);

// "92" and the items as a comma list: NAME=value, an item that holds a blank, a comma,
// a double quote or a control character is quoted whole with inner quotes doubled.
using Items = QList<QPair<QString, QString>>;
QByteArray dispenseRecord(const Items& items);
QString commaItem(const QString& name, const QString& value);

// Quantities travel with "." and two decimals.
QString formatQty(double qty);

// What has flowed after `elapsedMs` at `flow` units per second, never above `target`.
double quantityAfter(double target, double flow, qint64 elapsedMs);

// How long a fill of `target` takes at `flow`; -1 when it never ends on its own.
qint64 fillDurationMs(double target, double flow);

// The packet spoiled the given way. `numericField` names the first number or flag
// field of the packet; when no row carries it, Value falls back to Xml.
QByteArray spoilPacket(const QByteArray& packet, BadKind kind, const QString& numericField);

// One log line's view of a message: printable ASCII kept, CR, LF, tab and other
// bytes escaped, cut after `maxChars` with the full size given.
QString logText(const QByteArray& message, int maxChars = 160);

// Discovery.
inline constexpr char DiscoveryRequest[] = "RavEderiduClient";
// The reply: `pattern` with "{port}" replaced by the TCP port.
QByteArray discoveryReply(quint16 tcpPort, const QByteArray& pattern = "RavEderiduServer:{port}");
// Where a reply to `sender` may go: a loopback sender itself, "this host" (0.0.0.0 or
// ::) as 127.0.0.1, anything else nowhere.
std::optional<QHostAddress> replyTarget(const QHostAddress& sender);

// Cuts received bytes into request lines (CR LF or LF ended; the CR LF is removed).
// What is left without a line end stays in `buffer`.
QList<QByteArray> takeLines(QByteArray* buffer);

}  // namespace lbsim
