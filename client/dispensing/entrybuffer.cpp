#include "client/dispensing/entrybuffer.h"

#include "client/core/dataset.h"

namespace lb {

void DispenseEntryBuffer::loadFromCurrentEntry(const DataSet& queue)
{
    Grade = queue.asText(QStringLiteral("Grade"));
    Reel = queue.asText(QStringLiteral("Reel"));
    P1 = queue.asText(QStringLiteral("P1"));
    P2 = queue.asText(QStringLiteral("P2"));
    P3 = queue.asText(QStringLiteral("P3"));
    P4 = queue.asText(QStringLiteral("P4"));
    Qty = queue.asText(QStringLiteral("Qty"));
    UseMaxQty = false;
}

void DispenseEntryBuffer::clear()
{
    *this = DispenseEntryBuffer{};
}

DispenseEntryBuffer& EntryBuffer()
{
    static DispenseEntryBuffer buffer;
    return buffer;
}

}  // namespace lb
