// The simulator playing a schedule, seen from a client's own sockets over loopback
// (inside scripts/netisolate): another workstation's fills, the server going away and
// coming back, connections cut mid-fill and mid-packet. What the simulator's truth log
// says is held against what the test's sockets really received.

#include "client/core/connection/protocol.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "tests/support/deadline.h"
#include "tests/support/lbsimprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, lbtest::ConditionDeadlineMs);
}

// A client as bare as it gets: its own TCP socket, every byte it received kept, the
// messages cut at CR LF.
class RawClient {
public:
    // `number` is the connection number the simulator should give it: the test connects
    // one client at a time, so it knows.
    explicit RawClient(int number) : number(number)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { bytes += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    }

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitFor([&] {
            return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
        }) && socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray& line)
    {
        socket.write(line + "\r\n");
        socket.flush();
    }

    QList<QByteArray> messages() const
    {
        QList<QByteArray> out = bytes.split('\n');
        out.removeLast();  // what follows the last line end is no message yet
        for (QByteArray& m : out)
            m.chop(m.endsWith('\r') ? 1 : 0);
        return out;
    }

    // The dispense records received, as the client's own comma-list reader sees them.
    QList<QStringList> records() const
    {
        QList<QStringList> out;
        for (const QByteArray& m : messages()) {
            const lb::protocol::DecodedMessage decoded = lb::protocol::decodeMessage(m);
            if (decoded.isDispenseRecord())
                out.append(lb::protocol::splitCommaList(decoded.text));
        }
        return out;
    }

    const int number;
    QTcpSocket socket;
    QByteArray bytes;
    bool closed = false;
};

// A fill request for a reel of the built-in site, as the client writes one.
QByteArray fillLine(int reel, const QString& grade, double qty, const QString& job)
{
    lb::DataSet fill(QStringLiteral("FillData"), lb::fillDataFields());
    fill.open();
    fill.appendRecord({1234, grade, reel, job, QString(), QString(), QString(), qty, false});
    return lb::protocol::lineBytes(lb::protocol::fillRequest(fill.toPacket())).chopped(2);
}

QByteArray cancelLine(int reel)
{
    lb::DataSet fill(QStringLiteral("FillData"), lb::fillDataFields());
    fill.open();
    fill.appendRecord({1234, 0, reel, 0, 0, 0, 0, 0.0, false});
    return lb::protocol::lineBytes(lb::protocol::cancelRequest(fill.toPacket())).chopped(2);
}

// One line of the truth log: its kind and its items, values decoded.
struct Fact {
    QString kind;
    QMap<QString, QString> items;
    QString operator[](const char* name) const { return items.value(QLatin1String(name)); }
};

