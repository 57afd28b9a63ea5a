#include "fuzzcheck.h"

#include <QTemporaryDir>

namespace lbfuzz {

QString scratchFile(const QString& name)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no scratch folder", dir.errorString());
    return dir.filePath(name);
}

}  // namespace lbfuzz
