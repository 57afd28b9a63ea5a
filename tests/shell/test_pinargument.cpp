// The PIN given with -p leaves the process's command line, which every user of the
// machine can read, as soon as main has copied it: the table says what the argument
// memory holds afterwards, and the started program's /proc/PID/cmdline is read from
// outside once it runs.
#include "client/core/pin/pinargument.h"
#include "client/core/texts.h"
#include "tests/shell/clientprogram.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The argument memory as the system lays it out: every parameter with its zero byte,
// one after the other, and argv pointing into it.
struct ArgumentMemory {
    std::string bytes;
    std::vector<char*> argv;

    explicit ArgumentMemory(const std::vector<std::string>& parameters)
    {
        for (const std::string& p : parameters)
            bytes += p + '\0';
        for (size_t at = 0, i = 0; i < parameters.size(); at += parameters[i].size() + 1, ++i)
            argv.push_back(bytes.data() + at);
    }
};

TEST(PinArgument, EveryValueAfterAPinSwitchIsOverwrittenAndNothingElse)
{
    const std::string pin4(4, '\0');
    const struct {
        const char* what;
        std::vector<std::string> given;
        std::string after;  // the whole argument memory afterwards
    } cases[] = {
        {"no switch", {"Lb_Clnt", "-f", "batch.xml"}, std::string("Lb_Clnt\0-f\0batch.xml\0", 21)},
        {"dash", {"Lb_Clnt", "-p", "1234"}, std::string("Lb_Clnt\0-p\0", 11) + pin4 + '\0'},
        {"slash, capital", {"Lb_Clnt", "/P", "1234", "-L", "DEU"},
         std::string("Lb_Clnt\0/P\0", 11) + pin4 + std::string("\0-L\0DEU\0", 8)},
        {"among others", {"Lb_Clnt", "-f", "b.xml", "-p", "98765", "-L", "NOR"},
         std::string("Lb_Clnt\0-f\0b.xml\0-p\0", 20) + std::string(5, '\0') + std::string("\0-L\0NOR\0", 8)},
        {"the last parameter", {"Lb_Clnt", "-p"}, std::string("Lb_Clnt\0-p\0", 11)},
        {"a value like a switch", {"Lb_Clnt", "-p", "-p", "4321"},
         std::string("Lb_Clnt\0-p\0", 11) + std::string(2, '\0') + '\0' + pin4 + '\0'},
        {"given twice", {"Lb_Clnt", "-p", "1111", "-p", "2222"},
         std::string("Lb_Clnt\0-p\0", 11) + pin4 + std::string("\0-p\0", 4) + pin4 + '\0'},
        {"not the switch", {"Lb_Clnt", "-pin", "1234", "p", "5678", "--p", "9"},
         std::string("Lb_Clnt\0-pin\0" "1234\0p\0" "5678\0--p\0" "9\0", 31)},
        {"the program's own name", {"-p", "1234"}, std::string("-p\0" "1234\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArgumentMemory memory(c.given);
        QStringList copied;  // as main copies them first
        for (char* p : memory.argv)
            copied << QString::fromLocal8Bit(p);
        lb::overwritePinArguments(int(memory.argv.size()), memory.argv.data());
        EXPECT_EQ(memory.bytes, c.after);
        // The copy taken before still holds what the client logs in with.
        QString pin;
        lb::GetSwitchValue(copied, QLatin1Char('p'), &pin);
        const auto given = std::find_if(c.given.begin(), c.given.end(), [](const std::string& p) {
            return p.size() == 2 && (p[0] == '-' || p[0] == '/') && (p[1] == 'p' || p[1] == 'P');
        });
        const bool hasValue = given != c.given.end() && given != c.given.begin() && given + 1 != c.given.end();
        EXPECT_EQ(pin.toStdString(), hasValue ? *(given + 1) : std::string());
    }
}

class PinOnTheCommandLine : public lbtest::ClientProgram {};

TEST_F(PinOnTheCommandLine, IsGoneFromTheRunningProgramsCommandLine)
{
    QProcess client;
    start(client, {}, {QStringLiteral("-p"), QStringLiteral("4711"), QStringLiteral("-L"), QStringLiteral("ENG")});
    // Listening for later instances comes after the application object: the arguments
    // have been overwritten by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guardListening() || client.state() != QProcess::Running; }, waitMs));
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAllStandardError().toStdString();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(client.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray seen = cmdline.readAll();
    client.kill();
    ASSERT_TRUE(client.waitForFinished(waitMs));

    EXPECT_FALSE(seen.contains("4711")) << seen.toHex().toStdString();
    const QList<QByteArray> parameters = seen.split('\0');
    // The PIN's four bytes are zero bytes now: five empty texts with its own zero byte.
    ASSERT_GE(parameters.size(), 9) << seen.toHex().toStdString();
    EXPECT_EQ(parameters[1], "-p");
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(parameters[i], "") << i;
    EXPECT_EQ(parameters[7], "-L");
    EXPECT_EQ(parameters[8], "ENG");
}

}  // namespace
