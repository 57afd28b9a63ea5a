#pragma once

// Who a PIN belongs to, by the Users set: the one rule the PIN page and the journal share.

#include "client/core/datasets/dataset.h"

#include <QString>
#include <optional>

namespace lb {

// The number a PIN text stands for: a whole decimal number (a sign allowed, blanks around
// it ignored); none for any other text, which can be no user's PIN.
std::optional<qint32> pinEntryNumber(const QString& entry);

// The name of the first user whose PIN is that number; none when the text is no number,
// the set is not open or no user has it. The set's own cursor stays where it is.
std::optional<QString> userOfPin(DataSet& users, const QString& pin);

}  // namespace lb
