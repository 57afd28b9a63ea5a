// One client per user: the guard in-process, and the built program started twice in a
// folder of its own (a second instance ends with 0 and leaves LbRemote.ini alone).
#include "client/shell/singleinstance.h"
#include "tests/shell/clientprogram.h"
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using lb::SingleInstance;

constexpr int waitMs = lbtest::ConditionDeadlineMs;

TEST(SingleInstanceGuard, TheSecondAsksTheFirstToRaiseItsWindowAndGivesWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance first(QStringLiteral("LubelineRemoteClient"), dir.path());
    int raised = 0;
    first.setRaiseHandler([&] { ++raised; });
    ASSERT_TRUE(first.acquire());

    SingleInstance second(QStringLiteral("LubelineRemoteClient"), dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, waitMs));

    // Once the first has gone, the next one runs.
    first.release();
    SingleInstance third(QStringLiteral("LubelineRemoteClient"), dir.path());
    EXPECT_TRUE(third.acquire());
}

TEST(SingleInstanceGuard, AFailingRaiseHandlerChangesNothing)
{
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("Guard"), dir.path());
    bool called = false;
    first.setRaiseHandler([&] {
        called = true;
        throw std::runtime_error("no window");
    });
    ASSERT_TRUE(first.acquire());
    SingleInstance second(QStringLiteral("Guard"), dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, waitMs));
}

TEST(SingleInstanceGuard, GuardsOfOtherNamesOrFoldersDoNotMeet)
{
    QTemporaryDir a, b;
    SingleInstance one(QStringLiteral("LubelineRemoteClient"), a.path());
    SingleInstance other(QStringLiteral("LubelineRemoteClient"), b.path());
    SingleInstance renamed(QStringLiteral("SomethingElse"), a.path());
    EXPECT_TRUE(one.acquire());
    EXPECT_TRUE(other.acquire());
    EXPECT_TRUE(renamed.acquire());
}

TEST(SingleInstanceGuard, WithoutAUsableFolderTheClientRunsUnguarded)
{
    QTemporaryDir dir;
    // A file where the guard's folder should be: no lock can be made there.
    const QString blocked = QDir(dir.path()).filePath(QStringLiteral("file"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    SingleInstance guard(QStringLiteral("LubelineRemoteClient"), blocked);
    EXPECT_TRUE(guard.acquire());
}

TEST(SingleInstanceGuard, AnUnreadableLockThatNobodyAnswersForIsStale)
{
    // Left by a crash or a full disk: empty, cut short, or not a lock's contents at all.
    for (const QByteArray& contents : {QByteArray(), QByteArray("\n"), QByteArray("garbage\x01\xff\n\n"),
                                       QByteArray("-12\nLb_Clnt\nhost\n")}) {
        SCOPED_TRACE(contents.toStdString());
        QTemporaryDir dir;
        SingleInstance guard(QStringLiteral("LubelineRemoteClient"), dir.path());
        QFile lock(guard.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(contents);
        lock.close();

        EXPECT_TRUE(guard.acquire());
        EXPECT_TRUE(guard.refusal().isEmpty());
        // The guard is held now: the next instance finds it answering and gives way.
        SingleInstance next(QStringLiteral("LubelineRemoteClient"), dir.path());
        EXPECT_FALSE(next.acquire());
        EXPECT_TRUE(next.refusal().isEmpty()) << next.refusal().toStdString();
    }
}

TEST(SingleInstanceGuard, ALivingHolderThatDoesNotAnswerIsNamedInTheRefusal)
{
    QTemporaryDir dir;
    SingleInstance second(QStringLiteral("LubelineRemoteClient"), dir.path());
    // This process holds the lock and answers nobody.
    QLockFile held(second.lockPath());
    ASSERT_TRUE(held.tryLock(0));
    second.setAnswerWait(100);
    EXPECT_FALSE(second.acquire());
    const QString why = second.refusal();
    EXPECT_TRUE(why.startsWith(QStringLiteral("Remote Client cannot start"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QString::number(QCoreApplication::applicationPid()))) << why.toStdString();
    EXPECT_TRUE(why.contains(QDir::toNativeSeparators(second.lockPath()))) << why.toStdString();
    EXPECT_TRUE(QFileInfo::exists(second.lockPath()));  // a living holder's lock is left alone
}

// --- The program itself ---------------------------------------------------------------------

class TwoClients : public lbtest::ClientProgram {
protected:
    // A client that shows its window, takes a picture of it, closes itself, writes its
    // settings and ends with 0.
    void expectANormalRun()
    {
        const QString picture = QDir(dir.path()).filePath(QStringLiteral("window.png"));
        QProcess client;
        start(client, {QStringLiteral("LB_SCREENSHOT=") + picture, QStringLiteral("LB_SCREENSHOT_AFTER_MS=300")});
        ASSERT_TRUE(client.waitForFinished(waitMs));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(picture));
        EXPECT_TRUE(iniNow().contains("Width=446"));
        EXPECT_TRUE(QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("Tcp.log.txt"))));
    }
};

TEST_F(TwoClients, TheSecondEndsWithZeroWithoutTouchingTheSettingsAndTheNextAfterTheFirstRuns)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guardListening() || first.state() != QProcess::Running; }, waitMs));
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(waitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(iniNow(), iniBytes);
    EXPECT_FALSE(QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("Tcp.log.txt"))));
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first listens with its event loop, so that the second's request reaches it.
    const QByteArray firstErrors = first.readAllStandardError();
    EXPECT_FALSE(firstErrors.contains("QSocketNotifier")) << firstErrors.toStdString();

    // The first one ends without clean-up; its guard goes with it.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(waitMs));

    // The next client runs normally.
    expectANormalRun();
}

TEST_F(TwoClients, AGarbageLockFileLeftByACrashDoesNotKeepTheClientFromStarting)
{
    QFile lock(QDir(instanceFolder).filePath(QStringLiteral("LubelineRemoteClient.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray("\0\0\0\0", 4));
    lock.close();
    expectANormalRun();
}

}  // namespace
