// Batch files on their own: the dialogs' settings, the folder and name the two dialogs
// of a page share, reading a file whole before the queue is touched (fill state reset,
// a peer's change log applied), and replacing the queue all or nothing.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/dispensing/batchfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using lb::DataSet;
using lb::Error;

// Builds the METADATA field list for the thirteen queue columns, from the autoincrement FillNumber
// to FinishTime. The hand-written packets below share this layout, so each one differs only in the
// part its case spoils.
QByteArray fieldsXml()
{
    return "<FIELDS><FIELD attrname=\"FillNumber\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
           "<FIELD attrname=\"Grade\" fieldtype=\"string\" WIDTH=\"40\"/><FIELD attrname=\"Reel\" fieldtype=\"i4\"/>"
           "<FIELD attrname=\"Qty\" fieldtype=\"r8\"/><FIELD attrname=\"P1\" fieldtype=\"string\" WIDTH=\"40\"/>"
           "<FIELD attrname=\"P2\" fieldtype=\"string\" WIDTH=\"40\"/><FIELD attrname=\"P3\" fieldtype=\"string\" WIDTH=\"40\"/>"
           "<FIELD attrname=\"P4\" fieldtype=\"string\" WIDTH=\"40\"/><FIELD attrname=\"WaitForStart\" fieldtype=\"boolean\"/>"
           "<FIELD attrname=\"Started\" fieldtype=\"boolean\"/><FIELD attrname=\"Finished\" fieldtype=\"boolean\"/>"
           "<FIELD attrname=\"StartTime\" fieldtype=\"i4\"/><FIELD attrname=\"FinishTime\" fieldtype=\"i4\"/></FIELDS>";
}

// Each test gets its own temporary folder and an empty, open queue built from the field list the
// code under test uses, so no file or entry carries over from one test to the next.
class BatchFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DataSet queue{QStringLiteral("DispenseQueue"), lb::dispenseQueueFields()};

    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, which matters because every path
        // the tests build points into this folder.
        ASSERT_TRUE(dir.isValid());
        queue.open();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Returns the full path, so a case table can name a file in the same expression that creates
    // it. EXPECT is used because gtest's ASSERT works only in a void function. The QFile closes
    // and flushes when it leaves scope, before anyone reads the path.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }

    // Appends and posts one complete entry. P1 comes from the reel ("J-3" for reel 3), and P4
    // holds XML's special characters, so a save and load that keeps them shows such text survives
    // the file.
    static void add(DataSet& set, const QString& grade, int reel, double qty, bool started, bool finished,
                    int startTime, int finishTime, bool wait = false)
    {
        set.append();
        set.setValue(QStringLiteral("Grade"), grade);
        set.setValue(QStringLiteral("Reel"), reel);
        set.setValue(QStringLiteral("Qty"), qty);
        set.setValue(QStringLiteral("P1"), QStringLiteral("J-") + QString::number(reel));
        set.setValue(QStringLiteral("P4"), QStringLiteral("Tech <&> \"x\""));
        set.setValue(QStringLiteral("WaitForStart"), wait);
        set.setValue(QStringLiteral("Started"), started);
        set.setValue(QStringLiteral("Finished"), finished);
        set.setValue(QStringLiteral("StartTime"), startTime);
        set.setValue(QStringLiteral("FinishTime"), finishTime);
        set.post();
    }

    // Every entry as "grade/reel/qty/P1/P4/wait/started/finished/start/finish".
    static QStringList entries(DataSet& set)
    {
        QStringList out;
        // Reads by row index through valueAt, which leaves the queue's cursor where it was.
        // toString turns booleans into "true"/"false" and a whole quantity 2 into "2", as the
        // expected strings below use.
        for (int r = 0; r < set.recordCount(); ++r) {
            QStringList values;
            for (const char* field : {"Grade", "Reel", "Qty", "P1", "P4", "WaitForStart", "Started", "Finished",
                                      "StartTime", "FinishTime"})
                values << set.valueAt(r, field).toString();
            out << values.join('/');
        }
        return out;
    }

    // Loads the packet into a fresh queue-shaped set, so what comes back is what a queue would
    // hold after taking that packet.
    static QStringList loaded(const QByteArray& packet)
    {
        DataSet set(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        set.open();
        set.loadFromPacket(packet);
        return entries(set);
    }
};

