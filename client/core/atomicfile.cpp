#include "client/core/atomicfile.h"

#include "client/core/error.h"

#include <QDir>
#include <QSaveFile>

namespace lb {

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        return Error(QStringLiteral("Cannot write the file %1: %2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    // Everything must be in the new file before it takes the old one's place: commit()
    // does not notice a failure of its own last flush and would put a cut file there.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
}

}  // namespace lb
