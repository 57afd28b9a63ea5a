// The data module without a connection: settings at creation, the exit steps, the
// operations, and the effects of every server message fed through the receive path.
#include "client/core/clock.h"
#include "client/core/connection/protocol.h"
#include "client/core/data.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/core/fills/fillrequests.h"
#include "client/core/settings/inifile.h"
#include "client/core/texts.h"
#include "tests/core/datamodulefixture.h"
#include "tests/support/deadline.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using lb::DataSet;
using lb::Tdm;
using lbtest::DataModule;


// --- Creation -------------------------------------------------------------------------

TEST_F(DataModule, WithoutASettingsFileTheDefaultsApply)
{
    Tdm& t = create();
    EXPECT_EQ(lb::dm, &t);
    EXPECT_EQ(t.ServerAddress, "127.0.0.1");
    EXPECT_EQ(t.ServerPort, "50138");
    EXPECT_TRUE(t.AutoConnect);
    EXPECT_EQ(t.DiscoveryPorts, QStringList{"50138"});
    EXPECT_EQ(t.Colour, 0x8000000Fu);
    EXPECT_EQ(t.FontColour, 0x80000008u);
    EXPECT_EQ(t.PanelColour, 0x8000000Fu);
    EXPECT_EQ(t.PanelFontColour, 0x80000008u);
    EXPECT_EQ(t.BrightColour, 0xFFFFFFu);
    EXPECT_EQ(t.DimColour, 0x808080u);
    EXPECT_TRUE(t.Background.isNull());
    EXPECT_TRUE(t.InsertBg.isNull());
    EXPECT_EQ(t.Messages.StatusMessages, QStringList{"Default Server 127.0.0.1:50138"});
    EXPECT_TRUE(t.Messages.TransactionMessages.isEmpty());
    EXPECT_TRUE(statusLine.history.isEmpty());  // appended directly, never shown
    EXPECT_EQ(t.SaveBatchDlgTitle, "Save Batch Fills");
    EXPECT_EQ(t.ComputerName, "WS-7");
    EXPECT_TRUE(t.OperatorPIN.isEmpty());
    EXPECT_TRUE(t.BatchFile.isEmpty());
    EXPECT_FALSE(t.Connected);
    EXPECT_FALSE(t.FillStateChanged);
    EXPECT_FALSE(t.QueueModified);
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    for (DataSet* set : {t.FillData, t.SystemSettings, t.DispenseQueue, t.ReelData, t.Users}) {
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->isOpen()) << set->name().toStdString();
        EXPECT_EQ(set->recordCount(), 0) << set->name().toStdString();
    }
    EXPECT_TRUE(errors.isEmpty());
    tdm.reset();
    EXPECT_EQ(lb::dm, nullptr);
}

TEST_F(DataModule, TheQueueShowsQuantitiesWithTwoDecimalsAndWaitsForNoStartByDefault)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Tdm& t = create();
    t.DispenseQueue->append();
    t.DispenseQueue->setValue("Qty", 2.5);
    t.DispenseQueue->post();
    EXPECT_EQ(t.DispenseQueue->displayText("Qty"), "2,50");
    EXPECT_FALSE(t.DispenseQueue->isNull("WaitForStart"));
    EXPECT_FALSE(t.DispenseQueue->asBoolean("WaitForStart"));
}

TEST_F(DataModule, TheComputerNameIsTakenOnceAndCutAt255Characters)
{
    lb::DataModuleEnvironment env = environment({});
    env.computerName = QString(300, 'n');
    EXPECT_EQ(Tdm(env).ComputerName, QString(255, 'n'));
    env.computerName.clear();
    EXPECT_EQ(Tdm(env).ComputerName, QSysInfo::machineHostName().left(255));
}

TEST_F(DataModule, SettingsAreReadIntoTheMembers)
{
    writeFile("LbRemote.ini",
              "[client]\r\nautoconnect=0\r\nADDRESS=10.1.2.3\r\nPort=6000\r\nLastBatch=night.xml\r\n"
              "[Theme]\r\nColour=-2147483633\r\nFontColour=255\r\nPanelColour=65280\r\n"
              "PanelFontColour=-2147483640\r\nBrightColour=16711680\r\nDimColour=0\r\n");
    Tdm& t = create();
    EXPECT_FALSE(t.AutoConnect);
    EXPECT_EQ(t.ServerAddress, "10.1.2.3");
    EXPECT_EQ(t.ServerPort, "6000");
    EXPECT_EQ(t.BatchFile, "night.xml");
    EXPECT_EQ(t.Colour, 0x8000000Fu);
    EXPECT_EQ(t.FontColour, 0x0000FFu);
    EXPECT_EQ(t.PanelColour, 0x00FF00u);
    EXPECT_EQ(t.PanelFontColour, 0x80000008u);
    EXPECT_EQ(t.BrightColour, 0xFF0000u);
    EXPECT_EQ(t.DimColour, 0u);
    EXPECT_EQ(t.Messages.StatusMessages.first(), "Default Server 10.1.2.3:6000");
    // The batch file named by the settings does not exist: reported, start-up goes on.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(t.DispenseQueue->isOpen());
    EXPECT_EQ(t.DispenseQueue->recordCount(), 0);
}

TEST_F(DataModule, DiscoveryPortsStartWithTheServerPortAndStopAtTheFirstGap)
{
    const struct {
        const char* ports;
        QStringList expected;
    } cases[] = {
        {"", {"50138"}},
        {"Port1=938\r\nPort3=1000\r\n", {"50138", "938"}},
        {"Port1=50138\r\nPort2=938\r\n", {"50138", "938"}},
        {"Port1=1\r\nPort2=1\r\nPort3=2\r\nPort4=\r\nPort5=3\r\n", {"50138", "1", "2"}},
        {"PORT2=7\r\n", {"50138"}},
    };
    for (const auto& c : cases) {
        writeFile("LbRemote.ini", QByteArray("[Ports]\r\n") + c.ports);
        EXPECT_EQ(create().DiscoveryPorts, c.expected) << c.ports;
        tdm.reset();
    }
    QStringList many;
    QByteArray ini = "[Ports]\r\n";
    for (int i = 1; i <= 100; ++i)
        ini += "Port" + QByteArray::number(i) + "=" + QByteArray::number(1000 + i) + "\r\n";
    writeFile("LbRemote.ini", ini);
    const QStringList ports = create().DiscoveryPorts;
    EXPECT_EQ(ports.size(), 100);  // the server port and Port1 to Port99, never Port100
    EXPECT_EQ(ports.last(), "1099");
}

