// The data module's exit write of section Ports: the section is rewritten whole from the
// discovery ports, so that no key of an earlier run is left behind, whatever its case.
#include "client/core/settings/inifile.h"
#include "tests/core/datamodulefixture.h"

namespace {

using lb::Tdm;
using lbtest::DataModule;

TEST_F(DataModule, ExitRewritesSectionPortsWholeSoNoKeyOfAnEarlierRunIsLeft)
{
    writeFile(QStringLiteral("LbRemote.ini"), "[Client]\r\nPort=6000\r\n[Ports]\r\nPort1=938\r\nport2=939\r\n"
                                              "PORT3=940\r\nNote=by hand\r\n[Theme]\r\nColour=255\r\n");
    Tdm& t = create();
    EXPECT_EQ(t.DiscoveryPorts, QStringList({"6000", "938", "939", "940"}));
    t.DiscoveryPorts = {QStringLiteral("6000"), QStringLiteral("7000")};
    tdm.reset();

    const lb::IniFile ini(path(QStringLiteral("LbRemote.ini")));
    EXPECT_EQ(ini.readString("Ports", "Port1"), "6000");
    EXPECT_EQ(ini.readString("Ports", "Port2"), "7000");
    for (const char* gone : {"Port3", "Note"})
        EXPECT_FALSE(ini.hasKey("Ports", gone)) << gone;
    EXPECT_EQ(ini.readInteger("Theme", "Colour", 0), 255);
    const QByteArray bytes = readFile(QStringLiteral("LbRemote.ini"));
    EXPECT_FALSE(bytes.contains("939") || bytes.contains("940") || bytes.contains("by hand")) << bytes.toStdString();
}

}  // namespace
