#include "client/core/fills/fillrequests.h"

#include "client/core/connection/protocol.h"
#include "client/core/error.h"
#include "client/core/texts.h"

namespace lb {

void appendRequestRecord(DataSet& fillData, const Record& values)
{
    fillData.emptyDataSet();
    try {
        fillData.appendRecord({values.first()});
    } catch (const Error&) {
        fillData.emptyDataSet();
        throw Error(LookupText(TextId::BadPin));
    }
    fillData.emptyDataSet();
    fillData.appendRecord(values);
}

QString cancelRequestLine(DataSet& fillData, const QString& pin, int reel)
{
    // Grade and the prompts carry the integer 0, which the text fields hold as "0".
    appendRequestRecord(fillData, {pin, 0, reel, 0, 0, 0, 0, 0.0, false});
    return protocol::cancelRequest(fillData.toPacket());
}

}  // namespace lb