TEST_F(DataModule, SwitchesPresetThePinAndTheBatchFile)
{
    writeFile("LbRemote.ini", "[Client]\r\nLastBatch=" + path("last.xml").toUtf8() + "\r\n");
    {
        DataSet queue(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        queue.open();
        queue.append();
        queue.setValue("Reel", 4);
        queue.setValue("Started", true);
        queue.setValue("Finished", false);
        queue.setValue("StartTime", 77);
        queue.post();
        queue.saveToFile(path("given.xml"));
    }
    Tdm& t = create({"Lb_Clnt", "/P", "1234", "-f", path("given.xml")});
    EXPECT_EQ(t.OperatorPIN, "1234");
    EXPECT_EQ(t.BatchFile, path("given.xml"));
    ASSERT_EQ(t.DispenseQueue->recordCount(), 1);
    // Loaded as stored: the fill state stays.
    EXPECT_EQ(entry(0, "Reel").toInt(), 4);
    EXPECT_TRUE(entry(0, "Started").toBool());
    EXPECT_EQ(entry(0, "StartTime").toInt(), 77);
    EXPECT_TRUE(errors.isEmpty());
    tdm.reset();

    Tdm& u = create({"Lb_Clnt", "-p"});
    EXPECT_TRUE(u.OperatorPIN.isEmpty());
    EXPECT_EQ(u.BatchFile, path("last.xml"));
    ASSERT_EQ(errors.size(), 1);  // last.xml does not exist
    EXPECT_EQ(u.DispenseQueue->recordCount(), 0);
}

TEST_F(DataModule, AnUnreadableBatchFileIsReportedAndTheQueueStaysEmpty)
{
    writeFile("broken.xml", "<DATAPACKET Version=\"2.0\"><METADATA>");
    Tdm& t = create({"Lb_Clnt", "-f", path("broken.xml")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.first().isEmpty());
    EXPECT_TRUE(t.DispenseQueue->isOpen());
    EXPECT_EQ(t.DispenseQueue->recordCount(), 0);
    EXPECT_EQ(t.Messages.StatusMessages.size(), 1);  // start-up went on
}

TEST_F(DataModule, PicturesAreLoadedFromTheWorkingFolderOrElseBesideTheProgram)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("wall.png")));
    writeFile("broken.bmp", "not a picture");
    QTemporaryDir working;
    QImage other(2, 2, QImage::Format_RGB32);
    other.fill(Qt::blue);
    ASSERT_TRUE(other.save(QDir(working.path()).filePath("insert.png")));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(working.path());
    writeFile("LbRemote.ini", "[Theme]\r\nBackground=wall.png\r\nInsertBg=insert.png\r\n");
    Tdm& t = create();
    EXPECT_EQ(t.Background.size(), QSize(4, 3));  // not in the working folder: beside the program
    EXPECT_EQ(t.InsertBg.size(), QSize(2, 2));     // the working folder's picture
    EXPECT_TRUE(errors.isEmpty());
    tdm.reset();

    writeFile("LbRemote.ini", "[Theme]\r\nInsertBg=missing.bmp\r\n");
    Tdm& m = create();
    EXPECT_TRUE(m.InsertBg.isNull());
    EXPECT_TRUE(errors.isEmpty());  // a missing picture leaves the area plain, unannounced
    tdm.reset();

    writeFile("LbRemote.ini", "[Theme]\r\nBackground=broken.bmp\r\nInsertBg=" + path("wall.png").toUtf8() + "\r\n");
    Tdm& u = create();
    EXPECT_TRUE(u.Background.isNull());
    EXPECT_EQ(u.InsertBg.size(), QSize(4, 3));
    EXPECT_EQ(errors.size(), 1);  // the broken picture is named, start-up goes on
    QDir::setCurrent(saved);
}

// --- Exit -----------------------------------------------------------------------------

TEST_F(DataModule, ExitWritesTheConnectionSettingsAndRewritesThePorts)
{
    writeFile("LbRemote.ini",
              "; kept\r\n[Client]\r\nPort=6000\r\nLastBatch=x.xml\r\n[Ports]\r\nPort1=938\r\nPort3=1000\r\n"
              "[Theme]\r\nColour=255\r\n[HelpFile]\r\nPath=Help\\index.htm\r\n");
    Tdm& t = create();
    t.AutoConnect = false;
    t.ServerAddress = "10.0.0.9";
    t.DiscoveryPorts << "7000";
    tdm.reset();

    const lb::IniFile ini(path("LbRemote.ini"));
    EXPECT_FALSE(ini.readBool("Client", "AutoConnect", true));
    EXPECT_EQ(ini.readString("Client", "Address"), "10.0.0.9");
    EXPECT_EQ(ini.readString("Client", "Port"), "6000");
    EXPECT_EQ(ini.readString("Client", "LastBatch"), "x.xml");
    EXPECT_EQ(ini.readString("Ports", "Port1"), "6000");
    EXPECT_EQ(ini.readString("Ports", "Port2"), "938");
    EXPECT_EQ(ini.readString("Ports", "Port3"), "7000");
    EXPECT_FALSE(ini.hasKey("Ports", "Port4"));
    EXPECT_EQ(ini.readInteger("Theme", "Colour", 0), 255);
    EXPECT_EQ(ini.readString("HelpFile", "Path"), "Help\\index.htm");
    EXPECT_TRUE(readFile("LbRemote.ini").contains("; kept"));
}

// A settings file an editor left with CR line ends and a byte-order mark before its code
// page: it is read as written, named once in the status log, and a start and exit keep
// every line the client does not write byte for byte.
TEST_F(DataModule, ASettingsFileWithCrLineEndsAndAMarkBeforeItsCodePageIsReadAndKept)
{
    const QByteArray site = "; B\xFCro\r[Site]\rComputer=B\xFCro-PC\r";
    writeFile("LbRemote.ini", "\xEF\xBB\xBF" + site + "[Client]\rAddress=10.9.8.7\rPort=6000\r");
    Tdm& t = create();
    EXPECT_EQ(t.ServerAddress, "10.9.8.7");
    EXPECT_EQ(t.ServerPort, "6000");
    const lb::IniFile ini(path("LbRemote.ini"));
    ASSERT_TRUE(ini.encodingNote().has_value());
    EXPECT_EQ(t.Messages.StatusMessages.count(*ini.encodingNote()), 1);
    t.AutoConnect = false;
    tdm.reset();
    EXPECT_EQ(readFile("LbRemote.ini"), "\xEF\xBB\xBF" + site
                                            + "[Client]\rAddress=10.9.8.7\rPort=6000\rAutoConnect=0\r"
                                              "[Ports]\rPort1=6000\r");
}

TEST_F(DataModule, ASettingTheSettingsFileCannotHoldIsWrittenWithQuestionMarksAndReported)
{
    writeFile("LbRemote.ini", "[Client]\r\nCaption=K\xFChlung\r\n");  // Windows-1252
    Tdm& t = create();
    t.ServerAddress = QString::fromUtf8("Łódź-1");
    tdm.reset();

    EXPECT_EQ(readFile("LbRemote.ini").left(40), QByteArray("[Client]\r\nCaption=K\xFChlung\r\nAutoConnect=1"));
    EXPECT_TRUE(readFile("LbRemote.ini").contains("\r\nAddress=?\xF3" "d?-1\r\n"));
    const QByteArray log = readFile("Tcp.log.txt");
    EXPECT_TRUE(log.contains("characters it lacks were written as \"?\" in [Client] Address\r\n")) << log.toStdString();
}

