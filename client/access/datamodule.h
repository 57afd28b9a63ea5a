#pragma once

#include "client/core/data.h"
#include "client/core/error.h"

namespace lb {

// The program's data module, which every access page works on.
inline Tdm& dataModule()
{
    if (!dm)
        throw Error(QStringLiteral("The data module does not exist"));
    return *dm;
}

}  // namespace lb
