#include "fuzzcheck.h"

#include <QDir>
#include <QTemporaryDir>

namespace lbfuzz {

QString scratchFile(const QString& name)
{
    // In memory where the system has such a folder: every save syncs its file to disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/lbfuzz-XXXXXX")
                                                                       : QDir::tempPath() + QStringLiteral("/lbfuzz-XXXXXX"));
    if (!dir.isValid())
        fail("no scratch folder", dir.errorString());
    return dir.filePath(name);
}

}  // namespace lbfuzz
