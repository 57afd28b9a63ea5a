#pragma once

// The discovery exchange as pure functions: what the client broadcasts, and which replies
// it takes. The client broadcasts "RavEderiduClient" to UDP port P+1 and listens on P; a
// server answers "RavEderiduServer:" and its TCP port. The server's address is the
// reply's source address, never anything in the payload.

#include <QByteArray>
#include <QString>
#include <optional>

namespace lb::discovery {

// The port tried when a port text is not a whole number.
constexpr int FallbackPort = 50138;
// A longer datagram is not a reply.
constexpr qsizetype MaxReplyBytes = 64;

QByteArray requestBytes();  // the 16 bytes "RavEderiduClient", no terminator
QByteArray replyPrefix();   // the 16 bytes "RavEderiduServer"

// The port text of a valid reply: everything after the first colon, as received (text
// after the digits included). The payload counts up to its first zero byte. Nothing for a
// datagram over 64 bytes, a different prefix (letter case counts), no colon, or a port
// that does not read (the way atol reads) as 1 to 65534.
std::optional<QString> replyPortText(const QByteArray& datagram);

// The text read as a whole number, or FallbackPort when it is not one.
int portNumberOr(const QString& text, int fallback = FallbackPort);

}  // namespace lb::discovery
