// Where the client keeps its files: the rule for a portable copy and for an installed
// client, the inputs read from the machine, and the first start of an installed client.
#include "client/core/error.h"
#include "client/core/settings/filelocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A fixed description of a machine in which every path differs from the others, so each expected
// location in the tests below shows which input it was taken from.
const lb::FileLocationInputs Inputs{.programFolder = QStringLiteral("/opt/site/bin"),
                                    .programFolderWritable = true,
                                    .configHome = QStringLiteral("/home/ann/.config"),
                                    .stateHome = QStringLiteral("/home/ann/.local/state"),
                                    .dataFolder = QStringLiteral("/opt/site/share/lubeline"),
                                    .libraryFolder = QStringLiteral("/opt/site/lib/lubeline"),
                                    .siteSettingsFile = QStringLiteral("/etc/lubeline/LbRemote.ini")};

// Copies Inputs and changes only whether the program folder is writable, which is the single input
// the rule test varies to get a portable or an installed layout.
lb::FileLocationInputs withWritable(bool writable)
{
    lb::FileLocationInputs in = Inputs;
    in.programFolderWritable = writable;
    return in;
}

// The locations decideFileLocations is expected to give for one writability; an empty string is
// expected where that layout has no such file or folder, as the site file and library folder of a
// portable copy.
struct RuleCase {
    const char* name;
    bool writable;
    bool installed;
    QString settingsFile, siteSettingsFile, logFile, helpFile, dataFolder, libraryFolder;
};

// Worked case: with the program folder not writable, the settings file is configHome plus
// "/lubeline/LbRemote.ini", giving "/home/ann/.config/lubeline/LbRemote.ini".
TEST(FileLocations, AWritableProgramFolderKeepsAllBesideTheProgramElseTheUsersAndInstalledFoldersServe)
{
    const std::vector<RuleCase> cases = {
        {"portable: everything beside the program, libraries from the program folder alone", true, false,
         "/opt/site/bin/LbRemote.ini", "", "/opt/site/bin/Tcp.log.txt", "/opt/site/bin/Help/index.htm", "/opt/site/bin",
         ""},
        {"installed: the user's folders and the installed ones", false, true, "/home/ann/.config/lubeline/LbRemote.ini",
         "/etc/lubeline/LbRemote.ini", "/home/ann/.local/state/lubeline/Tcp.log.txt",
         "/opt/site/share/lubeline/Help/index.htm", "/opt/site/share/lubeline", "/opt/site/lib/lubeline"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const lb::FileLocations l = lb::decideFileLocations(withWritable(c.writable));
        EXPECT_EQ(l.installed, c.installed);
        EXPECT_EQ(l.settingsFile, c.settingsFile);
        EXPECT_EQ(l.siteSettingsFile, c.siteSettingsFile);
        EXPECT_EQ(l.logFile(), c.logFile);
        // The log folder must be the folder part of the expected log file, for example
        // "/home/ann/.local/state/lubeline" in the installed case.
        EXPECT_EQ(l.logFolder, QFileInfo(c.logFile).path());
        EXPECT_EQ(l.helpFile(), c.helpFile);
        EXPECT_EQ(l.dataFolder, c.dataFolder);
        EXPECT_EQ(l.libraryFolder, c.libraryFolder);
    }
}

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
public:
    // Records whether the variable was set at all, not only its value, so a variable that was
    // unset before is unset again afterwards rather than left set and empty.
    ScopedVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(saved_); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> saved_;
};

// std::nullopt stands for an unset variable and an empty QByteArray for one that is set but empty;
// both cases expect the defaults under HOME.
struct XdgCase {
    const char* name;
    std::optional<QByteArray> config;
    std::optional<QByteArray> state;
    QString configHome;  // under the home folder "/home/bo"
    QString stateHome;
};

TEST(FileLocations, TheUsersFoldersFollowTheXdgVariablesOrTheirDefaults)
{
    const std::vector<XdgCase> cases = {
        {"unset", std::nullopt, std::nullopt, "/home/bo/.config", "/home/bo/.local/state"},
        {"empty", QByteArray(), QByteArray(), "/home/bo/.config", "/home/bo/.local/state"},
        {"absolute", "/srv/cfg/", "/srv/state", "/srv/cfg", "/srv/state"},
        {"relative ones are ignored", "cfg", "./state", "/home/bo/.config", "/home/bo/.local/state"},
    };
    // HOME is fixed so the default folders are predictable, and it is declared outside the loop so
    // it outlives each case's XDG variables, which are restored at the end of every pass.
    const ScopedVariable home("HOME", QByteArray("/home/bo"));
    for (const XdgCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable config("XDG_CONFIG_HOME", c.config);
        const ScopedVariable state("XDG_STATE_HOME", c.state);
        // The program folder need not exist here because only the user's folders are checked; the
        // "absolute" case also expects the trailing slash of "/srv/cfg/" to be dropped.
        const lb::FileLocationInputs in = lb::systemFileLocationInputs(QStringLiteral("/nowhere/bin"));
        EXPECT_EQ(in.configHome, c.configHome);
        EXPECT_EQ(in.stateHome, c.stateHome);
    }
}

