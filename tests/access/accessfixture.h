#pragma once

// The access pages inside a real main window, over a data module of the test's own (see
// ClientFixture): LbRemote.ini is written before the data module reads it, the page for
// the data module's lost connection is the main window's, errors land in scripted dialogs, and the
// millisecond clock stands still until the test moves it. The wall clock moves with it,
// from a fixed day on.
//
// Discovery broadcasts and connections are real sockets: a test that opens one starts
// with LB_REQUIRE_ISOLATION(), so that run by hand outside scripts/netisolate it is
// skipped instead of broadcasting on the machine's network.

#include "client/access/accesspages.h"
#include "client/core/clock.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/shell/baseform.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/printqstring.h"
#include "tests/dispensing/testmainwindow.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/isolation.h"
#include "tests/support/scripteddialogs.h"

#include <QFile>
#include <QPair>
#include <gtest/gtest.h>

#include <memory>

#define LB_REQUIRE_ISOLATION()                                                                  \
    if (!lbtest::insideIsolatedNetwork())                                                       \
    GTEST_SKIP() << "opens sockets: run it inside scripts/netisolate"

namespace lbtest {

// A message of the server as it arrives: code and data packet.
inline QByteArray usersMessage(const QList<QPair<int, QString>>& users)
{
    lb::DataSet set(QStringLiteral("Users"), lb::usersFields());
    set.open();
    for (const auto& [pin, name] : users)
        set.appendRecord({pin, name});
    return "7" + set.toPacket();
}

inline QByteArray outletMapMessage(const QList<int>& reels)
{
    lb::DataSet set(QStringLiteral("ReelData"), lb::reelDataFields());
    set.open();
    for (int reel : reels)
        set.appendRecord({reel, 1, reel, QStringLiteral("15W-40"), 100.0, 1.0});
    return "5" + set.toPacket();
}

class AccessFixture : public ClientFixture {
protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<lb::Tf_Main> window;
    QList<lb::PageKind> built;  // every page the main window asked for, in order
    quint32 now = 0;            // the program's millisecond clock
    static constexpr qint64 WallClockAtZero = 1'760'000'000'000;  // the wall clock when now is 0

    void SetUp() override
    {
        ClientFixture::SetUp();
        lb::setClockForTesting([this] { return now; });
        lb::setWallClockForTesting([this] { return WallClockAtZero + qint64(now); });
    }

    void TearDown() override
    {
        window.reset();
        ClientFixture::TearDown();
        lb::setWallClockForTesting({});
    }

    // LbRemote.ini as the data module will find it.
    void writeSettings(const QByteArray& text)
    {
        QFile file(dir.filePath(QStringLiteral("LbRemote.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The data module (server 127.0.0.1 and the port) and the main window, which shows
    // the connect page at once.
    lb::Tdm& start(const QString& port)
    {
        window.reset();  // one main window at a time
        lb::Tdm& data = create(port);
        if (!insideIsolatedNetwork() && data.AutoConnect) {
            // Never broadcast on the machine's network.
            ADD_FAILURE() << "automatic discovery outside scripts/netisolate: switched to manual";
            data.AutoConnect = false;
        }
        onPageRequest = [](int code) { lb::ShowPage(code); };
        window = showMainWindow(dialogs, dir.path(), [this](lb::PageKind kind) {
            built << kind;
            return lb::createAccessPage(kind);  // the other pages: a plain one
        });
        return data;
    }

    // Discovery ports P (P and P+1 free just now), all different, as texts.
    static QStringList freeDiscoveryPorts(int count)
    {
        QStringList ports;
        while (ports.size() < count) {
            const QString port = QString::number(LbSimProcess::freeDiscoveryPort());
            if (!ports.contains(port))
                ports << port;
        }
        return ports;
    }

    static QString freePort() { return freeDiscoveryPorts(1).first(); }

    template <class Page>
    Page* page() const
    {
        return window ? qobject_cast<Page*>(window->CurrentPage) : nullptr;
    }

    // Waits until the main window has built a page of the kind after the first `from`.
    bool waitForPage(lb::PageKind kind, qsizetype from = 0)
    {
        return wait([&] { return built.size() > from && built.mid(from).contains(kind); });
    }
};

}  // namespace lbtest
