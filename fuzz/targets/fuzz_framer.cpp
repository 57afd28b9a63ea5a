// The framer and the decoder over a stream cut into reads: the first byte of each read
// gives its length, the bytes after it are the read. Every message is decoded as the
// data module does; a message never holds more bytes than arrived.
#include "client/core/messageframer.h"
#include "client/core/protocol.h"
#include "fuzzcheck.h"

namespace {

qsizetype decodeAll(const QList<QByteArray>& messages)
{
    qsizetype total = 0;
    for (const QByteArray& message : messages) {
        total += message.size();
        const lb::protocol::DecodedMessage decoded = lb::protocol::decodeMessage(message);
        (void)decoded.isEndOfFill();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lb::protocol::MessageFramer framer;
    qsizetype fed = 0;
    qsizetype framed = 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] + 1u, size - at - 1);
        ++at;
        const QByteArray read = lbfuzz::bytesOf(data + at, length);
        at += length;
        fed += read.size();
        const lb::protocol::MessageFramer::Result result = framer.feed(read);
        framed += decodeAll(result.messages);
        lbfuzz::check(framed <= fed, "messages hold more bytes than arrived");
    }
    framed += decodeAll(framer.finish());
    lbfuzz::check(framed <= fed, "messages hold more bytes than arrived");
    lbfuzz::check(!framer.insidePacket() && framer.bufferedBytes() == 0, "the framer did not start afresh");
    return 0;
}
