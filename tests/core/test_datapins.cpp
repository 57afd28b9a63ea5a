// The data module's PIN gate: its settings from LbRemote.ini, kept within their ranges,
// and its state file in the log folder, read at creation.
#include "tests/core/datamodulefixture.h"

namespace {

using lb::Tdm;
using lbtest::DataModule;

// The reading itself, key by key, is the gate's own test; here: the data module uses it.
TEST_F(DataModule, TheGatesSettingsComeFromLbRemoteIniAndItsFileFromTheLogFolder)
{
    writeFile(QStringLiteral("LbRemote.ini"), "[Client]\r\nPinAttemptsBeforeWait=6\r\nPinMaxWait=86400\r\n");
    Tdm& data = create();
    EXPECT_EQ(data.Pins.gate().settings().attemptsBeforeWait, 6);
    EXPECT_EQ(data.Pins.gate().settings().maxWaitMs, 3600000);
    EXPECT_EQ(data.Pins.path(), QDir(data.logFolder()).filePath(QStringLiteral("PinGate.txt")));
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
