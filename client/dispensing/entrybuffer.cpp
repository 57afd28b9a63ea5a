/*
 * Copies the current queue record's fields into the buffer as texts, and resets the buffer by
 * assigning a default-constructed one. EntryBuffer returns one function-local static, which is
 * built on the first call and shared by every later caller.
 */
#include "client/dispensing/entrybuffer.h"

#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"

namespace lb {

void DispenseEntryBuffer::loadFromCurrentEntry(const DataSet& queue)
{
    Grade = queue.asText(QueueField::Grade);
    Reel = queue.asText(QueueField::Reel);
    P1 = queue.asText(QueueField::P1);
    P2 = queue.asText(QueueField::P2);
    P3 = queue.asText(QueueField::P3);
    P4 = queue.asText(QueueField::P4);
    Qty = queue.asText(QueueField::Qty);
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