// batchDialog takes only the title from its argument. The filter and suffix are fixed, and the
// folder and file name stay empty until a choice is remembered.
TEST_F(BatchFileTest, EveryBatchDialogHasTheDataFileFilterAndTheXmlExtension)
{
    const lb::FileDialogRequest dialog = lb::batchDialog(QStringLiteral("Load Batch Fills"));
    EXPECT_EQ(dialog.title, "Load Batch Fills");
    EXPECT_EQ(dialog.filter, "Data Files (*.xml)|*.xml");
    EXPECT_EQ(dialog.defaultSuffix, "xml");
    EXPECT_TRUE(dialog.initialFolder.isEmpty());
    EXPECT_TRUE(dialog.fileName.isEmpty());
}

TEST_F(BatchFileTest, AChoiceInEitherDialogIsProposedByBoth)
{
    // Both requests are passed by reference, so one call updates the pair. For "sub/night.xml"
    // both get the folder dir/sub, a folder that is never created here.
    lb::FileDialogRequest open = lb::batchDialog("open"), save = lb::batchDialog("save");
    const QString chosen = path("sub/night.xml");
    lb::rememberBatchChoice(chosen, open, save);
    for (const lb::FileDialogRequest* dialog : {&open, &save}) {
        EXPECT_EQ(dialog->initialFolder, dir.filePath("sub"));
        EXPECT_EQ(dialog->fileName, chosen);
    }
    EXPECT_EQ(open.title, "open");
    EXPECT_EQ(save.title, "save");
    EXPECT_EQ(save.filter, "Data Files (*.xml)|*.xml");
}

// Fill state set on the first two entries must not come back. In the expected texts Started and
// Finished read "false" and both times 0, while WaitForStart, true on the first entry, is kept as
// saved.
TEST_F(BatchFileTest, SavedAndOpenedAgainGivesTheSameEntriesInOrderWithoutFillState)
{
    add(queue, "SAE 30", 3, 12.5, true, true, 1500, 9000, true);
    add(queue, "ATF", 1, 2, true, false, 1700, 0);
    add(queue, "Grease", 7, 0.25, false, false, 0, 0);
    queue.saveToFile(path("batch.xml"));

    // readBatchForQueue only returns a packet and leaves the fixture's queue untouched; loaded
    // shows what that packet would give a queue.
    const QStringList read = loaded(lb::readBatchForQueue(path("batch.xml")));
    EXPECT_EQ(read, (QStringList{"SAE 30/3/12.5/J-3/Tech <&> \"x\"/true/false/false/0/0",
                                 "ATF/1/2/J-1/Tech <&> \"x\"/false/false/false/0/0",
                                 "Grease/7/0.25/J-7/Tech <&> \"x\"/false/false/false/0/0"}));
    // The packet handed to the queue carries no change log of the reset.
    EXPECT_FALSE(lb::readBatchForQueue(path("batch.xml")).contains("RowState"));
}

// Only the current content is expected: the kept row, the new version of the modified row, and the
// inserted row, with the deleted row gone. The new version has no Reel of its own, so only its
// grade and its quantity 2.5 are checked.
TEST_F(BatchFileTest, AFileWithAPeersChangeLogOpensAsItsCurrentContent)
{
    // Row 1 kept, row 2 modified (its original marked 1, the new version 8), row 3
    // deleted, row 4 inserted.
    const QByteArray packet =
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>" + fieldsXml() +
        "<PARAMS CHANGE_LOG=\"4 0 4 2 1 8 3 0 2\" AUTOINCVALUE=\"5\"/></METADATA><ROWDATA>"
        "<ROW FillNumber=\"1\" Grade=\"kept\" Reel=\"1\" Qty=\"1\" Started=\"TRUE\" StartTime=\"10\"/>"
        "<ROW RowState=\"1\" FillNumber=\"2\" Grade=\"old\" Reel=\"2\" Qty=\"2\"/>"
        "<ROW RowState=\"8\" Grade=\"new\" Qty=\"2.5\"/>"
        "<ROW RowState=\"2\" FillNumber=\"3\" Grade=\"gone\" Reel=\"3\" Qty=\"3\"/>"
        "<ROW RowState=\"4\" FillNumber=\"4\" Grade=\"added\" Reel=\"4\" Qty=\"4\" Finished=\"TRUE\" FinishTime=\"99\"/>"
        "</ROWDATA></DATAPACKET>";
    const QString file = write("peer.xml", packet);
    const QStringList read = loaded(lb::readBatchForQueue(file));
    // ASSERT, because the checks below index read[0] to read[2]; on failure its message prints
    // every entry that was read.
    ASSERT_EQ(read.size(), 3) << read.join('\n').toStdString();
    EXPECT_TRUE(read[0].startsWith("kept/1/1/")) << read[0].toStdString();
    EXPECT_TRUE(read[1].startsWith("new/")) << read[1].toStdString();
    EXPECT_TRUE(read[1].contains("/2.5/")) << read[1].toStdString();
    EXPECT_TRUE(read[2].startsWith("added/4/4/")) << read[2].toStdString();
    // The last four fields are Started, Finished, StartTime and FinishTime. So the Started and
    // StartTime 10 of the kept row, and the Finished and FinishTime 99 of the inserted row, must
    // all read as reset.
    for (const QString& entry : read)
        EXPECT_TRUE(entry.endsWith("/false/false/0/0")) << entry.toStdString();
}

