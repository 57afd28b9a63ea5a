/*
 * Finds whose PIN a text is. The protocol's integer conversion parses the text, and its Error
 * means the text is no number. A cloned cursor then scans the Users set.
 */
#include "client/core/datasets/users.h"

#include "client/core/connection/protocol.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/error.h"

#include <memory>

namespace lb {

std::optional<qint32> pinEntryNumber(const QString& entry)
{
    try {
        return protocol::toInteger(entry);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<QString> userOfPin(DataSet& users, const QString& pin)
{
    const std::optional<qint32> wanted = pinEntryNumber(pin);
    if (!wanted || !users.isOpen())
        return std::nullopt;
    const std::unique_ptr<DataSetCursor> user = users.cloneCursor();
    for (user->first(); !user->eof(); user->next()) {
        bool numeric = false;
        // The numeric check keeps a blank or non-numeric PIN field, which converts to 0, from
        // matching a PIN of 0.
        if (user->value(UsersField::PIN).toLongLong(&numeric) == *wanted && numeric)
            return user->value(UsersField::Name).toString();
    }
    return std::nullopt;
}

}  // namespace lb
