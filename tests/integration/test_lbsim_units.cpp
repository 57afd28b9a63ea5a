// The simulator's protocol logic on its own: options, the messages it builds and how the
// client reads them back, spoilt packets, discovery rules, the site file.

#include "client/core/connection/protocol.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/error.h"
#include "tools/lbsim/messages.h"
#include "tools/lbsim/options.h"
#include "tools/lbsim/site.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace lbsim;

namespace {

// Builds an argument list with "lbsim" in the program-name slot ahead of the items, the same shape
// the schedule tests pass to parseOptions.
QStringList args(std::initializer_list<const char*> items)
{
    QStringList out{QStringLiteral("lbsim")};
    for (const char* item : items)
        out << QString::fromLatin1(item);
    return out;
}

}  // namespace

// With no options, the simulator binds to localhost on port 50138 and answers discovery on that
// same port. usePin stays at -1, apart from the 0 and 1 that --use-pin accepts. The end report is
// on.
TEST(LbsimOptions, DefaultsPlayTheClientsDefaultServer)
{
    Options o;
    QString error;
    ASSERT_EQ(parseOptions(args({}), &o, &error), ParseResult::Run) << error.toStdString();
    EXPECT_EQ(o.bind, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(o.port, 50138);
    EXPECT_EQ(o.discoveryPorts, QList<quint16>{50138});
    EXPECT_EQ(o.usePin, -1);
    EXPECT_TRUE(o.badKinds.isEmpty());
    EXPECT_FALSE(o.merge);
    EXPECT_FALSE(o.bare);
    EXPECT_EQ(o.split, 0);
    EXPECT_EQ(o.closeAfter, 0);
    EXPECT_TRUE(o.unanswered.isEmpty());
    EXPECT_TRUE(o.endReport);
    EXPECT_FALSE(o.endReportFirst);
    // The default reply template, filled in with port 50138, gives "RavEderiduServer:50138".
    EXPECT_EQ(discoveryReply(50138, o.discoveryReply), QByteArray("RavEderiduServer:50138"));
}

TEST(LbsimOptions, EveryOptionIsTaken)
{
    Options o;
    QString error;
    // "50138, 50140,50138" checks that blanks are allowed and that a repeated port is dropped with
    // order kept. "5:2, 7:1" becomes a map from character to count. In the reply template, "\\x00"
    // is a written escape that becomes a NUL byte, while "{port}" stays literal until a reply is
    // built.
    ASSERT_EQ(parseOptions(args({"--port", "0", "--bind", "127.0.0.2", "--site", "x.json", "--use-pin", "0",
                                 "--flow", "12.5", "--progress", "0", "--keypad-delay", "30", "--no-end-report",
                                 "--discovery-ports", "50138, 50140,50138", "--split", "7", "--split-pause", "3",
                                 "--merge", "--merge-window", "40", "--close-after", "2", "--bad-kind",
                                 "cut,value,sound", "--big-users", "3000", "--bare", "--unanswered", "5:2, 7:1",
                                 "--discovery-reply", "RavEderiduServer:\\x00{port}", "--burst", "500"}),
                           &o, &error),
              ParseResult::Run)
        << error.toStdString();
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.bind, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(o.sitePath, QStringLiteral("x.json"));
    EXPECT_EQ(o.usePin, 0);
    EXPECT_DOUBLE_EQ(o.flow, 12.5);
    EXPECT_EQ(o.progressMs, 0);
    EXPECT_EQ(o.keypadDelayMs, 30);
    EXPECT_FALSE(o.endReport);
    EXPECT_EQ(o.discoveryPorts, (QList<quint16>{50138, 50140}));
    EXPECT_EQ(o.split, 7);
    // Plain --split leaves splitPacketsOnly false, unlike --split-packets.
    EXPECT_FALSE(o.splitPacketsOnly);
    EXPECT_EQ(o.splitPauseMs, 3);
    EXPECT_TRUE(o.merge);
    EXPECT_EQ(o.mergeWindowMs, 40);
    EXPECT_EQ(o.closeAfter, 2);
    EXPECT_EQ(o.badKinds, (QList<BadKind>{BadKind::Cut, BadKind::Value, BadKind::Sound}));
    EXPECT_EQ(o.bigUsers, 3000);
    EXPECT_EQ(o.burst, 500);
    EXPECT_TRUE(o.bare);
    EXPECT_EQ(o.unanswered, (QMap<char, int>{{'5', 2}, {'7', 1}}));
    // The 24 bytes are the 17-character prefix, one NUL and the 6 characters of "{port}".
    EXPECT_EQ(o.discoveryReply, QByteArray("RavEderiduServer:\0{port}", 24));
    // With port 7, "{port}" becomes "7", so the reply is 17 + 1 + 1 = 19 bytes.
    EXPECT_EQ(discoveryReply(7, o.discoveryReply), QByteArray("RavEderiduServer:\0" "7", 19));
}

TEST(LbsimOptions, SwitchesWithTheirOwnMeaning)
{
    Options o;
    QString error;
    ASSERT_EQ(parseOptions(args({"--bad-packets", "--split-packets", "9", "--discovery-ports", "none",
                                 "--end-report-first"}),
                           &o, &error),
              ParseResult::Run);
    EXPECT_TRUE(o.endReport);
    EXPECT_TRUE(o.endReportFirst);
    // --bad-packets stands for the Field, Value and Xml kinds, but not Cut or Sound.
    EXPECT_EQ(o.badKinds, (QList<BadKind>{BadKind::Field, BadKind::Value, BadKind::Xml}));
    EXPECT_EQ(o.split, 9);
    EXPECT_TRUE(o.splitPacketsOnly);
    // "none" turns discovery off by leaving the port list empty.
    EXPECT_TRUE(o.discoveryPorts.isEmpty());
    // Both the long and short help switches return Help instead of Run.
    EXPECT_EQ(parseOptions(args({"--help"}), &o, &error), ParseResult::Help);
    EXPECT_EQ(parseOptions(args({"-h"}), &o, &error), ParseResult::Help);
}

TEST(LbsimOptions, WrongCommandLinesAreRefusedByName)
{
    struct Case {
        std::initializer_list<const char*> line;
        const char* named;
    };
    // Each case only needs the error to contain the named text. An unknown option is named without
    // its dashes, and a stray word is named as it stands. The cases cover values out of range,
    // pairs of options that cannot go together, bind addresses that are not loopback, unknown
    // spoil kinds, badly formed --unanswered entries and short or non-hex \x escapes.
    const Case cases[] = {
        {{"--port", "x"}, "--port"},
        {{"--port", "65536"}, "--port"},
        {{"--use-pin", "2"}, "--use-pin"},
        {{"--flow", "-1"}, "--flow"},
        {{"--flow", "fast"}, "--flow"},
        {{"--progress", "-5"}, "--progress"},
        {{"--split", "0"}, "--split"},
        {{"--split", "4", "--split-packets", "4"}, "--split-packets"},
        {{"--no-end-report", "--end-report-first"}, "--end-report-first"},
        {{"--close-after", "0"}, "--close-after"},
        {{"--big-users", "-1"}, "--big-users"},
        {{"--burst", "0"}, "--burst"},
        {{"--discovery-ports", "65535"}, "--discovery-ports"},
        {{"--discovery-ports", "0"}, "--discovery-ports"},
        {{"--discovery-ports", "501x"}, "--discovery-ports"},
        {{"--bind", "192.0.2.1"}, "--bind"},
        {{"--bind", "0.0.0.0"}, "--bind"},
        {{"--bind", "nowhere"}, "--bind"},
        {{"--bad-kind", "field,bogus"}, "--bad-kind"},
        {{"--unanswered", "4:1"}, "--unanswered"},
        {{"--unanswered", "5"}, "--unanswered"},
        {{"--unanswered", "5:x"}, "--unanswered"},
        {{"--unanswered", "55:1"}, "--unanswered"},
        {{"--discovery-reply", "Rav\\x4"}, "--discovery-reply"},
        {{"--discovery-reply", "Rav\\xzz"}, "--discovery-reply"},
        {{"--nonsense"}, "nonsense"},
        {{"stray"}, "stray"},
    };
    for (const Case& c : cases) {
        // A fresh Options for each case, so no value from an earlier case can affect this one.
        Options o;
        QString error;
        const QStringList line = args(c.line);
        EXPECT_EQ(parseOptions(line, &o, &error), ParseResult::Error) << line.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
}

TEST(LbsimOptions, HelpExplainsEveryOptionAndMessage)
{
    const QString help = helpText();
    const QStringList names = optionNames();
    EXPECT_TRUE(names.contains(QStringLiteral("help")));
    EXPECT_TRUE(names.contains(QStringLiteral("unanswered")));
    for (const QString& name : names) {
        // Each option is explained on a line of its own that starts with it.
        const QString shown = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        // The option must start a line indented by two blanks, optionally after "-h, ", so a
        // combined "-h, --help" line counts. \b requires a word boundary after the name.
        const QRegularExpression explained(QStringLiteral("\\n  (-h, )?") + QRegularExpression::escape(shown) + "\\b");
        EXPECT_TRUE(explained.match(help).hasMatch()) << shown.toStdString();
    }
    // Besides the options, the help must mention the discovery strings, the UsePIN setting, the
    // log words and each message code it lists.
    for (const char* item : {"RavEderiduClient", "RavEderiduServer:", "UsePIN", "listening tcp", "recv", "send",
                             "80", "81", "82", "83", "84", "85", "86", "87", "90", "91", "92"})
        EXPECT_TRUE(help.contains(QLatin1String(item))) << item;
}

TEST(LbsimMessages, FillReportsCarryCodeTwoCharactersAndText)
{
    // A fill report is "8", then the code character, then the reel as two characters, then the
    // text. Reel 3 becomes "03", 112 becomes "12" and 0 becomes "00".
    EXPECT_EQ(fillReport('0', 3, QStringLiteral("Reel 3 started")), QByteArray("8003Reel 3 started"));
    EXPECT_EQ(fillReport('2', 112, QStringLiteral("busy")), QByteArray("8212busy"));
    EXPECT_EQ(fillReport('4', 0, {}), QByteArray("8400"));
    // What the client reads out of them.
    const auto decoded = lb::protocol::decodeMessage(fillReport('1', 7, QStringLiteral("Reel 7 fill complete, 2.00 L")));
    EXPECT_EQ(decoded.kind, lb::protocol::MessageKind::FillReport);
    EXPECT_TRUE(decoded.isEndOfFill());
    EXPECT_EQ(decoded.text, QStringLiteral("Reel 7 fill complete, 2.00 L"));
}

TEST(LbsimMessages, ProgressNeverNamesAReelButReleaseDoes)
{
    // The colons in the given text are absent from the progress message, which starts with "90",
    // and the client finds no reel in it.
    const QByteArray progress = progressReport(QStringLiteral("Reel 3: 12:30 dispensing"));
    EXPECT_FALSE(progress.contains(':'));
    EXPECT_TRUE(progress.startsWith("90"));
    EXPECT_FALSE(lb::protocol::decodeMessage(progress).reportedReel.has_value());

    // A release carries reel 11, and the client decodes it as a transaction report that names that
    // reel.
    const auto released = lb::protocol::decodeMessage(reelReleased(QStringLiteral("Reel idle"), 11));
    EXPECT_EQ(released.kind, lb::protocol::MessageKind::TransactionReport);
    ASSERT_TRUE(released.reportedReel.has_value());
    EXPECT_EQ(*released.reportedReel, 11);
}

TEST(LbsimMessages, DispenseRecordItemsSurviveTheClientsCommaList)
{
    // The values include a comma, quotes, a tab and an empty value. Each one must come back
    // unchanged from the client's comma-list reader.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("REEL"), QStringLiteral("12")},
        {QStringLiteral("QTY"), QStringLiteral("12.50")},
        {QStringLiteral("GRADE"), QStringLiteral("80W-90 Gear Oil")},
        {QStringLiteral("P1"), QStringLiteral("a,b")},
        {QStringLiteral("P2"), QStringLiteral("say \"hi\"")},
        {QStringLiteral("P3"), QString()},
        {QStringLiteral("P4"), QStringLiteral("tab\there")},
    };
    const QByteArray record = dispenseRecord(values);
    // A dispense record is "92" followed by a comma list, so the list is read from offset 2.
    ASSERT_TRUE(record.startsWith("92"));
    const QStringList items = lb::protocol::splitCommaList(QString::fromLatin1(record.mid(2)));
    for (const auto& [name, value] : values)
        EXPECT_EQ(lb::protocol::commaListValue(items, name), value) << name.toStdString();
    const auto decoded = lb::protocol::decodeMessage(record);
    // decodeMessage fills reelValue and qtyValue from the REEL and QTY items.
    EXPECT_EQ(decoded.reelValue, QStringLiteral("12"));
    EXPECT_EQ(decoded.qtyValue, QStringLiteral("12.50"));

    // A plain item stays bare. An item containing a blank is quoted as a whole, and an inner quote
    // is doubled, so x"y becomes "G=x""y".
    EXPECT_EQ(commaItem(QStringLiteral("REEL"), QStringLiteral("3")), QStringLiteral("REEL=3"));
    EXPECT_EQ(commaItem(QStringLiteral("G"), QStringLiteral("a b")), QStringLiteral("\"G=a b\""));
    EXPECT_EQ(commaItem(QStringLiteral("G"), QStringLiteral("x\"y")), QStringLiteral("\"G=x\"\"y\""));
}

TEST(LbsimMessages, QuantitiesFlowAtTheRateUpToTheTarget)
{
    struct Case {
        double target, flow;
        qint64 elapsed;
        double qty;
    };
    // Flow is per second, capped at the target. At 2 per second, 1500 ms gives 3, and 60000 ms
    // would give 120, so it is cut to 10. A flow of 0 or a negative elapsed time gives 0. At 1000
    // per second, 1 ms gives 1.
    for (const Case& c : {Case{10, 2, 0, 0}, Case{10, 2, 1500, 3}, Case{10, 2, 60000, 10}, Case{10, 0, 5000, 0},
                          Case{10, 1000, 1, 1}, Case{10, 2, -5, 0}})
        EXPECT_DOUBLE_EQ(quantityAfter(c.target, c.flow, c.elapsed), c.qty) << c.elapsed;
    // 10 at 2 per second takes 5000 ms. 2.5 at 1000 per second is 2.5 ms, reported as 3. A flow of
    // 0 gives -1, because the fill never ends.
    EXPECT_EQ(fillDurationMs(10, 2), 5000);
    EXPECT_EQ(fillDurationMs(2.5, 1000), 3);
    EXPECT_EQ(fillDurationMs(10, 0), -1);
    // Quantities are written with two decimals, so 1/3 becomes "0.33".
    EXPECT_EQ(formatQty(2.5), QStringLiteral("2.50"));
    EXPECT_EQ(formatQty(1.0 / 3), QStringLiteral("0.33"));
}

TEST(LbsimMessages, LogTextIsOneLineAndCutWhenLong)
{
    // CR and LF are written as \r and \n, NUL and non-ASCII bytes as lowercase \xNN, and a
    // backslash is doubled, so a log entry stays on one line.
    EXPECT_EQ(logText("6PC\r\n"), QStringLiteral("6PC\\r\\n"));
    EXPECT_EQ(logText(QByteArray("a\0b\xe9\\", 5)), QStringLiteral("a\\x00b\\xe9\\\\"));
    // With a limit of 20, a 500-byte buffer shows its first 20 bytes, then "...", then the total
    // size.
    const QString cut = logText(QByteArray(500, 'x'), 20);
    EXPECT_TRUE(cut.startsWith(QString(20, QLatin1Char('x')) + QStringLiteral("...")));
    EXPECT_TRUE(cut.contains(QStringLiteral("500 bytes")));
    EXPECT_FALSE(cut.contains(QLatin1Char('\n')));
}

TEST(LbsimMessages, RequestLinesAreCutAtLineEnds)
{
    struct Case {
        QByteArray in;
        QList<QByteArray> lines;
        QByteArray left;
    };
    // takeLines removes each line that ends in LF and drops a CR directly before the LF. It leaves
    // an unfinished tail in the buffer and returns nothing when there is no LF. A lone CR inside a
    // line stays.
    const Case cases[] = {
        {"6PC\r\n", {"6PC"}, ""},
        {"6PC\r\n7PC\n5P", {"6PC", "7PC"}, "5P"},
        {"\r\n", {""}, ""},
        {"8<x/>", {}, "8<x/>"},
        {"a\rb\r\n", {"a\rb"}, ""},
    };
    for (const Case& c : cases) {
        QByteArray buffer = c.in;
        EXPECT_EQ(takeLines(&buffer), c.lines) << c.in.toStdString();
        EXPECT_EQ(buffer, c.left) << c.in.toStdString();
    }
}

TEST(LbsimDiscovery, RepliesGoOnlyToThisHost)
{
    struct Case {
        const char* sender;
        const char* target;  // nullptr: no reply
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.1.2.3", "127.1.2.3"},
        {"0.0.0.0", "127.0.0.1"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"::", "127.0.0.1"},
        {"192.168.1.20", nullptr},
        {"10.0.0.1", nullptr},
        {"255.255.255.255", nullptr},
        {"::ffff:10.0.0.1", nullptr},
        {"2001:db8::1", nullptr},
    };
    for (const Case& c : cases) {
        const auto target = replyTarget(QHostAddress(QString::fromLatin1(c.sender)));
        if (c.target) {
            ASSERT_TRUE(target.has_value()) << c.sender;
            EXPECT_EQ(*target, QHostAddress(QString::fromLatin1(c.target))) << c.sender;
        } else {
            EXPECT_FALSE(target.has_value()) << c.sender;
        }
    }
    // Without a template argument, discoveryReply uses the default "RavEderiduServer:<port>" form.
    EXPECT_EQ(discoveryReply(50138), QByteArray("RavEderiduServer:50138"));
    EXPECT_EQ(QByteArray(DiscoveryRequest), QByteArray("RavEderiduClient"));
}

TEST(LbsimSite, BuiltInSiteIsARealisticInstallation)
{
    Site site;
    site.loadJson(Site::builtInJson());
    EXPECT_TRUE(site.usePin());
    lb::DataSet& settings = site.systemSettings();
    ASSERT_EQ(settings.recordCount(), 1);
    settings.first();
    EXPECT_TRUE(settings.asBoolean(QStringLiteral("UseP1")));
    EXPECT_FALSE(settings.asText(QStringLiteral("Prompt1")).isEmpty());
    EXPECT_EQ(settings.asText(QStringLiteral("Units")), QStringLiteral("L"));
    // Only lower bounds are checked, so the built-in site can grow without breaking the test.
    EXPECT_GE(site.reelData().recordCount(), 12);
    EXPECT_GE(site.users().recordCount(), 3);

    QSet<QString> grades;
    lb::DataSet& reels = site.reelData();
    // DataSet is walked as a cursor (first, eof, next). The distinct Tank values count as grades.
    for (reels.first(); !reels.eof(); reels.next()) {
        grades.insert(reels.asText(QStringLiteral("Tank")));
        EXPECT_GT(reels.asFloat(QStringLiteral("MaxQty")), 0);
        EXPECT_GT(reels.asFloat(QStringLiteral("Scalefactor")), 0);
    }
    EXPECT_GE(grades.size(), 4);

    // reel() looks up a reel by its number and returns nullopt for a number the site lacks.
    const auto reel = site.reel(6);
    ASSERT_TRUE(reel.has_value());
    EXPECT_EQ(reel->tank, QStringLiteral("80W-90 Gear Oil"));
    EXPECT_DOUBLE_EQ(reel->maxQty, 25);
    EXPECT_DOUBLE_EQ(reel->scalefactor, 4);
    EXPECT_FALSE(site.reel(99).has_value());
    EXPECT_TRUE(site.knowsPin(1234));
    EXPECT_TRUE(site.knowsPin(42));
    EXPECT_FALSE(site.knowsPin(9999));
}

TEST(LbsimSite, SwitchesAndGeneratedUsers)
{
    Site site;
    site.loadJson(Site::builtInJson());
    const int users = site.users().recordCount();
    site.setUsePin(false);
    EXPECT_FALSE(site.usePin());
    site.setUsePin(true);
    EXPECT_TRUE(site.usePin());
    // Generated users are appended after the loaded ones with PIN 999 + n, so user 1 gets PIN 1000
    // and user 3200 gets PIN 4199.
    site.addGeneratedUsers(3200);
    EXPECT_EQ(site.users().recordCount(), users + 3200);
    EXPECT_TRUE(site.knowsPin(1000));
    ASSERT_TRUE(site.users().locate({QStringLiteral("PIN")}, {4199}));
    EXPECT_EQ(site.users().asText(QStringLiteral("Name")), QStringLiteral("User 3200"));
    // Over 3200 users make a packet above 100 KiB that still reloads in full into a fresh Users
    // set.
    const QByteArray packet = site.users().toPacket();
    EXPECT_GT(packet.size(), 100 * 1024);
    lb::DataSet back(QStringLiteral("Users"), lb::usersFields());
    back.loadFromPacket(packet);
    EXPECT_EQ(back.recordCount(), users + 3200);
}

TEST(LbsimSite, TheSummaryNamesAUserToLogInWith)
{
    Site site;
    site.loadJson(Site::builtInJson());
    // The summary gives the PIN state, the reel count and the user count, then a user to log in
    // as, with the PIN padded to four digits (42 becomes "0042").
    EXPECT_EQ(site.summary(), QStringLiteral("site: PINs on, 12 reels, 4 users; log in as Ann Fitter with PIN 1234"));
    // loadJson replaces the earlier content, so the 12 built-in reels are gone. Missing sections
    // count as zero.
    site.loadJson(R"({"SystemSettings": {"UsePIN": false}, "Users": [{"PIN": 42, "Name": "Chris"}]})");
    EXPECT_EQ(site.summary(), QStringLiteral("site: PINs off, 0 reels, 1 users; log in as Chris with PIN 0042"));
    site.loadJson("{}");
    // With no users, the login clause is left out.
    EXPECT_EQ(site.summary(), QStringLiteral("site: PINs off, 0 reels, 0 users"));
}

TEST(LbsimSite, WrongSiteFilesAreRefusedWithAReason)
{
    struct Case {
        const char* json;
        const char* reason;
    };
    // Each case must throw lb::Error whose text contains the reason. The cases cover bad JSON, a
    // non-object top level, an unknown section, a misspelled field, a PIN given as a string or
    // fraction, a number where a boolean is wanted, and a non-object record, which is named by its
    // 1-based position.
    const Case cases[] = {
        {"not json", "not JSON"},
        {"[1,2]", "one JSON object"},
        {R"({"Tanks": []})", "Tanks"},
        {R"({"Users": [{"PIN": 1, "Nmae": "x"}]})", "Nmae"},
        {R"({"Users": [{"PIN": "1234", "Name": "x"}]})", "PIN"},
        {R"({"Users": [{"PIN": 12.5, "Name": "x"}]})", "PIN"},
        {R"({"Users": [3]})", "Users record 1"},
        {R"({"ReelData": [{"Reel": 1, "MaxQty": "lots"}]})", "MaxQty"},
        {R"({"SystemSettings": {"UsePIN": 1}})", "UsePIN"},
        {R"({"SystemSettings": 5})", "SystemSettings"},
    };
    for (const Case& c : cases) {
        Site site;
        try {
            site.loadJson(QByteArray(c.json));
            // Reached only when loadJson does not throw.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const lb::Error& e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.reason))) << e.text().toStdString();
        }
    }
}

TEST(LbsimPackets, EverySpoiltPacketFailsToLoadButSoundOnesLoad)
{
    Site site;
    site.loadJson(Site::builtInJson());
    struct Set {
        lb::DataSet* set;
        QList<lb::FieldDef> fields;
        const char* numeric;
    };
    // Each set names a numeric field, which spoilPacket receives along with the packet.
    const Set sets[] = {
        {&site.users(), lb::usersFields(), "PIN"},
        {&site.systemSettings(), lb::systemSettingsFields(), "UsePIN"},
        {&site.reelData(), lb::reelDataFields(), "Reel"},
    };
    for (const Set& s : sets) {
        // The sound packet first round-trips into a fresh set with the same fields, to show that
        // any later failure is caused by the spoiling.
        const QByteArray packet = s.set->toPacket();
        lb::DataSet sound(s.set->name(), s.fields);
        sound.loadFromPacket(packet);
        EXPECT_EQ(sound.recordCount(), s.set->recordCount());
        for (BadKind kind : {BadKind::Field, BadKind::Value, BadKind::Xml, BadKind::Cut}) {
            const QByteArray spoilt = spoilPacket(packet, kind, QString::fromLatin1(s.numeric));
            EXPECT_NE(spoilt, packet);
            // Only Cut removes the closing tag. The other kinds change the packet but keep it
            // ending in "</DATAPACKET>".
            EXPECT_EQ(spoilt.endsWith("</DATAPACKET>"), kind != BadKind::Cut) << badKindName(kind).toStdString();
            lb::DataSet target(s.set->name(), s.fields);
            EXPECT_THROW(target.loadFromPacket(spoilt), lb::Error)
                << s.set->name().toStdString() << " " << badKindName(kind).toStdString();
            // A failed load leaves the target set open and empty, not closed or half-filled.
            EXPECT_TRUE(target.isOpen());
            EXPECT_EQ(target.recordCount(), 0);
        }
        // Sound leaves the packet byte for byte unchanged.
        EXPECT_EQ(spoilPacket(packet, BadKind::Sound, QString::fromLatin1(s.numeric)), packet);
    }
}
