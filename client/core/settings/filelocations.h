#pragma once

// Where the client keeps its files. A copy whose program folder the operator may write (a
// portable copy, the tests, the demo) keeps everything beside the program. An installed
// client, whose program folder is the system's, keeps the operator's LbRemote.ini in the
// user's configuration folder, Tcp.log.txt in the user's state folder, and finds Help/,
// the pictures and the language libraries in the installed data and library folders.

#include <QString>

namespace lb {

// What the decision looks at; systemFileLocationInputs() reads them from the machine.
struct FileLocationInputs {
    QString programFolder;
    bool programFolderWritable = true;
    QString configHome;        // the user's configuration folder ($XDG_CONFIG_HOME)
    QString stateHome;         // the user's state folder ($XDG_STATE_HOME)
    QString dataFolder;        // the installed data folder (Help/, the pictures)
    QString libraryFolder;     // the installed folder of the language libraries
    QString siteSettingsFile;  // the site's LbRemote.ini, copied for a user on first start
};

struct FileLocations {
    bool installed = false;
    QString settingsFile;        // the LbRemote.ini the client reads and writes
    QString siteSettingsFile;    // copied to settingsFile when that is missing; empty: none
    QString logFolder;           // Tcp.log.txt and every other log the client keeps
    QString dataFolder;          // Help/ and the default pictures
    QString libraryFolder;       // language libraries, searched after the program folder;
                                 // empty for a portable copy

    QString logFile() const;   // Tcp.log.txt in the log folder
    QString helpFile() const;  // Help/index.htm in the data folder
};

// Everything beside the program, as a copy the operator may write keeps it.
FileLocations portableFileLocations(const QString& programFolder);

// The one rule: portable when the program folder is writable, installed otherwise.
FileLocations decideFileLocations(const FileLocationInputs& inputs);

// The inputs of this machine and user for a program in `programFolder`: the XDG folders
// from the environment (with their standard defaults under $HOME), the installed folders
// relative to the program folder (so an installed tree may be moved whole), and the
// site's /etc/lubeline/LbRemote.ini.
FileLocationInputs systemFileLocationInputs(const QString& programFolder);

// Makes the installed client's folders and copies the site's settings for a user who has
// none yet. Nothing to do for a portable copy. Raises lb::Error with the folder or file
// that could not be made.
void prepareFileLocations(const FileLocations& locations);

}  // namespace lb