class ScheduleRun : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString truthPath() const { return dir.filePath(QStringLiteral("truth.log")); }

    // A simulator playing `schedule`, with its truth log in the test's folder.
    std::unique_ptr<lbtest::LbSimProcess> startSim(const QByteArray& schedule, QStringList options = {})
    {
        const QString path = dir.filePath(QStringLiteral("schedule.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(schedule);
        file.close();
        auto sim = std::make_unique<lbtest::LbSimProcess>(options + QStringList{"--schedule", path, "--truth", truthPath()});
        EXPECT_TRUE(sim->start()) << sim->errorOutput().toStdString();
        return sim;
    }

    QList<Fact> truth() const
    {
        QFile file(truthPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<Fact> facts;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> words = line.split(' ');
            Fact fact{QString::fromUtf8(words[0]), {}};
            for (qsizetype i = 1; i < words.size(); ++i) {
                const qsizetype eq = words[i].indexOf('=');
                fact.items.insert(QString::fromUtf8(words[i].left(eq)),
                                  QString::fromUtf8(QByteArray::fromPercentEncoding(words[i].mid(eq + 1))));
            }
            facts.append(fact);
        }
        return facts;
    }

    QList<Fact> facts(const QString& kind) const
    {
        QList<Fact> out;
        for (const Fact& f : truth())
            if (f.kind == kind)
                out.append(f);
        return out;
    }

    // Every dispense record a client received is in the truth log once, with that
    // client's connection, its reel, quantity and job.
    void expectRecordsInTruth(const RawClient& client)
    {
        // The simulator writes a record's fact once its send is done: the client may hold
        // the record a moment before the fact is there.
        const auto withTxn = [this](const QString& txn) {
            QList<Fact> same;
            for (const Fact& f : facts(QStringLiteral("record")))
                if (f["txn"] == txn)
                    same.append(f);
            return same;
        };
        for (const QStringList& record : client.records()) {
            const QString txn = lb::protocol::commaListValue(record, QStringLiteral("TXN"));
            SCOPED_TRACE(record.join(',').toStdString());
            EXPECT_TRUE(waitFor([&] { return !withTxn(txn).isEmpty(); }));
            const QList<Fact> same = withTxn(txn);
            ASSERT_EQ(same.size(), 1);
            EXPECT_TRUE(same[0]["conn"].split(',').contains(QString::number(client.number))) << same[0]["conn"].toStdString();
            EXPECT_EQ(same[0]["reel"], lb::protocol::commaListValue(record, QStringLiteral("REEL")));
            EXPECT_EQ(same[0]["qty"], lb::protocol::commaListValue(record, QStringLiteral("QTY")));
            EXPECT_EQ(same[0]["job"], lb::protocol::commaListValue(record, QStringLiteral("P1")));
            EXPECT_EQ(same[0]["grade"], lb::protocol::commaListValue(record, QStringLiteral("GRADE")));
        }
    }

    // The first truth fact of `kind` whose items include `with` (waited for) holds the
    // `expected` items as well.
    void expectFact(const QString& kind, const QMap<QString, QString>& with, const QMap<QString, QString>& expected)
    {
        const std::optional<Fact> fact = waitForFact(kind, with);
        ASSERT_TRUE(fact) << kind.toStdString() << " not in the truth log";
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(fact->items.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    }

    // Waits for the first truth fact of `kind` whose items include `with`.
    std::optional<Fact> waitForFact(const QString& kind, const QMap<QString, QString>& with = {})
    {
        std::optional<Fact> found;
        waitFor([&] {
            for (const Fact& f : facts(kind)) {
                bool all = true;
                for (auto it = with.begin(); it != with.end(); ++it)
                    all = all && f.items.value(it.key()) == it.value();
                if (all) {
                    found = f;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

// A connection attempt while the simulator is away: refused at once, as by a host where
// nothing listens.
bool refused(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    waitFor([&] { return socket.state() != QAbstractSocket::HostLookupState && socket.state() != QAbstractSocket::ConnectingState; });
    return socket.state() == QAbstractSocket::UnconnectedState && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

TEST_F(ScheduleRun, AnotherWorkstationsFillReachesNoClientButOneThatCancelsIt)
{
    auto sim = startSim("# two fills of a workstation that is not connected\n"
                        "00:00:00.1 other-fill reel=3 qty=0.5 job=Night%20shift\n"
                        "00:00:00.1 other-fill reel=4 qty=9999 job=Long\n"
                        "00:00:00.2 other-fill reel=4 qty=1 job=Busy\n",
                        {"--flow", "1", "--progress", "20"});
    RawClient client(1);
    ASSERT_TRUE(client.connectTo(sim->port()));
    // The short fill ends by itself, the long one flows on.
    ASSERT_GE(sim->waitForLine("end reel 3"), 0) << sim->lines().join('\n').toStdString();
    ASSERT_GE(sim->waitForLine("schedule done"), 0);
    ASSERT_TRUE(waitForFact(QStringLiteral("accept"), {{"conn", "1"}}));

    // The client cancels the long one and is told of its end; nothing else ever reached
    // it, as everything sent before comes first on the connection.
    client.send(cancelLine(4));
    ASSERT_TRUE(waitFor([&] { return client.messages().size() == 2; })) << client.bytes.toStdString();
    const QList<QByteArray> got = client.messages();
    EXPECT_TRUE(lb::protocol::decodeMessage(got[0]).isDispenseRecord()) << got[0].toStdString();
    EXPECT_TRUE(lb::protocol::decodeMessage(got[1]).isEndOfFill()) << got[1].toStdString();
    ASSERT_EQ(client.records().size(), 1);
    const QStringList record = client.records()[0];
    EXPECT_EQ(lb::protocol::commaListValue(record, QStringLiteral("REEL")), "4");
    EXPECT_EQ(lb::protocol::commaListValue(record, QStringLiteral("P1")), "Long");
    EXPECT_EQ(lb::protocol::commaListValue(record, QStringLiteral("STATUS")), "CANCELLED");

    expectFact(QStringLiteral("record"), {{"reel", "3"}},
               {{"to", "nobody"}, {"conn", "none"}, {"owner", "other"}, {"job", "Night shift"}, {"qty", "0.50"}, {"cancelled", "0"}});

    expectFact(QStringLiteral("record"), {{"reel", "4"}},
               {{"to", "canceller"}, {"conn", "1"}, {"owner", "other"}, {"cancelled", "1"}});
    EXPECT_EQ(facts(QStringLiteral("start")).size(), 2);
    // The third fill found its reel busy.
    EXPECT_GE(sim->waitForLine(QRegularExpression("^schedule 4: .* skipped, reel 4 is busy$")), 0);
    expectFact(QStringLiteral("skip"), {{"reel", "4"}}, {{"job", "Busy"}, {"why", "busy"}});
    expectRecordsInTruth(client);
}

TEST_F(ScheduleRun, TheServerGoesDownRefusesConnectionsAndListensAgainOnItsPort)
{
    const quint16 discoveryPort = lbtest::LbSimProcess::freeDiscoveryPort();
    ASSERT_NE(discoveryPort, 0);
    // Time enough before the down to connect and start a fill, and during it to be refused.
    auto sim = startSim("00:00:01.5 down for=00:00:02\n"
                        "00:00:02 other-fill reel=6 qty=1 job=while%20down\n",
                        {"--flow", "0", "--progress", "0", "--discovery-ports", QString::number(discoveryPort)});
    const quint16 port = sim->port();
    RawClient before(1);
    ASSERT_TRUE(before.connectTo(port));
    before.send(fillLine(5, QStringLiteral("ATF Dexron III"), 20, QStringLiteral("Job 5")));
    ASSERT_TRUE(waitFor([&] { return !before.messages().isEmpty(); }));
    ASSERT_TRUE(lb::protocol::decodeMessage(before.messages()[0]).isStarted()) << before.bytes.toStdString();
    ASSERT_TRUE(sim->lines().filter("schedule").isEmpty()) << "the machine was too slow to start a fill in 1.5 s";

    // Down: the connection closes and the running fill ends, told to nobody.
    ASSERT_TRUE(waitFor([&] { return before.closed; }));
    ASSERT_GE(sim->waitForLine("schedule 1: "), 0);
    EXPECT_TRUE(before.records().isEmpty()) << before.bytes.toStdString();
    EXPECT_EQ(before.messages().size(), 1);
    expectFact(QStringLiteral("record"), {{"reel", "5"}},
               {{"to", "nobody"}, {"owner", "1"}, {"end", "down"}, {"job", "Job 5"}});

    // While down, connections are refused and discovery gets no answer.
    EXPECT_TRUE(refused(port));
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, discoveryPort));
    QUdpSocket caller;
    ASSERT_EQ(caller.writeDatagram("RavEderiduClient", QHostAddress::LocalHost, quint16(discoveryPort + 1)), 16);
    ASSERT_GE(sim->waitForLine("ignore udp"), 0);
    EXPECT_FALSE(listener.hasPendingDatagrams());
    const int upLine = sim->waitForLine(QRegularExpression("^schedule 1: .*up, listening again on tcp 127.0.0.1:(\\d+)$"));
    ASSERT_GE(upLine, 0) << sim->lines().join('\n').toStdString();
    EXPECT_TRUE(sim->lines().at(upLine).endsWith(":" + QString::number(port)));
    ASSERT_TRUE(waitForFact(QStringLiteral("up")));

    // Back on the same port: a new connection is accepted and served, discovery answered.
    RawClient after(2);
    ASSERT_TRUE(after.connectTo(port));
    after.send("6WS-7");
    ASSERT_TRUE(waitFor([&] { return !after.messages().isEmpty(); }));
    EXPECT_TRUE(after.messages()[0].startsWith('6') && after.messages()[0].endsWith("</DATAPACKET>"))
        << after.messages()[0].toStdString();
    ASSERT_EQ(caller.writeDatagram("RavEderiduClient", QHostAddress::LocalHost, quint16(discoveryPort + 1)), 16);
    ASSERT_TRUE(waitFor([&] { return listener.hasPendingDatagrams(); }));
    EXPECT_EQ(listener.receiveDatagram().data(), "RavEderiduServer:" + QByteArray::number(port));
    ASSERT_GE(sim->waitForLine("schedule done"), 0);

    // In the truth log: the first connection accepted and closed, the down, the return,
    // the second connection; in that order.
    QStringList order;
    for (const Fact& f : truth())
        order << f.kind + (f["conn"].isEmpty() ? QString() : " " + f["conn"]);
    EXPECT_EQ(order, (QStringList{"accept 1", "start 1", "down", "record none", "close 1", "skip", "up", "accept 2"}));
    expectFact(QStringLiteral("skip"), {{"reel", "6"}}, {{"job", "while down"}, {"why", "down"}});
}

TEST_F(ScheduleRun, ACutMidPacketDeliversHalfThePacketAndClosesThenConnectionsAreRefusedForAWhile)
{
    auto sim = startSim("00:00:00 cut mid=packet for=00:00:01\n");
    ASSERT_GE(sim->waitForLine("schedule 1: 00:00:00 cut mid=packet for=00:00:01: waiting for the next data packet"), 0);
    RawClient cut(1);
    ASSERT_TRUE(cut.connectTo(sim->port()));
    cut.send("6WS-7");
    ASSERT_TRUE(waitFor([&] { return cut.closed; }));
    ASSERT_GE(sim->waitForLine("schedule 1: "), 0);
    EXPECT_TRUE(refused(sim->port()));
    ASSERT_GE(sim->waitForLine(QRegularExpression("^schedule 1: .*up, listening again")), 0);

    // The whole packet, asked for again: what the cut delivered is its first half.
    RawClient whole(2);
    ASSERT_TRUE(whole.connectTo(sim->port()));
    whole.send("6WS-7");
    ASSERT_TRUE(waitFor([&] { return whole.messages().size() == 1; }));
    EXPECT_TRUE(whole.bytes.endsWith("</DATAPACKET>\r\n"));
    EXPECT_EQ(cut.bytes, whole.bytes.left(whole.bytes.size() / 2));
    EXPECT_FALSE(whole.closed);
    ASSERT_GE(sim->waitForLine("schedule done"), 0);

    const QList<Fact> cuts = facts(QStringLiteral("cut"));
    ASSERT_EQ(cuts.size(), 1);
    EXPECT_EQ(cuts[0]["conn"], "1");
    EXPECT_EQ(cuts[0]["mid"], "packet");
    EXPECT_TRUE(waitForFact(QStringLiteral("close"), {{"conn", "1"}}));
}

TEST_F(ScheduleRun, ACutMidFillClosesEveryConnectionAndTheFillFlowsOnToWhoeverCancelsIt)
{
    auto sim = startSim("00:00:01.5 cut mid=fill\n", {"--flow", "0", "--progress", "0"});
    RawClient owner(1);
    ASSERT_TRUE(owner.connectTo(sim->port()));
    RawClient idle(2);
    ASSERT_TRUE(idle.connectTo(sim->port()));
    owner.send(fillLine(2, QStringLiteral("15W-40 Engine Oil"), 30, QStringLiteral("Order 7")));
    ASSERT_TRUE(waitFor([&] { return !owner.messages().isEmpty(); }));
    ASSERT_TRUE(lb::protocol::decodeMessage(owner.messages()[0]).isStarted()) << owner.bytes.toStdString();
    ASSERT_TRUE(sim->lines().filter("schedule").isEmpty()) << "the machine was too slow to start a fill in 1.5 s";

    ASSERT_TRUE(waitFor([&] { return owner.closed && idle.closed; }));
    const int line = sim->waitForLine("schedule 1: ");
    ASSERT_GE(line, 0);
    EXPECT_TRUE(sim->lines().at(line).endsWith("cut conn 1 (fill flowing on reel 2), conn 2 (no fill flowing)"))
        << sim->lines().at(line).toStdString();
    ASSERT_GE(sim->waitForLine("schedule done"), 0);

    // The fill flows on; a client connecting later cancels it and gets its record.
    RawClient later(3);
    ASSERT_TRUE(later.connectTo(sim->port()));
    later.send(cancelLine(2));
    ASSERT_TRUE(waitFor([&] { return later.records().size() == 1; })) << later.bytes.toStdString();
    EXPECT_TRUE(owner.records().isEmpty());
    EXPECT_TRUE(idle.messages().isEmpty());

    expectFact(QStringLiteral("record"), {{"reel", "2"}},
               {{"to", "canceller"}, {"conn", "3"}, {"owner", "1"}, {"job", "Order 7"}});
    const QList<Fact> cuts = facts(QStringLiteral("cut"));
    ASSERT_EQ(cuts.size(), 2);
    EXPECT_EQ(cuts[0]["flowing"], "2");
    EXPECT_EQ(cuts[1]["flowing"], "none");
    expectRecordsInTruth(later);
}

TEST_F(ScheduleRun, RecordsOfTheClientsOwnFillsAreInTheTruthLogOnceEach)
{
    // A burst of other fills beside the client's own, several ending at once.
    auto sim = startSim("00:00:00 other-fill reel=7 qty=0.2\n"
                        "00:00:00 other-fill reel=8 qty=0.3 job=x%3Dy\n",
                        {"--flow", "100", "--progress", "0"});
    RawClient client(1);
    ASSERT_TRUE(client.connectTo(sim->port()));
    const struct {
        int reel;
        const char* grade;
        double qty;
        const char* job;
    } fills[] = {{1, "15W-40 Engine Oil", 1.5, "A 1"}, {5, "ATF Dexron III", 0.75, "B=2"}, {9, "Coolant 50/50", 2, ""},
                 {11, "Waste Oil", 0.01, "100%"}};
    for (const auto& f : fills)
        client.send(fillLine(f.reel, QString::fromLatin1(f.grade), f.qty, QString::fromLatin1(f.job)));
    ASSERT_TRUE(waitFor([&] { return client.records().size() == 4; })) << client.bytes.toStdString();
    expectRecordsInTruth(client);
    for (const QStringList& record : client.records()) {
        const QString reel = lb::protocol::commaListValue(record, QStringLiteral("REEL"));
        expectFact(QStringLiteral("record"), {{"reel", reel}},
                   {{"to", "owner"}, {"owner", "1"}});
    }
    ASSERT_GE(sim->waitForLine("schedule done"), 0);
    EXPECT_TRUE(waitForFact(QStringLiteral("record"), {{"reel", "8"}, {"job", "x=y"}, {"to", "nobody"}}));
}

// libfaketime, which moves the wall clock of the programs it is loaded into: Debian puts it
// under the machine's own multiarch folder (x86_64-linux-gnu, aarch64-linux-gnu, ...).
QString fakeTimeLibrary()
{
    const QString name = QStringLiteral("faketime/libfaketime.so.1");
    const QDir lib(QStringLiteral("/usr/lib"));
    QStringList candidates;
    for (const QString& folder : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        candidates.append(lib.filePath(folder + QLatin1Char('/') + name));
    candidates.append(lib.filePath(name));
    for (const QString& path : candidates)
        if (QFileInfo::exists(path))
            return path;
    return {};
}

TEST_F(ScheduleRun, EveryEventAClockJumpPassesHappensAtOnceInOrder)
{
    const QString library = fakeTimeLibrary();
    if (library.isEmpty())
        GTEST_SKIP() << "SKIPPED: no libfaketime (scripts/setup.sh installs the package faketime)";
    // The simulator's wall clock is the real one plus the offset in this file, read again
    // at every look; its timers keep the real pace.
    const QString offset = dir.filePath(QStringLiteral("offset"));
    const auto setOffset = [&](const QByteArray& value) {
        QFile file(offset);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value + "\n");
    };
    setOffset("+0");
    const QString path = dir.filePath(QStringLiteral("week.txt"));
    QFile schedule(path);
    ASSERT_TRUE(schedule.open(QIODevice::WriteOnly));
    schedule.write("00:00:00 other-fill reel=1 qty=0.1\n"
                   "1d12:00:00 other-fill reel=3 qty=0.1 job=noon\n"  // after the server is back
                   "1d00:00:00 other-fill reel=2 qty=500 job=day%202\n"
                   "1d08:00:00 down for=00:00:00.1\n"
                   "3d00:00:00 other-fill reel=4 qty=0.1 job=later\n");
    schedule.close();

    lbtest::LbSimProcess sim({"--schedule", path, "--truth", truthPath(), "--flow", "10", "--progress", "0"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", library);
    env.insert("FAKETIME_TIMESTAMP_FILE", offset);
    env.insert("FAKETIME_NO_CACHE", "1");
    env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    // A sanitized simulator would refuse a library loaded before its runtime.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    sim.process().setProcessEnvironment(env);
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    ASSERT_GE(sim.waitForLine("schedule 1: "), 0) << sim.errorOutput().toStdString();
    ASSERT_GE(sim.waitForLine("end reel 1 "), 0);

    // Two days on: everything of the first and second day happens at once, in the
    // schedule's order; the fourth day's event waits.
    setOffset("+2d");
    ASSERT_GE(sim.waitForLine("schedule 2: "), 0) << sim.lines().join('\n').toStdString();
    const auto scheduleLines = [&] {
        QStringList out;
        for (const QString& line : sim.lines())
            if (line.startsWith("schedule "))
                out << line.section(':', 0, 0) + (line.contains(": up, ") ? " up" : "");
        return out;
    };
    EXPECT_EQ(scheduleLines(), (QStringList{"schedule 1", "schedule 3", "schedule 4", "schedule 4 up", "schedule 2"}));
    EXPECT_TRUE(sim.lines().filter("skipped").isEmpty()) << sim.lines().join('\n').toStdString();
    ASSERT_GE(sim.waitForLine("end reel 3 "), 0);

    QStringList order;
    for (const Fact& f : truth())
        order << f.kind + (f["reel"].isEmpty() ? QString() : " " + f["reel"]);
    EXPECT_EQ(order, (QStringList{"start 1", "record 1", "start 2", "down", "record 2", "up", "start 3", "record 3"}));
    const QList<Fact> all = truth();
    const QDateTime first = QDateTime::fromString(all.first()["utc"], Qt::ISODateWithMs);
    const QDateTime jumped = QDateTime::fromString(all.last()["utc"], Qt::ISODateWithMs);
    ASSERT_TRUE(first.isValid() && jumped.isValid());
    EXPECT_GE(first.secsTo(jumped), 2 * 86400 - 60);

    // Another day on, the last event and the end of the schedule.
    setOffset("+3d");
    ASSERT_GE(sim.waitForLine("schedule done"), 0) << sim.lines().join('\n').toStdString();
    EXPECT_EQ(scheduleLines().mid(5), (QStringList{"schedule 5", "schedule done"}));
}

TEST_F(ScheduleRun, AWrongScheduleStopsTheSimulatorBeforeItListens)
{
    const QString path = dir.filePath(QStringLiteral("bad.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("00:00:01 down for=00:00:01\n00:00:02 other-fill reel=13 qty=1\n");
    file.close();
    for (const auto& [arguments, message] :
         std::initializer_list<std::pair<QStringList, QString>>{
             {{"--schedule", path}, path + ":2: reel 13 is not in the site's outlet map"},
             {{"--schedule", dir.filePath("none.txt")}, "cannot read the schedule " + dir.filePath("none.txt")},
             {{"--truth", dir.filePath("no/dir/truth.log")}, "cannot open the truth log " + dir.filePath("no/dir/truth.log")}}) {
        QProcess sim;
        sim.start(lbtest::LbSimProcess::program(), arguments + QStringList{"--port", "0", "--discovery-ports", "none"});
        ASSERT_TRUE(sim.waitForFinished(lbtest::ConditionDeadlineMs));
        EXPECT_EQ(sim.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_TRUE(error.startsWith("lbsim: " + message)) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1);
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
