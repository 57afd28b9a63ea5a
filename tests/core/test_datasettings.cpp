// The data module's exit write of section Ports: the section is rewritten whole from the
// discovery ports, so that no key of an earlier run is left behind, whatever its case;
// and a settings file made of two files joined keeps the second one's section.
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

// The site's file with the workstation's own joined to it (copy /b), the second one
// saved by an editor with a byte-order mark, the first in Windows-1252: the joined
// section is read, and the exit write of section Ports before it leaves its lines.
TEST_F(DataModule, ASectionAfterAByteOrderMarkOfJoinedFilesIsReadAndKeptAtExit)
{
    const QByteArray site = "; Zapfstelle f\xFCr \xD6l\r\n[Ports]\r\nPort1=938\r\n";
    const QByteArray own = "\xEF\xBB\xBF[Client]\r\nAddress=10.1.2.3\r\nPort=6000\r\nCaption=Bay 4\r\n";
    writeFile(QStringLiteral("LbRemote.ini"), site + own + "[Theme]\r\nColour=255\r\n");
    Tdm& t = create();
    EXPECT_EQ(t.ServerAddress, "10.1.2.3");
    EXPECT_EQ(t.ServerPort, "6000");
    EXPECT_EQ(t.DiscoveryPorts, QStringList({"6000", "938"}));
    tdm.reset();

    const QByteArray bytes = readFile(QStringLiteral("LbRemote.ini"));
    EXPECT_TRUE(bytes.contains(own)) << bytes.toStdString();
    EXPECT_TRUE(bytes.startsWith("; Zapfstelle f\xFCr \xD6l\r\n")) << bytes.toStdString();
    const lb::IniFile ini(path(QStringLiteral("LbRemote.ini")));
    EXPECT_EQ(ini.readString("Client", "Address"), "10.1.2.3");
    EXPECT_EQ(ini.readString("Client", "Caption"), "Bay 4");
    EXPECT_EQ(ini.readString("Ports", "Port1"), "6000");
    EXPECT_EQ(ini.readString("Ports", "Port2"), "938");
    EXPECT_EQ(ini.readInteger("Theme", "Colour", 0), 255);
}

}  // namespace
