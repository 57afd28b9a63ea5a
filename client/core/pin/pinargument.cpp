#include "client/core/pin/pinargument.h"

#include "client/core/texts.h"

#include <QString>

#include <cstring>
#include <vector>

namespace lb {

void overwritePinArguments(int argc, char** argv)
{
    // Decided on the parameters as given, before any is overwritten: "-p -p 1234" hides both.
    std::vector<int> values;
    for (int i = 1; i + 1 < argc; ++i)
        if (IsSwitch(QString::fromLocal8Bit(argv[i]), QLatin1Char('p')))
            values.push_back(i + 1);
    for (const int i : values)
        std::memset(argv[i], 0, std::strlen(argv[i]));
}

}  // namespace lb
