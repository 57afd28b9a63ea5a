// The atomic writer: a file is replaced whole, through a symbolic link where the target
// is one, with its permissions; only the writer's own stale temporary files go with a
// save, and every other file or link stays.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/core/settings/atomicfile.h"
#include "client/core/settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using lb::isStaleTemporary;
using lb::isTemporaryNameOf;
using lb::writeFileAtomically;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void put(const QString& path, const QByteArray& bytes, int ageSeconds = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.flush());  // before the time is set: a later write would set it again
    if (ageSeconds > 0) {
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
}

// What a folder holds: each name with the bytes of its file, or where its link points.
std::map<std::string, std::string> snapshot(const QDir& folder)
{
    std::map<std::string, std::string> found;
    for (const QFileInfo& info : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        found[info.fileName().toStdString()] =
            info.isSymLink() ? "-> " + info.symLinkTarget().toStdString() : contents(info.filePath()).toStdString();
    return found;
}

constexpr int TwoHours = 2 * 60 * 60;

}  // namespace

TEST(AtomicFile, OnlyTheWritersMarkedNamesOfTheSameFileAreItsOwn)
{
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"batch.xml.lbtmp-IrLVYC", true},
        {"batch.xml.lbtmp-a1b2c3", true},
        {"batch.xml.lbtmp-999999", true},
        {"batch.xml.IrLVYC", false},   // another program's
        {"batch.xml.BackUp", false},
        {"batch.xml.OldVer", false},
        {"batch.xml.lbtmp-IrLVY", false},  // not six
        {"batch.xml.lbtmp-IrLVYCx", false},
        {"batch.xml.lbtmp-IrL-YC", false},
        {"batch.xml.lbtmpXIrLVYC", false},
        {"batch.xml", false},
        {"abatch.xml.lbtmp-IrLVYC", false},  // another file's
        {"other.xml.lbtmp-IrLVYC", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTemporaryNameOf("batch.xml", c.name), c.own) << c.name;
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(isStaleTemporary(now.addSecs(-5), now));
    EXPECT_FALSE(isStaleTemporary(now.addSecs(-3600), now));
    EXPECT_TRUE(isStaleTemporary(now.addSecs(-3601), now));
    EXPECT_FALSE(isStaleTemporary(now.addSecs(60), now));  // a clock that differs: not stale
}

