/*
 * Parses discovery replies: the text up to the first zero byte must start with the prefix, and
 * what follows its first colon is returned only when its leading number is a port from 1 to 65534;
 * portNumberOr turns that text into a number.
 */
#include "client/access/discovery.h"

#include "client/core/connection/protocol.h"
#include "client/core/error.h"

namespace lb::discovery {

QByteArray requestBytes()
{
    return QByteArrayLiteral("RavEderiduClient");
}

QByteArray replyPrefix()
{
    return QByteArrayLiteral("RavEderiduServer");
}

std::optional<QString> replyPortText(const QByteArray& datagram)
{
    if (datagram.size() > MaxReplyBytes)
        return std::nullopt;
    // The reply is read as a C string: it ends at a zero byte.
    const qsizetype zero = datagram.indexOf('\0');
    const QByteArray text = zero < 0 ? datagram : datagram.left(zero);
    if (!text.startsWith(replyPrefix()))
        return std::nullopt;
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QString portText = QString::fromLatin1(text.mid(colon + 1));
    const qint32 port = protocol::readLeadingInteger(portText);
    // A port text of "8080x" reads as 8080 and is returned unchanged, while a text reading 0 or
    // 65535 rejects the reply.
    if (port < 1 || port > 65534)
        return std::nullopt;
    return portText;
}

int portNumberOr(const QString& text, int fallback)
{
    try {
        return protocol::toInteger(text);
    } catch (const Error&) {
        return fallback;
    }
}

}  // namespace lb::discovery
