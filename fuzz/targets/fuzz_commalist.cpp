// The comma list of a transaction report, and the number readers used on its values.
#include "client/core/error.h"
#include "client/core/protocol.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lb::protocol;
    const QString body = decodeText(lbfuzz::bytesOf(data, size));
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
    (void)readLeadingInteger(body);
    return 0;
}