// The batch file and the settings file, saved by their own writers beside copies and
// links that other programs keep there under names like theirs.
TEST(AtomicFile, ASaveLeavesOtherProgramsFilesAndLinksAndRemovesOnlyItsOwnStaleTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    ASSERT_TRUE(folder.mkdir("elsewhere"));
    const QString elsewhere = folder.filePath("elsewhere/kept");
    put(elsewhere, "kept", TwoHours);
    // Names that a wildcard pattern would misread ("[1]" is a class of one letter).
    const QStringList batches = {"batch.xml", "batch[1].xml", "Fill *?.xml"};
    const QStringList targets = batches + QStringList{"LbRemote.ini"};
    for (const QString& name : targets) {
        put(folder.filePath(name), "old");
        put(folder.filePath(name + ".BackUp"), "a backup", TwoHours);
        put(folder.filePath(name + ".OldVer"), "an old version", TwoHours);
        put(folder.filePath(name + ".IrLVYC"), "another program's", TwoHours);
        ASSERT_TRUE(QFile::link(elsewhere, folder.filePath(name + ".Backup")));
        ASSERT_TRUE(QFile::link(elsewhere, folder.filePath(name + ".lbtmp-Link01")));  // a link is never ours
        put(folder.filePath(name + ".lbtmp-Fresh1"), "another client saving now", 60);
        put(folder.filePath(name + ".lbtmp-Stale1"), "ours, cut off", TwoHours);
    }
    std::map<std::string, std::string> expected = snapshot(folder);

    lb::DataSet queue(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    queue.open();
    for (const QString& name : batches)
        queue.saveToFile(folder.filePath(name));
    lb::IniFile ini(folder.filePath("LbRemote.ini"));
    ini.writeString(QStringLiteral("Client"), QStringLiteral("Address"), QStringLiteral("10.0.0.5"));
    ini.save();

    for (const QString& name : targets)
        expected.erase((name + ".lbtmp-Stale1").toStdString());
    for (const QString& name : batches)
        expected[name.toStdString()] = queue.toPacket().toStdString();
    expected["LbRemote.ini"] = "old\r\n[Client]\r\nAddress=10.0.0.5\r\n";
    EXPECT_EQ(snapshot(folder), expected);
    EXPECT_EQ(contents(elsewhere), "kept");
}

TEST(AtomicFile, ASymlinkedTargetIsWrittenThroughItsLinkAndCleanedUpBesideTheRealFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    ASSERT_TRUE(folder.mkdir("real") && folder.mkdir("links"));
    const QDir real(folder.filePath("real"));
    const QDir links(folder.filePath("links"));
    put(real.filePath("LbRemote.ini"), "old");
    put(real.filePath("LbRemote.ini.lbtmp-Stale1"), "ours, cut off", TwoHours);
    ASSERT_TRUE(QFile::link("../real/LbRemote.ini", links.filePath("LbRemote.ini")));
    ASSERT_TRUE(QFile::link(links.filePath("LbRemote.ini"), links.filePath("chained.ini")));
    put(links.filePath("LbRemote.ini.OldVer"), "an old version", TwoHours);
    const std::map<std::string, std::string> linksBefore = snapshot(links);

    writeFileAtomically(links.filePath("chained.ini"), "new");

    EXPECT_TRUE(QFileInfo(links.filePath("LbRemote.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(links.filePath("chained.ini")).isSymLink());
    EXPECT_EQ(contents(real.filePath("LbRemote.ini")), "new");
    EXPECT_EQ(snapshot(links), linksBefore);
    EXPECT_EQ(real.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "LbRemote.ini");

    // A link to a file that is not there yet: the file is made where it points.
    ASSERT_TRUE(QFile::link("../real/batch.xml", links.filePath("batch.xml")));
    writeFileAtomically(links.filePath("batch.xml"), "batch");
    EXPECT_TRUE(QFileInfo(links.filePath("batch.xml")).isSymLink());
    EXPECT_EQ(contents(real.filePath("batch.xml")), "batch");
}

#ifndef _WIN32
TEST(AtomicFile, TheTargetKeepsItsPermissionsAndANewFileGetsTheOrdinaryOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString kept = folder.filePath("kept.ini");
    put(kept, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    writeFileAtomically(kept, "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(022);
    const QString made = folder.filePath("new.ini");
    writeFileAtomically(made, "new");
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(contents(made), "new");
}
#endif

TEST(AtomicFile, AFailedSaveLeavesEverythingAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    ASSERT_TRUE(folder.mkdir("batch.xml"));  // the target is a folder: the save cannot take its place
    ASSERT_TRUE(folder.mkdir("gone"));
    put(folder.filePath("gone/batch.xml"), "old");
    put(folder.filePath("batch.xml.lbtmp-Stale1"), "ours, cut off", TwoHours);
    const std::map<std::string, std::string> before = snapshot(folder);
    for (const QString& path : {folder.filePath("batch.xml"), folder.filePath("missing/batch.xml")}) {
        try {
            writeFileAtomically(path, "new");
            ADD_FAILURE() << "no error";
        } catch (const lb::Error& e) {
            EXPECT_TRUE(e.text().startsWith("Cannot write the file ")) << e.text().toStdString();
        }
    }
    EXPECT_EQ(snapshot(folder), before);
}

// Links that lead round in a loop have no file at their end: the batch and the settings
// writers refuse them with an error and leave every link as it was (before, the last
// link was replaced by a plain file and the save reported done). A chain as long as the
// system follows is still written through.
TEST(AtomicFile, LinksThatLeadRoundInALoopAreRefusedAndAChainIsWrittenThrough)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    ASSERT_TRUE(QFile::link("b.xml", folder.filePath("a.xml")));
    ASSERT_TRUE(QFile::link("a.xml", folder.filePath("b.xml")));
    ASSERT_TRUE(QFile::link("self.ini", folder.filePath("self.ini")));
    ASSERT_TRUE(QFile::link("c.ini", folder.filePath("a.ini")));
    ASSERT_TRUE(QFile::link("d.ini", folder.filePath("c.ini")));
    ASSERT_TRUE(QFile::link("a.ini", folder.filePath("d.ini")));
    const std::map<std::string, std::string> before = snapshot(folder);

    lb::DataSet queue(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    queue.open();
    const auto saveBatch = [&](const QString& path) { queue.saveToFile(path); };
    const auto saveSettings = [](const QString& path) {
        lb::IniFile ini(path);
        ini.writeString(QStringLiteral("Client"), QStringLiteral("Address"), QStringLiteral("10.0.0.5"));
        ini.save();
    };
    const auto saveBytes = [](const QString& path) { writeFileAtomically(path, "new"); };
    // The settings writer reads the file first, and a loop already refuses that.
    const std::vector<std::pair<QString, std::function<void(const QString&)>>> saves = {
        {"a.xml", saveBatch},    {"b.xml", saveBatch},        {"self.ini", saveBytes},    {"a.ini", saveBytes},
        {"d.ini", saveBytes},    {"self.ini", saveSettings},  {"a.ini", saveSettings}};
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name.toStdString());
        try {
            save(folder.filePath(name));
            ADD_FAILURE() << "the save was reported done";
        } catch (const lb::Error& e) {
            EXPECT_TRUE(e.text().startsWith("Cannot write the ")) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(folder.filePath(name))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains("loop") || e.text().contains("symbolic links")) << e.text().toStdString();
        }
        EXPECT_EQ(snapshot(folder), before);
    }

    // 40 links, each to the next, the last to a file.
    const QDir chain(folder.filePath("chain"));
    ASSERT_TRUE(folder.mkdir("chain"));
    put(chain.filePath("batch.xml"), "old");
    QString next = "batch.xml";
    for (int i = 1; i <= 40; ++i) {
        const QString link = QStringLiteral("link%1.xml").arg(i);
        ASSERT_TRUE(QFile::link(next, chain.filePath(link)));
        next = link;
    }
    queue.saveToFile(chain.filePath(next));
    EXPECT_TRUE(QFileInfo(chain.filePath(next)).isSymLink());
    EXPECT_EQ(contents(chain.filePath("batch.xml")), queue.toPacket());
}

#ifndef _WIN32
// The rename is made lasting by syncing its folder: seen from outside, in the system
// calls that strace records of a save run in a process of its own.
TEST(AtomicFile, TheFolderIsSyncedAfterTheRename)
{
    const QByteArray childTarget = qgetenv("LB_ATOMIC_SAVE_TO");
    if (!childTarget.isEmpty()) {  // the traced save
        writeFileAtomically(QFile::decodeName(childTarget), "new");
        return;
    }
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString target = QDir(folder).filePath("LbRemote.ini");
    const QString log = QDir(folder).filePath("trace.log");
    put(target, "old");

    QProcess traced;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LB_ATOMIC_SAVE_TO", target);
    env.insert("ASAN_OPTIONS", "detect_leaks=0");  // the leak check cannot run under a tracer
    traced.setProcessEnvironment(env);
    traced.start(strace, {"-f", "-qq", "-o", log, "-e", "trace=openat,open,rename,renameat,renameat2,fsync,fdatasync,close",
                          QCoreApplication::applicationFilePath(),
                          "--gtest_filter=AtomicFile.TheFolderIsSyncedAfterTheRename"});
    ASSERT_TRUE(traced.waitForFinished(60000));
    const QByteArray output = traced.readAllStandardError() + traced.readAllStandardOutput();
    QFile traceFile(log);
    if (traced.exitCode() != 0 && output.contains("ptrace"))
        GTEST_SKIP() << "this machine does not let strace trace: " << output.toStdString();
    ASSERT_EQ(traced.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(contents(target), "new");

    // The rename of a temporary over the target, then an fsync of a descriptor opened on
    // the folder (and not closed in between).
    const QList<QByteArray> calls = traceFile.readAll().split('\n');
    const QRegularExpression renamed(QStringLiteral("rename(at2?)?\\(.*\\.lbtmp-.*\"%1\".*= 0").arg(QRegularExpression::escape(target)));
    const QRegularExpression openedFolder(
        QStringLiteral("open(at)?\\(.*\"%1\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)").arg(QRegularExpression::escape(folder)));
    qsizetype renameAt = -1;
    QString folderFd;
    bool synced = false;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QString call = QString::fromLocal8Bit(calls[i]);
        if (renameAt < 0) {
            if (renamed.match(call).hasMatch())
                renameAt = i;
            continue;
        }
        if (const auto m = openedFolder.match(call); m.hasMatch())
            folderFd = m.captured(2);
        else if (!folderFd.isEmpty()
                 && QRegularExpression(QStringLiteral("f(data)?sync\\(%1\\)\\s*= 0").arg(folderFd)).match(call).hasMatch())
            synced = true;
        else if (!folderFd.isEmpty() && call.contains(QStringLiteral("close(%1)").arg(folderFd)))
            folderFd.clear();
    }
    EXPECT_GE(renameAt, 0) << "no rename of a temporary over the target";
    EXPECT_TRUE(synced) << "the folder was not synced after the rename";
}
#endif
