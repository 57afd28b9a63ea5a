/*
 * Starts the built client as a separate program, with the offscreen platform, pointing it through
 * the environment at a temporary program folder and instance folder. SetUp creates both folders
 * and writes iniBytes as the program folder's LbRemote.ini. iniNow reads that file back so a test
 * can see what the client wrote. guardListening reads the instance folder to tell whether the
 * client's single-instance guard is up.
 */
#pragma once

// The built client started as a program of its own, in a temporary folder with its own
// LbRemote.ini (AutoConnect=0, a loopback address) and its own single-instance folder.
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lbtest {

class ClientProgram : public ::testing::Test {
protected:
    static constexpr int waitMs = lbtest::ConditionDeadlineMs;

    QTemporaryDir dir;
    QString programFolder, instanceFolder;
    // SetUp writes this once. A change made after SetUp is never written to the file.
    QByteArray iniBytes = "[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\nPort=9\r\n";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        programFolder = QDir(dir.path()).filePath(QStringLiteral("program"));
        instanceFolder = QDir(dir.path()).filePath(QStringLiteral("instance"));
        ASSERT_TRUE(QDir().mkpath(programFolder));
        ASSERT_TRUE(QDir().mkpath(instanceFolder));
        QFile ini(QDir(programFolder).filePath(QStringLiteral("LbRemote.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(iniBytes);
    }

    static QString program()
    {
        // A client beside the test program comes first. Otherwise it is taken from LB_BINARY_DIR,
        // which must then be set.
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Lb_Clnt"));
        if (QFileInfo::exists(beside))
            return beside;
        return QDir(qEnvironmentVariable("LB_BINARY_DIR")).filePath(QStringLiteral("bin/Lb_Clnt"));
    }

    void start(QProcess& p, const QStringList& extraEnvironment = {}, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LB_PROGRAM_FOLDER"), programFolder);
        env.insert(QStringLiteral("LB_INSTANCE_FOLDER"), instanceFolder);
        // Each "NAME=value" entry is split at its first "=", so "A=b=c" sets A to "b=c", and an
        // entry with no "=" gets an empty value. The entries are inserted after the defaults, so
        // they can replace them.
        for (const QString& pair : extraEnvironment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.setProgram(program());
        p.setArguments(arguments);
        p.start();
        // This waits only for the process to start. Whether the client is ready must be checked
        // separately, for example with guardListening.
        ASSERT_TRUE(p.waitForStarted(waitMs)) << program().toStdString();
    }

    QByteArray iniNow() const
    {
        QFile ini(QDir(programFolder).filePath(QStringLiteral("LbRemote.ini")));
        // Gives an empty array when the file cannot be opened, for example after the client has
        // removed it.
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    // The client has made its application object and answers later instances.
    bool guardListening() const
    {
        // Both entries must exist; the lock file alone is not taken as a listening guard.
        return QFileInfo::exists(QDir(instanceFolder).filePath(QStringLiteral("LubelineRemoteClient.lock"))) &&
               QFileInfo::exists(QDir(instanceFolder).filePath(QStringLiteral("LubelineRemoteClient")));
    }
};

}  // namespace lbtest