TEST_F(DataModule, ExitWritesTheStatusLogOfThisRunOnly)
{
    writeFile("Tcp.log.txt", "an old run\r\nwith old lines\r\n");
    Tdm& t = create();
    t.postStatus("  first \r\n");
    t.postStatus(QString::fromUtf8("Kühlung"));
    t.postStatus("a transaction", lb::MessageList::Transaction);
    t.postStatus("");
    tdm.reset();
    EXPECT_EQ(readFile("Tcp.log.txt"), QByteArray("Default Server 127.0.0.1:50138\r\nfirst\r\nK\xFChlung\r\n\r\n"));
    EXPECT_TRUE(dialogs.calls.isEmpty());  // nothing to save
}

TEST_F(DataModule, AnInstalledClientKeepsItsFilesInTheirOwnFoldersNotBesideTheProgram)
{
    lb::FileLocationInputs in;
    in.programFolder = dir.path();
    in.programFolderWritable = false;
    in.configHome = path("config");
    in.stateHome = path("state");
    in.dataFolder = path("data");
    lb::DataModuleEnvironment env = environment({QStringLiteral("Lb_Clnt")});
    env.files = lb::decideFileLocations(in);
    lb::prepareFileLocations(env.files);
    writeFile("config/lubeline/LbRemote.ini", "[Client]\r\nAddress=127.0.0.7\r\n[Theme]\r\nBackground=wall.png\r\n");
    ASSERT_TRUE(QDir().mkpath(path("data")));
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("data/wall.png")));

    tdm = std::make_unique<Tdm>(std::move(env));
    EXPECT_EQ(tdm->ServerAddress, "127.0.0.7");
    EXPECT_EQ(tdm->Background.size(), QSize(4, 3));
    EXPECT_EQ(tdm->settingsPath(), path("config/lubeline/LbRemote.ini"));
    tdm->AutoConnect = false;
    tdm.reset();

    EXPECT_FALSE(lb::IniFile(path("config/lubeline/LbRemote.ini")).readBool("Client", "AutoConnect", true));
    EXPECT_TRUE(readFile("state/lubeline/Tcp.log.txt").startsWith("Default Server "));
    EXPECT_FALSE(QFileInfo::exists(path("LbRemote.ini")));
    EXPECT_FALSE(QFileInfo::exists(path("Tcp.log.txt")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(DataModule, ExitOffersToSaveAModifiedQueue)
{
    Tdm& t = create();
    addEntry(3, true, false);
    addEntry(5, false, false);
    t.QueueModified = true;
    dialogs.saveAnswers << path("saved.xml");
    tdm.reset();

    ASSERT_EQ(dialogs.calls.size(), 1);
    const lb::FileDialogRequest& asked = dialogs.calls.first().file;
    EXPECT_EQ(dialogs.calls.first().kind, "save");
    EXPECT_EQ(asked.title, "Save Batch Fills");
    EXPECT_EQ(asked.filter, "Data Files (*.xml)|*.xml");
    EXPECT_EQ(asked.defaultSuffix, "xml");
    EXPECT_TRUE(asked.initialFolder.isEmpty());
    EXPECT_TRUE(asked.fileName.isEmpty());

    DataSet back(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    back.loadFromFile(path("saved.xml"));
    ASSERT_EQ(back.recordCount(), 2);
    EXPECT_EQ(back.valueAt(0, "Reel").toInt(), 3);
    EXPECT_TRUE(back.valueAt(0, "Started").toBool());
    EXPECT_EQ(back.valueAt(1, "Reel").toInt(), 5);
    EXPECT_FALSE(back.hasChangeLog());
    EXPECT_FALSE(readFile("Tcp.log.txt").isEmpty());
}

TEST_F(DataModule, ACancelledSavePromptWritesNoQueueButStillTheStatusLog)
{
    Tdm& t = create();
    addEntry(3, false, false);
    t.QueueModified = true;
    tdm.reset();
    EXPECT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.xml"}, QDir::Files).size(), 0);
    EXPECT_TRUE(readFile("Tcp.log.txt").startsWith("Default Server "));
}

// A save at exit that fails is put to the operator with its reason, through the dialogs
// that asked for the file (nothing else can show it by then); the queue is given up only
// when the operator answers no, or cancels the save dialog.
TEST_F(DataModule, AFailedSaveAtExitIsPutToTheOperatorWithItsReason)
{
    const QString missingFolder = QStringLiteral("no/such/folder/q.xml");
    const QString aFolder = QStringLiteral("taken");  // a folder stands where the file would go
    const struct {
        const char* name;
        QStringList saveAnswers;  // empty text: the operator cancels the save dialog
        QList<bool> questionAnswers;
        QStringList calls;  // the dialogs, in order
        bool saved;         // q.xml written, the queue no longer unsaved
    } cases[] = {
        {"saved at once", {"q.xml"}, {}, {"save"}, true},
        {"failed, again, saved", {missingFolder, "q.xml"}, {true}, {"save", "question", "save"}, true},
        {"failed twice, saved", {aFolder, missingFolder, "q.xml"}, {true, true},
         {"save", "question", "save", "question", "save"}, true},
        {"failed, given up", {missingFolder}, {false}, {"save", "question"}, false},
        {"failed, again, cancelled", {missingFolder, ""}, {true}, {"save", "question", "save"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tdm& t = create();
        ASSERT_TRUE(QDir(dir.path()).mkpath(aFolder));
        addEntry(3, false, false);
        t.QueueModified = true;
        dialogs.calls.clear();
        errors.clear();
        for (const QString& answer : c.saveAnswers)
            dialogs.saveAnswers << (answer.isEmpty() ? std::nullopt : std::optional<QString>(path(answer)));
        dialogs.questionAnswers = c.questionAnswers;
        t.shutDown();

        QStringList kinds;
        for (const auto& call : dialogs.calls)
            kinds << call.kind;
        EXPECT_EQ(kinds, c.calls);
        for (const QString& question : dialogs.texts("question")) {
            EXPECT_TRUE(question.startsWith("The queue was not saved (")) << question.toStdString();
            EXPECT_TRUE(question.endsWith(") and is lost unless it is saved elsewhere. Save it elsewhere?"))
                << question.toStdString();
            EXPECT_GT(question.size(), lb::BuiltInText(110).size()) << "no reason given";
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(QFile::exists(path("q.xml")), c.saved);
        EXPECT_EQ(t.QueueModified, !c.saved);
        EXPECT_TRUE(dialogs.saveAnswers.isEmpty());
        EXPECT_TRUE(dialogs.questionAnswers.isEmpty());
        tdm.reset();  // the steps ran once: no further prompt
        EXPECT_EQ(dialogs.calls.size(), c.calls.size());
        QFile::remove(path("q.xml"));
    }
}

TEST_F(DataModule, AFailingExitStepIsReportedAndTheOthersStillRun)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("LbRemote.ini"));  // the settings cannot be written
    Tdm& t = create();
    t.QueueModified = true;
    addEntry(1, false, false);
    dialogs.saveAnswers << path("q.xml");
    const qsizetype before = errors.size();
    tdm.reset();
    EXPECT_EQ(errors.size(), before + 1);
    EXPECT_TRUE(readFile("Tcp.log.txt").startsWith("Default Server "));
    EXPECT_TRUE(QFile::exists(path("q.xml")));
}

// --- Operations -------------------------------------------------------------------------

TEST_F(DataModule, SendingWithoutAConnectionRaisesTheSocketErrorExceptForAnEmptyLine)
{
    Tdm& t = create();
    EXPECT_NO_THROW(t.SendLine(QString()));
    EXPECT_THROW(t.SendLine("6WS-7"), lb::Error);
    EXPECT_THROW(t.RequestOutletMap(), lb::Error);
    EXPECT_THROW(t.RequestSystemSettings(), lb::Error);
    EXPECT_THROW(t.RequestUserList(), lb::Error);
}

TEST_F(DataModule, AFillRequestThatCannotBeSentLeavesNoFillOutstanding)
{
    Tdm& t = create();
    addEntry(12, false, false);
    addEntry(7, false, false);
    requestFill(0);
    requestFill(1);
    ASSERT_EQ(t.ActiveReels, (QStringList{"12", "7"}));
    EXPECT_FALSE(t.SendFillRequest("1234", "SAE30", "3", "a", "b", "c", "d", 12.5, false));
    EXPECT_EQ(t.ActiveReels, (QStringList{"12", "7"}));
    EXPECT_EQ(t.fillBook().fills().size(), 2u);
    EXPECT_FALSE(t.IsReelActive(3));
    EXPECT_EQ(statusLine.statusText(), "Socket is not connected");
    EXPECT_EQ(t.Messages.StatusMessages.last(), "Socket is not connected");
    // The record stays in FillData until the next request.
    ASSERT_EQ(t.FillData->recordCount(), 1);
    EXPECT_EQ(t.FillData->asInteger("PIN"), 1234);
    EXPECT_EQ(t.FillData->asInteger("Outlet"), 3);
    EXPECT_DOUBLE_EQ(t.FillData->asFloat("Qty"), 12.5);

    // A reel that was active before stays active.
    EXPECT_FALSE(t.SendFillRequest("1234", "SAE30", "7", "", "", "", "", 1, true));
    EXPECT_TRUE(t.IsReelActive(7));

    // A reel that is no number stops the request before anything is added.
    EXPECT_FALSE(t.SendFillRequest("1234", "SAE30", "x", "", "", "", "", 1, false));
    EXPECT_EQ(t.ActiveReels, (QStringList{"12", "7"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, TheCancelRequestCarriesTheReelAndZeroes)
{
    Tdm& t = create();
    const QString line = lb::cancelRequestLine(*t.FillData, "1234", 7);
    ASSERT_TRUE(line.startsWith('9'));
    DataSet sent(QStringLiteral("FillData"), lb::fillDataFields());
    sent.loadFromPacket(line.mid(1).toLatin1());
    ASSERT_EQ(sent.recordCount(), 1);
    EXPECT_EQ(sent.asInteger("PIN"), 1234);
    EXPECT_EQ(sent.asText("Grade"), "0");
    EXPECT_EQ(sent.asInteger("Outlet"), 7);
    for (const char* p : {"P1", "P2", "P3", "P4"})
        EXPECT_EQ(sent.asText(p), "0") << p;
    EXPECT_EQ(sent.asFloat("Qty"), 0.0);
    EXPECT_FALSE(sent.isNull("Wait"));
    EXPECT_FALSE(sent.asBoolean("Wait"));
    EXPECT_EQ(t.FillData->recordCount(), 1);  // kept after a cancel request
    EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
    // Without a PIN the field is empty.
    sent.loadFromPacket(lb::cancelRequestLine(*t.FillData, QString(), 7).mid(1).toLatin1());
    EXPECT_TRUE(sent.isNull("PIN"));
}

TEST_F(DataModule, AReportNamingTheReelFinishesTheFillsOwnEntryOnASecondCursor)
{
    Tdm& t = create();
    addEntry(3, true, true, "B");    // finished earlier
    addRunningEntry(5, "C");
    addEntry(3, true, false, "E");   // started in an earlier run, as a batch file kept it
    addRunningEntry(3, "A");         // the fill running on reel 3
    addEntry(3, false, false, "D");
    t.DispenseQueue->addIndex("ndx", "Grade");
    t.DispenseQueue->setIndexName("ndx");
    t.DispenseQueue->moveTo(3);  // "D"
    ASSERT_EQ(t.ActiveReels, (QStringList{"3", "5"}));
    clockMs = 9000;

    receive("92REEL=3,QTY=1");
    EXPECT_EQ(t.DispenseQueue->asText("Grade"), "D");  // the grid's selection stays
    EXPECT_EQ(t.DispenseQueue->recNo(), 3);
    t.DispenseQueue->setIndexName(QString());
    EXPECT_TRUE(entry(3, "Finished").toBool());
    EXPECT_EQ(entry(3, "FinishTime").toInt(), 9000);
    EXPECT_TRUE(entry(0, "FinishTime").isNull());  // the finished one is left alone
    EXPECT_FALSE(entry(2, "Finished").toBool());    // not this run's fill
    EXPECT_FALSE(entry(4, "Finished").toBool());
    EXPECT_FALSE(entry(1, "Finished").toBool());
    EXPECT_EQ(t.ActiveReels, QStringList{"5"});
    EXPECT_FALSE(runningEntry(3));
    EXPECT_TRUE(t.FillStateChanged);

    // A reel report finishes without a finish time.
    t.FillStateChanged = false;
    EXPECT_EQ(runningEntry(5), t.DispenseQueue->recordIdAt(1));
    receive("91Reel released:5");
    EXPECT_TRUE(entry(1, "Finished").toBool());
    EXPECT_TRUE(entry(1, "FinishTime").isNull());
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    // Its dispense record, coming after, stamps nothing twice.
    receive("92REEL=5,QTY=1");
    EXPECT_TRUE(entry(1, "FinishTime").isNull());
    // A reel with no fill touches no entry, even one that looks running.
    receive("91Reel released:3");
    EXPECT_FALSE(entry(2, "Finished").toBool());
    EXPECT_EQ(t.DispenseQueue->recordCount(), 5);
}

TEST_F(DataModule, AFillWhoseEntryWasRemovedEndsWithoutStampingAnyEntry)
{
    Tdm& t = create();
    addEntry(3, false, false, "gone");
    addEntry(3, false, false, "stays");
    requestFill(0);
    t.DispenseQueue->first();
    t.DispenseQueue->deleteRecord();
    ASSERT_EQ(t.DispenseQueue->asText("Grade"), "stays");
    EXPECT_FALSE(runningEntry(3));  // its entry is gone, though the reel still runs

    receive("80  started");
    EXPECT_FALSE(entry(0, "Started").toBool());
    EXPECT_TRUE(entry(0, "StartTime").isNull());
    receive("81  ended");
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});  // the end-of-fill report names no reel
    receive("92REEL=3,QTY=1");
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    EXPECT_FALSE(entry(0, "Finished").toBool());
    EXPECT_EQ(t.DispenseQueue->recordCount(), 1);  // nothing appended
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, AStartReportIsTakenOnlyWhileExactlyOneRequestOwesItsAnswer)
{
    Tdm& t = create();
    for (int reel : {3, 4, 5})
        addEntry(reel, false, false);
    requestFill(0);
    requestFill(1);
    t.DispenseQueue->moveTo(2);  // the operator has moved on meanwhile
    clockMs = 123;
    // Two requests owe their answers, which come in any order: neither is told.
    receive("80  Fill started\r\n");
    EXPECT_TRUE(entry(0, "StartTime").isNull());
    EXPECT_TRUE(entry(1, "StartTime").isNull());
    EXPECT_EQ(statusLine.statusText(), "Fill started");
    EXPECT_TRUE(t.FillStateChanged);
    receive("82  Reel busy\r\n");
    EXPECT_TRUE(entry(1, "StartTime").isNull());
    // Both stay outstanding: either may flow.
    EXPECT_EQ(t.ActiveReels, (QStringList{"3", "4"}));

    // Every answer owed has come: the next request's answer is its own.
    requestFill(2);
    clockMs = 150;
    receive("82  Reel busy\r\n");
    EXPECT_FALSE(entry(2, "Started").toBool());
    EXPECT_FALSE(entry(2, "Started").isNull());
    EXPECT_EQ(entry(2, "StartTime").toInt(), 150);
    EXPECT_EQ(t.ActiveReels, (QStringList{"3", "4"}));  // a refused fill is not outstanding
    EXPECT_EQ(t.DispenseQueue->state(), DataSet::State::Browse);
    EXPECT_EQ(t.DispenseQueue->recNo(), 2);

    // With no request owing: only the text and the flag.
    t.FillStateChanged = false;
    clockMs = 200;
    receive("80  Fill started\r\n");
    EXPECT_TRUE(entry(0, "StartTime").isNull());
    EXPECT_EQ(entry(2, "StartTime").toInt(), 150);
    EXPECT_EQ(statusLine.statusText(), "Fill started");
    EXPECT_TRUE(t.FillStateChanged);
    EXPECT_EQ(t.DispenseQueue->recordCount(), 3);
}

TEST_F(DataModule, TheClosedReactionRecordsTheDisconnectAndAsksForTheConnectPage)
{
    Tdm& t = create();
    t.Connected = true;
    addRunningEntry(3);
    addEntry(4, false, false);
    requestFill(1);  // no start report yet
    t.FillStateChanged = true;
    t.OperatorPIN = "1234";
    t.ClientSessionClosed(10053);
    EXPECT_FALSE(t.Connected);
    const qsizetype closedAt = t.Messages.StatusMessages.indexOf("Disconnected from: 127.0.0.1:50138");
    ASSERT_GE(closedAt, 0);
    // The operator is told which reels may still flow, on the status line and in the log.
    EXPECT_EQ(t.Messages.StatusMessages.mid(closedAt + 1),
              QStringList{"Connection closed while fills ran: check reel 3, 4"});
    EXPECT_EQ(statusLine.history, QStringList{"Connection closed while fills ran: check reel 3, 4"});
    EXPECT_EQ(pages, QList<int>{2000});
    // Both reels stay active, their fills unknown: they may still flow. The start report
    // the closed connection owed can no longer come, so a start report on the next
    // connection finds no request waiting and stamps nothing.
    EXPECT_EQ(t.ActiveReels, (QStringList{"3", "4"}));
    EXPECT_EQ(runningEntry(3), t.DispenseQueue->recordIdAt(0));
    for (const lb::Fill& f : t.fillBook().fills())
        EXPECT_EQ(f.state, lb::FillState::Unknown);
    receive("80  Fill started");
    EXPECT_TRUE(entry(1, "StartTime").isNull());
    EXPECT_TRUE(t.FillStateChanged);
    EXPECT_EQ(t.OperatorPIN, "1234");
    // A failed attempt records nothing by itself.
    const qsizetype before = t.Messages.StatusMessages.size();
    t.ClientSessionConnected(10061);
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.Messages.StatusMessages.size(), before);
}

// --- Server messages ----------------------------------------------------------------------

TEST_F(DataModule, PacketsReplaceTheirDataSetsAndAnnounceIt)
{
    Tdm& t = create();
    receive("5" + reelPacket({1, 2, 3}) + "\r\n");
    EXPECT_EQ(t.ReelData->recordCount(), 3);
    EXPECT_EQ(statusLine.statusText(), "Retrieved Outlet Map");
    receive("5" + reelPacket({7}));
    ASSERT_EQ(t.ReelData->recordCount(), 1);
    EXPECT_EQ(t.ReelData->valueAt(0, "Reel").toInt(), 7);

    receive("6" + settingsPacket("L"));
    EXPECT_EQ(t.SystemSettings->recordCount(), 1);
    EXPECT_EQ(t.SystemSettings->asText("Units"), "L");
    EXPECT_EQ(statusLine.statusText(), "Retrieved System Settings");

    DataSet users(QStringLiteral("Users"), lb::usersFields());
    users.open();
    users.appendRecord({1234, QStringLiteral("Ann")});
    receive("7" + users.toPacket());
    EXPECT_EQ(t.Users->recordCount(), 1);
    EXPECT_EQ(statusLine.statusText(), "Retrieved User List");
    users.emptyDataSet();
    receive("7" + users.toPacket());
    EXPECT_TRUE(t.Users->isOpen());
    EXPECT_EQ(t.Users->recordCount(), 0);
    EXPECT_FALSE(t.FillStateChanged);  // the pages poll the record counts
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, AMalformedPacketLeavesItsDataSetOpenAndEmptyWithAStatusMessage)
{
    Tdm& t = create();
    receive("5" + reelPacket({1, 2}));
    const QByteArray lacksTank = reelPacket({1}).replace("attrname=\"Tank\"", "attrname=\"Tonk\"");
    const QList<QByteArray> bad = {
        "5<DATAPACKET Version=\"2.0\"><METADATA></DATAPACKET></METADATA>\r\n80  after\r\n",
        "5" + lacksTank,
        "5<?xml version=\"1.0\"?><OTHER></OTHER></DATAPACKET>",
    };
    for (const QByteArray& packet : bad) {
        receive("5" + reelPacket({1, 2}));
        ASSERT_EQ(t.ReelData->recordCount(), 2);
        const int before = t.Messages.StatusMessages.size();
        receive(packet);
        EXPECT_TRUE(t.ReelData->isOpen()) << packet.toStdString();
        EXPECT_EQ(t.ReelData->recordCount(), 0) << packet.toStdString();
        ASSERT_GT(t.Messages.StatusMessages.size(), before);
        EXPECT_TRUE(t.Messages.StatusMessages[before].startsWith("ReelData: ")) << packet.toStdString();
        EXPECT_GT(t.Messages.StatusMessages[before].size(), 12);
    }
    // The report that followed the malformed packet was still read.
    EXPECT_TRUE(t.Messages.StatusMessages.contains("after"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, FillReportsApplyToTheFillsOwnEntryWhateverIsCurrent)
{
    Tdm& t = create();
    addEntry(3, false, false);
    addEntry(4, false, false);
    requestFill(0);
    t.DispenseQueue->last();  // the selection is elsewhere

    clockMs = 500;
    receive("80xyFill started on 3");
    EXPECT_TRUE(entry(0, "Started").toBool());
    EXPECT_EQ(entry(0, "StartTime").toInt(), 500);
    EXPECT_TRUE(entry(1, "StartTime").isNull());
    EXPECT_EQ(statusLine.statusText(), "Fill started on 3");
    EXPECT_TRUE(t.FillStateChanged);

    // The end-of-fill report names no reel: even with one reel active it ends nothing
    // (the reel may be another workstation's); the dispense record naming it does.
    t.FillStateChanged = false;
    clockMs = 900;
    receive("81  Fill ended\r\n");
    EXPECT_FALSE(entry(0, "Finished").toBool());
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});
    EXPECT_TRUE(t.FillStateChanged);
    EXPECT_EQ(statusLine.statusText(), "Fill ended");
    clockMs = 950;
    receive("92REEL=3,QTY=1");
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_EQ(entry(0, "FinishTime").toInt(), 950);
    EXPECT_FALSE(entry(1, "Finished").toBool());
    EXPECT_TRUE(t.ActiveReels.isEmpty());

    // A refused start: Started becomes false, StartTime is still written.
    requestFill(1);
    t.DispenseQueue->first();
    clockMs = 1000;
    receive("82  Reel Busy");
    EXPECT_FALSE(entry(1, "Started").toBool());
    EXPECT_FALSE(entry(1, "Started").isNull());
    EXPECT_EQ(entry(1, "StartTime").toInt(), 1000);
    EXPECT_EQ(entry(0, "StartTime").toInt(), 500);
    EXPECT_EQ(statusLine.statusText(), "Reel Busy");

    // Two characters only: an empty text.
    receive("80");
    EXPECT_EQ(statusLine.statusText(), "");
    EXPECT_EQ(t.Messages.StatusMessages.last(), "");
    EXPECT_EQ(t.DispenseQueue->recordCount(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, WithSeveralReelsActiveAnEndOfFillReportEndsNoneOfThem)
{
    // Reels 3, 4 and 5 flow; reel 4's end comes as a dispense record and an end-of-fill
    // report, in the order the server chose. Only reel 4 and its entry end.
    for (const bool endOfFillFirst : {true, false}) {
        SCOPED_TRACE(endOfFillFirst ? "end-of-fill report first" : "dispense record first");
        Tdm& t = create();
        for (int reel : {3, 4, 5})
            addRunningEntry(reel);
        t.DispenseQueue->first();
        if (endOfFillFirst)
            receive("81  Fill complete");
        receive("92REEL=4,QTY=2.5");
        if (!endOfFillFirst)
            receive("81  Fill complete");
        EXPECT_EQ(t.ActiveReels, (QStringList{"3", "5"}));
        EXPECT_EQ(t.Messages.StatusMessages.last(), endOfFillFirst ? "Reel Inactive : 4" : "Fill complete");
        EXPECT_FALSE(entry(0, "Finished").toBool());
        EXPECT_TRUE(entry(1, "Finished").toBool());
        EXPECT_FALSE(entry(2, "Finished").toBool());

        // Then reel 5 ends the same way: reel 3, alone now, still runs.
        if (endOfFillFirst)
            receive("81  Fill complete");
        receive("92REEL=5,QTY=1");
        if (!endOfFillFirst)
            receive("81  Fill complete");
        EXPECT_EQ(t.ActiveReels, QStringList{"3"});
        EXPECT_FALSE(entry(0, "Finished").toBool());
        EXPECT_TRUE(entry(2, "Finished").toBool());

        // And reel 3's own reports end it.
        receive("81  Fill complete");
        receive("92REEL=3,QTY=1");
        EXPECT_TRUE(t.ActiveReels.isEmpty());
        EXPECT_TRUE(entry(0, "Finished").toBool());
        EXPECT_EQ(t.DispenseQueue->recordCount(), 3);
        EXPECT_EQ(t.Messages.TransactionMessages.size(), 3);
        tdm.reset();
    }
}

TEST_F(DataModule, FillReportsWithAnEmptyQueueStampNothing)
{
    Tdm& t = create();
    t.ActiveReels = {"3"};
    for (const char* report : {"80  Fill started", "82  Reel Busy", "81  Fill ended"}) {
        t.FillStateChanged = false;
        receive(report);
        EXPECT_EQ(statusLine.statusText(), QString::fromLatin1(report + 4));
        EXPECT_TRUE(t.FillStateChanged) << report;
        EXPECT_EQ(t.DispenseQueue->recordCount(), 0) << report;
    }
    EXPECT_TRUE(t.ActiveReels.isEmpty());  // the one active reel has ended
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DataModule, ADispenseRecordWritesTheTransactionTextAndEndsTheFill)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Tdm& t = create();
    receive("6" + settingsPacket("L"));
    addRunningEntry(3);
    addEntry(4, false, false);
    requestFill(1);
    ASSERT_EQ(t.ActiveReels, (QStringList{"3", "4"}));
    t.FillStateChanged = false;
    clockMs = 7000;

    receive("92REEL=3,QTY=2.5,PRICE=\"1,20\"");
    const QLocale german;
    const QString stamp = german.toString(now.date(), QLocale::ShortFormat) + " "
                        + german.toString(now.time(), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(t.Messages.TransactionMessages, QStringList{"Reel 3 = 2,5 L : " + stamp});
    EXPECT_EQ(statusLine.history.mid(statusLine.history.size() - 2),
              (QStringList{"Reel 3 = 2,5 L : " + stamp, "Reel Inactive : 3"}));
    EXPECT_EQ(t.Messages.StatusMessages.last(), "Reel Inactive : 3");
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_EQ(entry(0, "FinishTime").toInt(), 7000);
    EXPECT_EQ(t.ActiveReels, QStringList{"4"});
    EXPECT_TRUE(t.FillStateChanged);
}

TEST_F(DataModule, TransactionReportsOfEveryKind)
{
    const struct {
        const char* message;
        QString status;          // the last status message
        int transactions;        // entries added to TransactionMessages
        bool reelSevenFinished;  // the running entry of reel 7
    } cases[] = {
        {"92QTY=2.5", "<>'' is not a valid integer value", 0, false},
        {"92REEL=x7,QTY=1", "<>'x7' is not a valid integer value", 0, false},
        {"92reel=7 qty=1", "Reel Inactive : 7", 1, true},
        {"92REEL=7", "Reel Inactive : 7", 1, true},
        {"91Fill on reel:7", "Fill on reel:7", 0, true},
        {"90Fill on reel : 7 done", "Fill on reel : 7 done", 0, true},
        {"90Flowing 12.5 L", "Flowing 12.5 L", 0, false},
        {"91No reel here:", "No reel here:", 0, false},
        {"93Reel:7", "", 0, false},
        {"9", "", 0, false},
    };
    for (const auto& c : cases) {
        Tdm& t = create();
        addRunningEntry(7);
        t.FillStateChanged = false;
        errors.clear();
        receive(c.message);
        EXPECT_EQ(t.Messages.StatusMessages.last(), c.status) << c.message;
        EXPECT_EQ(statusLine.statusText(), c.status) << c.message;
        EXPECT_EQ(t.Messages.TransactionMessages.size(), c.transactions) << c.message;
        EXPECT_EQ(entry(0, "Finished").toBool(), c.reelSevenFinished) << c.message;
        EXPECT_TRUE(t.FillStateChanged) << c.message;
        EXPECT_TRUE(errors.isEmpty()) << c.message;
        if (c.reelSevenFinished && c.message[1] != '2') {
            EXPECT_TRUE(entry(0, "FinishTime").isNull()) << c.message;  // reel reports do not stamp
        }
        tdm.reset();
    }
}

TEST_F(DataModule, AQuantityOfAnyLengthIsTaken)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Tdm& t = create();
    // As long as a message can hold: far beyond the 63 characters a server writes.
    const QString qty = QString(8080, '9') + ".5";
    ASSERT_LE(qty.size() + 13, lb::protocol::MaxRead);
    receive("92REEL=2,QTY=" + qty.toLatin1());
    ASSERT_EQ(t.Messages.TransactionMessages.size(), 1);
    EXPECT_TRUE(t.Messages.TransactionMessages.first().startsWith("Reel 2 = " + qty + "  : "));
}

TEST_F(DataModule, MessagesWithOtherCodesChangeNothing)
{
    Tdm& t = create();
    addEntry(3, true, false);
    t.ActiveReels = {"3"};
    for (const QByteArray& message : {QByteArray("4REEL=3"), QByteArray("0"), QByteArray("A81  x"),
                                     QByteArray("1"), QByteArray("\0" "81", 3)}) {
        receive(message);
    }
    EXPECT_EQ(t.Messages.StatusMessages.size(), 1);
    EXPECT_TRUE(statusLine.history.isEmpty());
    EXPECT_FALSE(t.FillStateChanged);
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});
    EXPECT_FALSE(entry(0, "Finished").toBool());
}

TEST_F(DataModule, MergedAndSplitMessagesAreAllApplied)
{
    Tdm& t = create();
    addEntry(3, false, false);
    requestFill(0);
    const QByteArray stream = "6" + settingsPacket("L") + "\r\n80  started\r\n" + "5" + reelPacket({3, 4})
                            + "\r\n92REEL=3,QTY=1.5\r\n91done:3\r\n";
    // All at once, then cut at every packet boundary that is not a line end.
    receive(stream);
    EXPECT_EQ(t.SystemSettings->recordCount(), 1);
    EXPECT_EQ(t.ReelData->recordCount(), 2);
    EXPECT_TRUE(entry(0, "Started").toBool());
    EXPECT_EQ(t.Messages.TransactionMessages.size(), 1);
    const QStringList firstRun = t.Messages.StatusMessages.mid(1);
    EXPECT_EQ(firstRun, (QStringList{"Retrieved System Settings", "started", "Retrieved Outlet Map",
                                      "Reel Inactive : 3", "done:3"}));
    tdm.reset();

    Tdm& u = create();
    addEntry(3, false, false);
    requestFill(0);
    const qsizetype settingsEnd = stream.indexOf("80  started");
    const qsizetype mapStart = stream.indexOf("\r\n5") + 2;
    for (const QByteArray& piece : {stream.left(40), stream.mid(40, settingsEnd - 40), stream.mid(settingsEnd, mapStart + 50 - settingsEnd),
                                    stream.mid(mapStart + 50)})
        receive(piece);
    EXPECT_EQ(u.Messages.StatusMessages.mid(1), firstRun);
    EXPECT_EQ(u.ReelData->recordCount(), 2);
}

TEST_F(DataModule, ALineEndInsideAServerTextMakesNoMessageOfItsOwn)
{
    Tdm& t = create();
    addEntry(3, false, false);
    requestFill(0);
    receive("5" + reelPacket({3, 4}));
    receive("80  Reel 3 started\r\n9 litres requested");
    receive("90Pumping\r\n8 bar\r\n");
    receive("90Pressure\r\n5<6 bar\r\n");
    receive("81  done");
    EXPECT_EQ(t.Messages.StatusMessages.mid(1),
              (QStringList{"Retrieved Outlet Map", "Reel 3 started\r\n9 litres requested", "Pumping\r\n8 bar",
                           "Pressure\r\n5<6 bar", "done"}));
    EXPECT_TRUE(entry(0, "Started").toBool());
    EXPECT_FALSE(entry(0, "Finished").toBool());  // the end-of-fill report names no reel
    EXPECT_EQ(t.ReelData->recordCount(), 2);
    EXPECT_TRUE(t.Messages.TransactionMessages.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// A server that sends part of a packet and then other messages: what it sends while the
// packet is open is part of the packet; once nothing has arrived for the stall time the
// packet goes with one status message, and the next read is a message again. The reports
// the packet swallowed may have been this client's: its requested fill becomes unknown,
// keeps its reel active and takes no answer on this connection any more.
TEST_F(DataModule, APacketTheServerLeftUnfinishedIsDroppedAfterTheStall)
{
    packetStallMs = 20;
    Tdm& t = create();
    addEntry(3, false, false);
    requestFill(0);
    receive("5" + reelPacket({3, 4}));
    const QByteArray cut = "5" + reelPacket({3}).left(200);
    // Glued to the cut bytes, neither after a line end nor at a read's start: lost with the
    // packet (a report in a read of its own is recovered from its bytes).
    receive(cut + "80  Reel 3 started");
    const QString dropped = lb::protocol::droppedPacketText(lb::protocol::unfinishedPacketText(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Messages.StatusMessages.contains(dropped); }, lbtest::ConditionDeadlineMs));
    QCoreApplication::processEvents();
    receive("80  Reel 3 started");  // cannot be told from an answer to another request
    receive("81  done");
    EXPECT_EQ(t.Messages.StatusMessages.mid(1),
              (QStringList{"Retrieved Outlet Map", dropped, lb::LookupText(104) + "3",
                           "Reel 3 started", "done"}));
    EXPECT_EQ(t.ReelData->recordCount(), 2);  // the cut packet replaced nothing
    ASSERT_EQ(t.fillBook().fills().size(), 1u);
    EXPECT_EQ(t.fillBook().fills()[0].state, lb::FillState::Unknown);
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});
    EXPECT_FALSE(entry(0, "Finished").toBool());
    // The request's one answer came, in the lost bytes or after them: none can still
    // come, so a report naming the reel ends the fill and releases the reel.
    receive("91 bay:3");
    EXPECT_TRUE(t.ActiveReels.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// Reports sent while a packet runs on to the cap were taken for its bytes: the fills that
// were running become unknown as after a stall.
TEST_F(DataModule, APacketRunningToTheCapLeavesRunningFillsUnknown)
{
    Tdm& t = create();
    addEntry(3, false, false);
    requestFill(0);
    receive("80  Reel 3 started");
    ASSERT_EQ(t.fillBook().fills()[0].state, lb::FillState::Started);
    receive("7<?xml version=\"1.0\"?>  <DATAPACKET Version=\"2.0\"><ROWDATA>");
    const QByteArray rows = QByteArray(256 * 1024, 'x').prepend("<ROW A=\"").append("\"/>");
    for (qsizetype sent = 0; sent <= lb::protocol::MaxPacketBytes; sent += rows.size())
        receive(rows);
    EXPECT_EQ(t.fillBook().fills()[0].state, lb::FillState::Unknown);
    EXPECT_TRUE(t.Messages.StatusMessages.contains(lb::LookupText(104) + "3"));
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});
}

// A packet whose end comes in a later read is never dropped, and the stall time is the
// settings' PacketStallSeconds when no other is given.
TEST_F(DataModule, TheStallTimeIsASettingAndAFinishedPacketIsNeverDropped)
{
    packetStallMs.reset();
    writeFile("LbRemote.ini", "[Client]\r\nPacketStallSeconds=1\r\n");
    Tdm& t = create();
    const QByteArray packet = "5" + reelPacket({3, 4, 5});
    receive(packet.left(100));
    receive(packet.mid(100));
    QElapsedTimer clock;
    clock.start();
    receive("7" + reelPacket({3}).left(120));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return t.Messages.StatusMessages.contains(lb::protocol::droppedPacketText(lb::protocol::unfinishedPacketText(), 0)); },
        lbtest::ConditionDeadlineMs));
    EXPECT_GE(clock.elapsed(), 900);  // a coarse timer may fire up to 5 % early
    EXPECT_EQ(t.Messages.StatusMessages.filter(lb::protocol::unfinishedPacketText()).size(), 1);
    EXPECT_EQ(t.ReelData->recordCount(), 3);
}