TEST(FileLocations, TheInstalledFoldersLieBesideTheProgramFolderAndTheSiteFileInEtc)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program folder lies in a temporary folder so the installed folders derived from it, such
    // as usr/share/lubeline beside usr/bin, can be compared with known paths.
    const QString program = dir.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(program));
    const lb::FileLocationInputs in = lb::systemFileLocationInputs(program);
    EXPECT_EQ(in.programFolder, program);
    EXPECT_TRUE(in.programFolderWritable);  // a folder of this test's own
    EXPECT_EQ(in.dataFolder, dir.filePath(QStringLiteral("usr/share/lubeline")));
    // The library folder is checked only at its start and end, so the test accepts any folders
    // between usr/lib and /lubeline.
    EXPECT_TRUE(in.libraryFolder.startsWith(dir.filePath(QStringLiteral("usr/lib"))));
    EXPECT_TRUE(in.libraryFolder.endsWith(QStringLiteral("/lubeline")));
    EXPECT_EQ(in.siteSettingsFile, "/etc/lubeline/LbRemote.ini");

    // A program folder that does not exist counts as not writable.
    const lb::FileLocationInputs missing = lb::systemFileLocationInputs(dir.filePath(QStringLiteral("no/such")));
    EXPECT_FALSE(missing.programFolderWritable);
}

class FirstStart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    lb::FileLocations installed;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Not writable, so decideFileLocations gives the installed layout, with its user and site
        // paths then moved into the temporary folder.
        lb::FileLocationInputs in = withWritable(false);
        in.configHome = dir.filePath(QStringLiteral("config"));
        in.stateHome = dir.filePath(QStringLiteral("state"));
        in.siteSettingsFile = dir.filePath(QStringLiteral("etc/LbRemote.ini"));
        installed = lb::decideFileLocations(in);
    }

    void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // A missing file reads as "(missing)", so a failure message tells it apart from an empty
        // file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
};

TEST_F(FirstStart, TheSitesSettingsBecomeTheUsersOwnOnce)
{
    write(installed.siteSettingsFile, "[Client]\r\nAutoConnect=0\r\n");
    lb::prepareFileLocations(installed);
    // On first start the site's file is copied byte for byte, line endings included.
    EXPECT_EQ(read(installed.settingsFile), "[Client]\r\nAutoConnect=0\r\n");
    EXPECT_TRUE(QFileInfo(installed.logFolder).isDir());

    // The operator's own file is never replaced by the site's again.
    write(installed.settingsFile, "[Client]\r\nAddress=10.1.1.1\r\n");
    // The site's file is changed after the first start, so a second copy would be visible in the
    // settings file.
    write(installed.siteSettingsFile, "[Client]\r\nAddress=10.2.2.2\r\n");
    lb::prepareFileLocations(installed);
    EXPECT_EQ(read(installed.settingsFile), "[Client]\r\nAddress=10.1.1.1\r\n");
}

TEST_F(FirstStart, WithoutASiteFileTheFoldersAreMadeAndTheDefaultsServe)
{
    lb::prepareFileLocations(installed);
    EXPECT_TRUE(QFileInfo(QFileInfo(installed.settingsFile).absolutePath()).isDir());
    // Without a site file the settings folder is made but no settings file is written.
    EXPECT_FALSE(QFileInfo::exists(installed.settingsFile));
    EXPECT_TRUE(QFileInfo(installed.logFolder).isDir());
}

TEST_F(FirstStart, APortableCopyMakesNothing)
{
    const lb::FileLocations portable = lb::portableFileLocations(dir.filePath(QStringLiteral("program")));
    lb::prepareFileLocations(portable);
    // For a portable copy not even the program folder is created.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("program"))));
}

TEST_F(FirstStart, AFolderThatCannotBeMadeIsNamed)
{
    // A file named state blocks the state folder, so creating the log folder beneath it fails.
    write(dir.filePath(QStringLiteral("state")), "a file where the folder should be");
    try {
        lb::prepareFileLocations(installed);
        // Reached only when prepareFileLocations returns instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const lb::Error& e) {
        // The error names the full log folder, not the state folder that could not be made.
        EXPECT_EQ(e.text(), QStringLiteral("Cannot create the folder %1").arg(installed.logFolder));
    }
}

}  // namespace
