// The data module's PIN gate: its settings from LbRemote.ini, kept within their ranges,
// and its state file in the log folder, read at creation.
#include "tests/core/datamodulefixture.h"

namespace {

using lb::Tdm;
using lbtest::DataModule;

TEST_F(DataModule, TheGatesSettingsComeFromTheClientSectionWithinTheirRanges)
{
    const struct {
        QByteArray ini;
        int attempts;
        qint64 maxMs;
    } cases[] = {
        {"[Client]\r\nAutoConnect=0\r\n", 3, 300000},
        {"[Client]\r\nPinAttemptsBeforeWait=6\r\nPinMaxWait=1800\r\n", 6, 1800000},
        {"[Client]\r\nPinAttemptsBeforeWait=0\r\nPinMaxWait=0\r\n", 1, 60000},
        {"[Client]\r\nPinAttemptsBeforeWait=50\r\nPinMaxWait=86400\r\n", 10, 3600000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        writeFile(QStringLiteral("LbRemote.ini"), c.ini);
        Tdm& data = create();
        EXPECT_EQ(data.Pins.gate().settings().attemptsBeforeWait, c.attempts);
        EXPECT_EQ(data.Pins.gate().settings().maxWaitMs, c.maxMs);
        EXPECT_EQ(data.Pins.path(), QDir(data.logFolder()).filePath(QStringLiteral("PinGate.txt")));
        tdm.reset();
    }
}

TEST_F(DataModule, TheGatesStateIsReadAtCreationAndADamagedOneIsNoFailures)
{
    lb::PinGateState kept;
    kept.inRow = 2;
    kept.firstInRowAt = 1000;
    kept.failures = {1000, 2000};
    writeFile(QStringLiteral("PinGate.txt"), lb::pinGateText(kept));
    EXPECT_EQ(create().Pins.gate().state(), kept);
    tdm.reset();

    writeFile(QStringLiteral("PinGate.txt"), "Lubeline PIN gate 1\nInRow=2\nFirst");
    Tdm& data = create();
    EXPECT_EQ(data.Pins.gate().state(), lb::PinGateState{});
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