// An outlet map as an older server writes it, its self-closed PARAMS closed a second time,
// fills the reel data whole, wherever the reads cut it, and a report after it is read.
TEST_F(DataModule, AnOutletMapWithTheOldWritersExtraParamsEndTagFillsTheReelData)
{
    Tdm& t = create();
    QByteArray packet = "5" + reelPacket({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(packet.contains("/></METADATA>"));
    packet.replace("/></METADATA>", "/></PARAMS></METADATA>");
    const qsizetype params = packet.indexOf("</PARAMS>");
    for (const qsizetype cut : {params, params + 5, packet.size() - 3}) {
        receive(packet.left(cut));
        receive(packet.mid(cut) + "\r\n80  after\r\n");
        EXPECT_EQ(t.ReelData->recordCount(), 12) << "cut at " << cut;
        EXPECT_EQ(t.Messages.StatusMessages.mid(t.Messages.StatusMessages.size() - 2),
                  (QStringList{"Retrieved Outlet Map", "after"}));
    }
}

// A comment after a packet's root belongs to the packet's file, not to the messages: the
// line end and report code inside it make no report.
TEST_F(DataModule, ACommentAfterAPacketMakesNoMessage)
{
    Tdm& t = create();
    addRunningEntry(3);
    receive("5" + reelPacket({3}) + "<!-- saved\r\n81 by x -->");
    receive("80  next\r\n");
    EXPECT_EQ(t.Messages.StatusMessages.mid(1), (QStringList{"Retrieved Outlet Map", "next"}));
    EXPECT_FALSE(entry(0, "Finished").toBool());
}

// A packet cut off by a server that goes on reporting every second: the stall never ends
// it, its lifetime (PacketLifetimeSeconds, kept within 30 to 3600) does, and the reports
// and the dispense record sent meanwhile are read from its bytes, the status log saying
// how many. The clock is the injected one.
TEST_F(DataModule, ReportsAfterACutPacketAreRecoveredAtItsLifetimeAndCounted)
{
    writeFile("LbRemote.ini", "[Client]\r\nPacketLifetimeSeconds=5\r\n");  // kept at 30
    Tdm& t = create();
    receive("6" + settingsPacket("L"));
    addRunningEntry(3);
    receive("5" + reelPacket({3, 4}));
    const QByteArray cut = "5" + reelPacket({3}).left(200);
    receive(cut);
    const auto dropped = [&] { return t.Messages.StatusMessages.filter(lb::protocol::unfinishedPacketText()); };
    for (int second = 1; second <= 20; ++second) {
        clockMs += 1000;
        receive(second == 10 ? "92REEL=3,QTY=2.00\r\n" : "80  Progress " + QByteArray::number(second) + "\r\n");
    }
    EXPECT_TRUE(dropped().isEmpty());  // 20 s: within the lifetime
    EXPECT_TRUE(t.Messages.TransactionMessages.isEmpty());
    clockMs += 10000;
    receive("81  done\r\n");
    EXPECT_EQ(dropped(), QStringList{lb::protocol::droppedPacketText(lb::protocol::unfinishedPacketText(), 21)});
    EXPECT_EQ(t.Messages.TransactionMessages.size(), 1);
    EXPECT_TRUE(t.Messages.StatusMessages.contains("Progress 19"));
    EXPECT_TRUE(t.Messages.StatusMessages.contains("done"));
    EXPECT_EQ(t.ReelData->recordCount(), 2);  // the cut packet replaced nothing
}

TEST_F(DataModule, AnOversizedPacketIsDroppedWithAStatusMessage)
{
    Tdm& t = create();
    receive("7<?xml version=\"1.0\"?>  <DATAPACKET Version=\"2.0\"><ROWDATA>");
    const QByteArray rows = QByteArray(256 * 1024, 'x').prepend("<ROW A=\"").append("\"/>");
    for (qsizetype sent = 0; sent <= lb::protocol::MaxPacketBytes; sent += rows.size())
        receive(rows);
    const QString dropped = lb::protocol::droppedPacketText(lb::protocol::oversizedPacketText(), 0);
    EXPECT_EQ(statusLine.statusText(), dropped);
    receive("</ROWDATA></DATAPACKET>\r\n80  after\r\n");
    EXPECT_EQ(t.Messages.StatusMessages.mid(1), (QStringList{dropped, "after"}));
    EXPECT_TRUE(t.Users->isOpen());
    EXPECT_EQ(t.Users->recordCount(), 0);
}

}  // namespace