TEST_F(BatchFileTest, AFileThatCannotBeReadRaisesAnErrorNamingIt)
{
    // Each case fails at a different stage: the file is absent, it is not XML, it holds another
    // field list, it ends inside a ROW, or it has "three" in the integer field Reel.
    const struct {
        const char* what;
        QString file;
    } cases[] = {
        {"missing", path("missing.xml")},
        {"not XML", write("text.xml", "Reel;Qty\r\n3;12\r\n")},
        {"another data set", write("users.xml", "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                                               "<FIELD attrname=\"PIN\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
                                               "<ROWDATA><ROW PIN=\"1\"/></ROWDATA></DATAPACKET>")},
        {"cut short", write("short.xml", "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA>" + fieldsXml() +
                                             "<PARAMS/></METADATA><ROWDATA><ROW Grade=\"A\" Reel=\"1\"")},
        {"a value that does not convert",
         write("value.xml", "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA>" + fieldsXml() +
                                "<PARAMS/></METADATA><ROWDATA><ROW Grade=\"A\" Reel=\"three\"/></ROWDATA></DATAPACKET>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            lb::readBatchForQueue(c.file);
            // Reached only when readBatchForQueue returned normally. An exception of another type
            // than lb::Error would escape and fail the test as uncaught.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The path is looked for in native separators, the form the message is expected to
            // show it in.
            EXPECT_TRUE(e.text().contains(QDir::toNativeSeparators(c.file))) << e.text().toStdString();
        }
    }
}

// A packet cut off after METADATA must throw and leave the queue open with its two entries; a
// sound packet must replace them wholly.
TEST_F(BatchFileTest, ReplacingTheQueueIsAllOrNothing)
{
    add(queue, "A", 1, 1, true, false, 5, 0);
    add(queue, "B", 2, 2, false, false, 0, 0);
    const QStringList before = entries(queue);

    try {
        lb::replaceQueueEntries(queue, "<DATAPACKET Version=\"2.0\"><METADATA>");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
    EXPECT_TRUE(queue.isOpen());
    EXPECT_EQ(entries(queue), before);

    DataSet other(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    other.open();
    add(other, "C", 3, 3, false, false, 0, 0);
    // The packet of a second queue-shaped set that holds the single entry C.
    lb::replaceQueueEntries(queue, other.toPacket());
    EXPECT_EQ(entries(queue), entries(other));
    // New entries go on numbering after the replaced ones.
    add(queue, "D", 4, 4, false, false, 0, 0);
    // last() puts the cursor on D. The old queue had given out 1 and 2, the packet only 1, so D
    // numbered 2 rather than 3 shows the counter came with the packet.
    queue.last();
    EXPECT_EQ(queue.asInteger("FillNumber"), 2);
}

// The sample is found through the LB_ASSETS_DIR macro. It must give five entries: the first on
// reel 1 with 12.5 and P1 "J1001", and all of them with WaitForStart, Started and Finished false
// and both times 0.
TEST_F(BatchFileTest, TheSampleBatchOpensWithEntriesForTheSimulatorsReels)
{
    // The demo's batch, found from this file's place in the tree.
    const QString sample = QStringLiteral(LB_ASSETS_DIR "/demo/SampleBatch.xml");
    const QStringList read = loaded(lb::readBatchForQueue(sample));
    ASSERT_EQ(read.size(), 5);
    EXPECT_TRUE(read[0].startsWith("15W-40 Engine Oil/1/12.5/J1001/")) << read[0].toStdString();
    for (const QString& entry : read)
        EXPECT_TRUE(entry.endsWith("/false/false/false/0/0")) << entry.toStdString();
}

}  // namespace
