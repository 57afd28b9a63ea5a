#pragma once

// A main window in a temporary program folder, with a data module, scripted dialogs, a
// recording page factory (plain pages, or the test's own) and a recording help opener,
// for the shell's widget tests.

#include "client/core/data.h"
#include "client/core/settings/inifile.h"
#include "client/shell/plainpage.h"
#include "client/shell/remotemain.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/deadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lbtest {

// The main window with every status line text recorded.
class RecordingMain : public lb::Tf_Main {
public:
    using lb::Tf_Main::Tf_Main;
    QStringList statusHistory;
    void setStatusText(const QString& text) override
    {
        statusHistory << text;
        lb::Tf_Main::setStatusText(text);
    }
};

class ShellFixture : public ::testing::Test {
protected:
    static constexpr int waitMs = lbtest::ConditionDeadlineMs;

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    QList<lb::PageKind> built;  // every page the factory built, in order
    QList<QUrl> opened;         // every file handed to the desktop
    // Runs inside the factory while a page is built (before it is returned).
    std::function<void(lb::PageKind)> duringBuild;
    // Builds the page instead of the plain page when set: a page class of the test's own.
    std::function<lb::Tf_BaseClientForm*(lb::PageKind)> buildPage;
    std::unique_ptr<lb::Tdm> data;
    std::unique_ptr<RecordingMain> window;
    QString versionText = QStringLiteral("1.1.1.1");  // empty: the program's own version
    lb::FileLocations files;  // no settings file: everything in dir, as a portable copy
    // The X11 atoms of a window manager's close request; empty: the display's.
    std::optional<lb::XcbCloseAtoms> closeAtoms;
    // The data module's error report; the program's is lb::reportError (the error box).
    std::function<void(const QString&)> reportError;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lb::AutoLogoutDelay = 0;
    }

    void TearDown() override
    {
        window.reset();
        data.reset();
        lb::AutoLogoutDelay = 0;
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The settings file of the folder; the data module never connects by itself.
    void writeSettings(const QByteArray& extra = {})
    {
        writeFile(QStringLiteral("LbRemote.ini"),
                  "[Client]\r\nAutoConnect=0\r\nAddress=127.0.0.1\r\n" + extra);
    }

    lb::IniFile settings() const { return lb::IniFile(path(QStringLiteral("LbRemote.ini"))); }

    // The data module of the folder (it reads the theme), once.
    lb::Tdm& createData()
    {
        if (!QFileInfo::exists(path(QStringLiteral("LbRemote.ini"))))
            writeSettings();
        if (!data) {
            lb::DataModuleEnvironment dataEnv;
            dataEnv.programFolder = dir.path();
            dataEnv.files = files;
            dataEnv.arguments = {QStringLiteral("Lb_Clnt")};
            dataEnv.computerName = QStringLiteral("WS-7");
            dataEnv.dialogs = &dialogs;
            dataEnv.connectionLost = lb::ShowConnectionLostPage;
            dataEnv.reportError = reportError;
            data = std::make_unique<lb::Tdm>(std::move(dataEnv));
        }
        return *data;
    }

    RecordingMain& create()
    {
        createData();
        lb::MainWindowEnvironment env;
        env.dialogs = &dialogs;
        env.programFolder = dir.path();
        env.files = files;
        env.versionText = versionText;
        env.closeAtoms = closeAtoms;
        env.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        env.pages = [this](lb::PageKind kind) -> lb::Tf_BaseClientForm* {
            built << kind;
            if (duringBuild)
                duringBuild(kind);
            if (buildPage)
                return buildPage(kind);
            return new lb::Tf_PlainPage(kind);
        };
        window = std::make_unique<RecordingMain>(std::move(env));
        return *window;
    }

    // Waits until the factory has built `count` pages in all.
    bool waitForPages(qsizetype count) { return QTest::qWaitFor([&] { return built.size() >= count; }, waitMs); }

    // Requests a page and waits for the switch to have built it.
    void switchTo(int code)
    {
        const qsizetype before = built.size();
        window->ShowPage(code);
        ASSERT_TRUE(waitForPages(before + 1)) << code;
        ASSERT_FALSE(window->DelayedFormShow->isActive());
    }

    // Requests an action that builds no page and waits for the switch to have run.
    void runAction(int code)
    {
        window->ShowPage(code);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->DelayedFormShow->isActive(); }, waitMs)) << code;
    }
};

}  // namespace lbtest
