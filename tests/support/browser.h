#pragma once

// The browser a test opens a page in: Chromium from Debian's package "chromium"
// (scripts/setup.sh installs it), found as chromium or chromium-browser on the PATH.
// Where there is none the test is skipped with the reason on its output, never passed
// silently.

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lbtest {

// The first executable chromium or chromium-browser in the folders; empty when none.
inline QString findChromium(const QStringList& folders)
{
    for (const char* name : {"chromium", "chromium-browser"})
        for (const QString& folder : folders) {
            const QFileInfo program(QDir(folder).filePath(QLatin1String(name)));
            if (program.isFile() && program.isExecutable())
                return program.absoluteFilePath();
        }
    return {};
}

inline QStringList pathFolders()
{
    return QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Why a browser test cannot run here; empty when it can.
inline QString browserMissing(const QString& chromium)
{
    return chromium.isEmpty()
               ? QStringLiteral("no Chromium on the PATH (Debian package chromium; scripts/setup.sh installs it): "
                                "the report was not opened in a browser")
               : QString();
}

}  // namespace lbtest
