/*
 * Decides where the settings file, logs, data and language libraries live.
 * systemFileLocationInputs() gathers the facts from the machine, decideFileLocations() turns them
 * into paths without touching the disk, and prepareFileLocations() then creates the installed
 * client's folders and seeds its settings file from the site's copy. The calls go in that order;
 * for a portable copy every path is the program folder and nothing is created.
 */
#include "client/core/settings/filelocations.h"

#include "client/core/error.h"
#include "client/core/settings/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

// Set by the build from the install layout: the installed folders as seen from the
// installed program's folder, and that folder itself.
#ifndef LB_DATA_FROM_PROGRAM
#define LB_DATA_FROM_PROGRAM "../share/lubeline"
#endif
#ifndef LB_LIBRARIES_FROM_PROGRAM
#define LB_LIBRARIES_FROM_PROGRAM "../lib/lubeline"
#endif
#ifndef LB_INSTALLED_PROGRAM_FOLDER
#define LB_INSTALLED_PROGRAM_FOLDER "/usr/local/bin"
#endif

namespace lb {

namespace {

const QString settingsName = QStringLiteral("LbRemote.ini");
const QString ownFolder = QStringLiteral("lubeline");

// An XDG base folder: the variable when it holds an absolute path (the XDG base
// directory rules say to ignore a relative one), else the default under the home folder.
QString xdgFolder(const char* variable, const QString& underHome)
{
    // An unset variable reads as empty; XDG_CONFIG_HOME="conf" is relative and so falls back to
    // $HOME/.config.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + underHome);
}

void makeFolder(const QString& folder)
{
    // mkpath also succeeds for a folder that already exists, so this runs on every start.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
}

}  // namespace

QString FileLocations::logFile() const { return QDir(logFolder).filePath(QStringLiteral("Tcp.log.txt")); }

QString FileLocations::helpFile() const { return QDir(dataFolder).filePath(QStringLiteral("Help/index.htm")); }

FileLocations portableFileLocations(const QString& programFolder)
{
    FileLocations l;
    // libraryFolder stays empty and installed false, so prepareFileLocations() does nothing for
    // it.
    l.settingsFile = QDir(programFolder).filePath(settingsName);
    l.logFolder = programFolder;
    l.dataFolder = programFolder;
    return l;
}

FileLocations decideFileLocations(const FileLocationInputs& in)
{
    // A writable program folder decides alone; the XDG and installed inputs are then ignored.
    if (in.programFolderWritable)
        return portableFileLocations(in.programFolder);
    FileLocations l;
    l.installed = true;
    // configHome "/home/u/.config" gives "/home/u/.config/lubeline/LbRemote.ini".
    l.settingsFile = QDir(in.configHome).filePath(ownFolder + QLatin1Char('/') + settingsName);
    l.siteSettingsFile = in.siteSettingsFile;
    l.logFolder = QDir(in.stateHome).filePath(ownFolder);
    l.dataFolder = in.dataFolder;
    l.libraryFolder = in.libraryFolder;
    return l;
}

FileLocationInputs systemFileLocationInputs(const QString& programFolder)
{
    FileLocationInputs in;
    in.programFolder = programFolder;
    const QDir program(programFolder);
    // The system's program folder is never the operator's, even for root, who may write it.
    const bool systemFolder =
        QFileInfo(programFolder).canonicalFilePath() == QFileInfo(QStringLiteral(LB_INSTALLED_PROGRAM_FOLDER)).canonicalFilePath();
    // access() checks write permission for the real user, not merely whether the folder exists.
    in.programFolderWritable = !systemFolder && ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    in.configHome = xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
    in.stateHome = xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
    // cleanPath folds the "..": program folder "/opt/lb/bin" gives "/opt/lb/share/lubeline".
    in.dataFolder = QDir::cleanPath(program.filePath(QStringLiteral(LB_DATA_FROM_PROGRAM)));
    in.libraryFolder = QDir::cleanPath(program.filePath(QStringLiteral(LB_LIBRARIES_FROM_PROGRAM)));
    in.siteSettingsFile = QStringLiteral("/etc/lubeline/") + settingsName;
    return in;
}

void prepareFileLocations(const FileLocations& l)
{
    if (!l.installed)
        return;
    makeFolder(QFileInfo(l.settingsFile).absolutePath());
    makeFolder(l.logFolder);
    // An existing settings file is never overwritten; with no site file the user starts without
    // one, which reads as empty.
    if (QFileInfo::exists(l.settingsFile) || l.siteSettingsFile.isEmpty() || !QFileInfo(l.siteSettingsFile).isFile())
        return;
    QFile site(l.siteSettingsFile);
    if (!site.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the site's settings %1: %2")
                        .arg(QDir::toNativeSeparators(l.siteSettingsFile), site.errorString()));
    // Goes through the atomic writer, so a copy cut off midway never leaves a partial settings
    // file.
    writeFileAtomically(l.settingsFile, site.readAll());
}

}  // namespace lb
