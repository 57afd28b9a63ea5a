// The data module writes every dispense record to the journal before anything else
// happens with it, with the operator, the prompts and the running entry of the reel.
#include "client/core/dataparts.h"
#include "client/core/journal/journal.h"
#include "client/core/journal/journalchain.h"
#include "client/core/journal/journalrecord.h"
#include "tests/core/datamodulefixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/journalfile.h"

namespace {

using lb::DataSet;

class DataJournal : public lbtest::DataModule {
protected:
    // Builds the journal path the data module is expected to use: the fixture's folder plus
    // lb::Journal::fileName from today's date and the computer name "WS-7". Tests that restart the
    // module or loop over cases remove this file so that each case starts with an empty journal.
    QString journalFile() const { return path(lb::Journal::fileName(now.date(), QStringLiteral("WS-7"))); }

    static QList<lbtest::JournalLine> journalRecords(const QString& file) { return lbtest::readJournal(file); }

    // Two user records, each a number and a name. The first test expects Operator "Bob Greaser",
    // so the OperatorPIN "04321" set in createLoggedIn resolves to the record numbered 4321.
    static QByteArray usersPacket()
    {
        DataSet s(QStringLiteral("Users"), lb::usersFields());
        s.open();
        s.appendRecord({1234, QStringLiteral("Ann Fitter")});
        s.appendRecord({4321, QStringLiteral("Bob Greaser")});
        return s.toPacket();
    }

    // One settings record whose prompt labels and units reappear in every journal line as Prompt1,
    // Prompt2 and Units.
    static QByteArray promptSettingsPacket()
    {
        DataSet s(QStringLiteral("SystemSettings"), lb::systemSettingsFields());
        s.open();
        s.append();
        s.setValue(QStringLiteral("UsePIN"), true);
        s.setValue(QStringLiteral("Prompt1"), QStringLiteral("Job Number"));
        s.setValue(QStringLiteral("Prompt2"), QStringLiteral("Registration"));
        s.setValue(QStringLiteral("Units"), QStringLiteral("L"));
        s.post();
        return s.toPacket();
    }

    // Logged in as Bob with the site's settings, users and reels 3 and 5.
    lb::Tdm& createLoggedIn()
    {
        // Settings, users and reels arrive as received packets before the PIN is set, so the
        // operator lookup has its users by then.
        lb::Tdm& t = create();
        receive("6" + promptSettingsPacket());
        receive("7" + usersPacket());
        receive("5" + reelPacket({3, 5}));
        t.OperatorPIN = QStringLiteral("04321");
        return t;
    }

    // Edits the queue record at the given position in place. P2 holds a comma and quotes so that
    // the journal's field quoting is exercised. StartTime is in milliseconds on the same scale as
    // clockMs.
    void setRunning(int position, qint32 startMs, const QString& p1, double qty)
    {
        DataSet* q = tdm->DispenseQueue;
        q->moveTo(position);
        q->edit();
        q->setValue(QStringLiteral("P1"), p1);
        q->setValue(QStringLiteral("P2"), QStringLiteral("AB, \"12\""));
        q->setValue(QStringLiteral("Qty"), qty);
        q->setValue(QStringLiteral("StartTime"), startMs);
        q->post();
    }
};

// Counts the journal's lines whenever the status line changes.
class JournalWatchingStatusLine : public lbtest::RecordingStatusLine {
public:
    QString file;
    QList<int> linesSeen;
    // Counts the newline characters in the journal at the moment the status text changes, or 0 if
    // the file cannot be opened. The first count therefore shows what was already on disk before
    // any text was shown.
    void setStatusText(const QString& text) override
    {
        QFile f(file);
        linesSeen << (f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0);
        RecordingStatusLine::setStatusText(text);
    }
};

TEST_F(DataJournal, ADispenseRecordIsJournalledWithItsFillAsAtStartBeforeAnythingElseHappens)
{
    lb::Tdm& t = createLoggedIn();
    t.QueueFile = path(QStringLiteral("morning.xml"));  // the file the queue was opened from
    addEntry(3, true, true);  // an earlier fill of the reel, finished
    addEntry(3, false, false);
    setRunning(1, 1000, QStringLiteral("J-17"), 200.0);
    clockMs = 1000;
    requestFill(1);
    receive("80  Fill started");
    addRunningEntry(5);
    // What changes after Start reaches no journal line of the fill: another operator
    // logs in, another batch is opened, the entry is edited.
    t.OperatorPIN = QStringLiteral("1234");
    t.QueueFile = path(QStringLiteral("evening.xml"));
    setRunning(1, 1000, QStringLiteral("J-99"), 5.0);
    clockMs = 4000;  // three seconds after the start report
    // Installed only after every change, so its first count comes from the status update that the
    // dispense record triggers.
    JournalWatchingStatusLine watching;
    watching.file = journalFile();
    t.Messages.setStatusLine(&watching);

    receive("92REEL=3,QTY=199.50");
    ASSERT_FALSE(watching.linesSeen.isEmpty());
    EXPECT_EQ(watching.linesSeen.first(), 2);  // header and the record, before the first text

    const QList<lbtest::JournalLine> records = journalRecords(journalFile());
    ASSERT_EQ(records.size(), 1);
    const lbtest::JournalLine& r = records.first();
    EXPECT_EQ(r["Date"], lb::isoLocalTime(now));
    EXPECT_EQ(r["Computer"], "WS-7");
    EXPECT_EQ(r["Operator"], "Bob Greaser");
    EXPECT_EQ(r["Reel"], "3");
    EXPECT_EQ(r["Grade"], "SAE30");
    EXPECT_EQ(r["Quantity"], "199.50");
    EXPECT_EQ(r["Units"], "L");
    EXPECT_EQ(r["Requested"], "200");
    EXPECT_EQ(r["Free Flow"], "yes");  // the reel's MaxQty
    EXPECT_EQ(r["Prompt1"], "Job Number");
    EXPECT_EQ(r["P1"], "J-17");
    EXPECT_EQ(r["Prompt2"], "Registration");
    EXPECT_EQ(r["P2"], "AB, \"12\"");
    // The start report came at clockMs 1000 and the record at 4000, so Start is three seconds
    // before now.
    EXPECT_EQ(r["Start"], lb::isoLocalTime(now.addSecs(-3)));
    EXPECT_EQ(r["Finish"], lb::isoLocalTime(now));
    // Only the file name is kept, and it is the morning batch even though evening.xml was opened
    // later.
    EXPECT_EQ(r["Batch"], "morning.xml");
    EXPECT_EQ(r["Status"], "");
    // The PIN appears neither as a field nor as any value, not even as 4321 without its leading
    // zero.
    EXPECT_FALSE(r.contains("PIN"));
    EXPECT_FALSE(r.values().contains("4321"));
    // The journalled record still completes the queue entry it belongs to.
    EXPECT_TRUE(entry(1, "Finished").toBool());
}

TEST_F(DataJournal, RecordsOfNoFillOfThisClientOrUnreadableAreJournalledToo)
{
    createLoggedIn();
    addEntry(3, false, false);  // queued, not started
    // Reel 3 has only a queued entry, so this record matches no fill of this client.
    receive("92REEL=3,QTY=1.5");
    // The first message lacks REEL and the second has a reel that is not a number; both are still
    // journalled.
    receive("92QTY=2.5,NOTE=x");
    receive("92REEL=x7,QTY=1");
    const QList<lbtest::JournalLine> records = journalRecords(journalFile());
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0]["Reel"], "3");
    EXPECT_EQ(records[0]["Quantity"], "1.5");
    // No fill of this client: nobody of this client dispensed it.
    EXPECT_EQ(records[0]["Status"], "not started here");
    // Every field that would come from a matched fill stays empty, and Received is empty because
    // the record was readable.
    for (const char* field : {"Operator", "Grade", "Requested", "Free Flow", "P1", "Start", "Finish", "Batch", "Received"})
        EXPECT_EQ(records[0][field], "") << field;
    const struct {
        const char* reel;
        const char* qty;
        const char* received;
    } unreadable[] = {{"", "2.5", "QTY=2.5,NOTE=x"}, {"x7", "1", "REEL=x7,QTY=1"}};
    for (int i = 0; i < 2; ++i) {
        const lbtest::JournalLine& r = records[i + 1];
        EXPECT_EQ(r["Status"], "unreadable") << i;
        EXPECT_EQ(r["Received"], unreadable[i].received) << i;
        EXPECT_EQ(r["Reel"], unreadable[i].reel) << i;
        EXPECT_EQ(r["Quantity"], unreadable[i].qty) << i;
    }
    EXPECT_TRUE(tdm->Messages.StatusMessages.last().startsWith("<>"));
}

TEST_F(DataJournal, TheJournalTheDataModuleWritesVerifies)
{
    createLoggedIn();
    addRunningEntry(3);
    // P1 holds quotes, a comma and a newline, so a single record must still form one journal line
    // for the chain check to count it once.
    setRunning(0, 1000, QStringLiteral("J-\"17\",\nrear"), 20.0);
    for (const char* message : {"92REEL=3,QTY=19.50", "92REEL=5,QTY=1", "92QTY=2.5,NOTE=x", "92REEL=3,QTY=0.25"})
        receive(message);
    // Destroying and recreating the module on the same date and computer name makes the module
    // append to the same file and continue its chain.
    tdm.reset();
    createLoggedIn();  // a restart: the file is continued
    receive("92REEL=5,QTY=7");
    QFile f(journalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Checks the raw bytes against the chain seeded with lb::chain::start. Four records before the
    // restart plus one after give five chained lines with no break.
    const lb::chain::FileCheck check = lb::chain::check({bytes.constData(), size_t(bytes.size())}, {std::string(lb::chain::start)});
    EXPECT_TRUE(check.chained);
    EXPECT_EQ(check.lines, 5);
    EXPECT_EQ(check.breakLine, 0);
    ASSERT_TRUE(check.follows.has_value());
    const QList<lbtest::JournalLine> records = journalRecords(journalFile());
    ASSERT_EQ(records.size(), 5);
    // The last line's Chain field is the value the check ends on, so the next record can be
    // chained to it.
    EXPECT_EQ(records.last()["Chain"].toStdString(), check.lastChain);
}

// Reels 3 and 5 flow; each ends with its reports in the order the server chose. Every
// line carries its own fill's fields, even when the end-of-fill report came first or the
// fill is the last of an overlap to end.
TEST_F(DataJournal, EachLineIsItsOwnFillsWhicheverEndReportComesFirst)
{
    const struct {
        const char* name;
        QList<QByteArray> reel3, reel5;  // "%" stands for the reel
    } orders[] = {
        {"end-of-fill report first", {"81  done", "92REEL=3,QTY=1"}, {"81  done", "92REEL=5,QTY=2"}},
        {"dispense record first", {"92REEL=3,QTY=1", "81  done"}, {"92REEL=5,QTY=2", "81  done"}},
        {"reel report first", {"91Released:3", "92REEL=3,QTY=1", "81  done"}, {"91Released:5", "81  done", "92REEL=5,QTY=2"}},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        // A fresh module for each order; the journal is removed at the end of the loop, so each
        // order expects exactly two lines.
        lb::Tdm& t = createLoggedIn();
        addEntry(3, false, false, QStringLiteral("A"));
        addEntry(5, false, false, QStringLiteral("B"));
        // Both StartTime values are 0, yet the expected Start times differ. Start therefore
        // follows the clock at each start report: 1000 ms and 2000 ms, which is 3 and 2 seconds
        // before the 4000 ms end.
        setRunning(0, 0, QStringLiteral("J-3"), 30.0);
        setRunning(1, 0, QStringLiteral("J-5"), 50.0);
        clockMs = 1000;
        requestFill(0);
        receive("80  started");
        clockMs = 2000;
        requestFill(1);
        receive("80  started");
        clockMs = 4000;
        for (const QByteArray& m : order.reel3)
            receive(m);
        for (const QByteArray& m : order.reel5)
            receive(m);
        const QList<lbtest::JournalLine> records = journalRecords(journalFile());
        // Two lines whichever order the reports came in: none is lost and none is duplicated when
        // the end-of-fill report comes first.
        ASSERT_EQ(records.size(), 2);
        const struct {
            const char* reel;
            const char* grade;
            const char* requested;
            const char* p1;
            int startedAgo;
        } expected[] = {{"3", "A", "30", "J-3", 3}, {"5", "B", "50", "J-5", 2}};
        for (int i = 0; i < 2; ++i) {
            const lbtest::JournalLine& r = records[i];
            EXPECT_EQ(r["Reel"], expected[i].reel);
            EXPECT_EQ(r["Grade"], expected[i].grade);
            EXPECT_EQ(r["Requested"], expected[i].requested);
            EXPECT_EQ(r["P1"], expected[i].p1);
            EXPECT_EQ(r["Operator"], "Bob Greaser");
            EXPECT_EQ(r["Start"], lb::isoLocalTime(now.addSecs(-expected[i].startedAgo)));
            EXPECT_EQ(r["Finish"], lb::isoLocalTime(now));
            EXPECT_EQ(r["Status"], "");
        }
        // Both reels are released once both fills have ended.
        EXPECT_TRUE(t.ActiveReels.isEmpty());
        tdm.reset();
        QFile::remove(journalFile());
    }
}

// Reel 3 flows; the start on reel 5 is refused because another workstation fills there.
// That workstation's dispense record is not this client's: no operator, no fields.
TEST_F(DataJournal, AnotherWorkstationsDispenseAfterARefusalIsNotStartedHere)
{
    lb::Tdm& t = createLoggedIn();
    addRunningEntry(3, QStringLiteral("A"));
    addEntry(5, false, false, QStringLiteral("B"));
    // Queue position 1 is reel 5; the "82" reply refuses the start, so reel 5 never becomes a fill
    // of this client.
    requestFill(1);
    receive("82  Reel busy");
    receive("92REEL=5,QTY=7");
    receive("81  done");
    const QList<lbtest::JournalLine> records = journalRecords(journalFile());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]["Status"], "not started here");
    EXPECT_EQ(records[0]["Operator"], "");
    EXPECT_EQ(records[0]["Grade"], "");
    // Reel 3 stays the only active reel, and its entry at position 0 remains unfinished because no
    // record for reel 3 arrived.
    EXPECT_EQ(t.ActiveReels, QStringList{"3"});
    EXPECT_FALSE(entry(0, "Finished").toBool());
}

TEST_F(DataJournal, TheSettingsTurnTheJournalOffOrMoveIt)
{
    const struct {
        const char* ini;
        // With no ini, or with Enabled=1, the journal goes in the program folder. Enabled=0 leaves
        // the recorder with no path. Folder is taken relative to the program folder.
        const char* folder;  // relative to the program folder; null: no journal
    } cases[] = {
        {"", "."},
        {"[Journal]\r\nEnabled=1\r\n", "."},
        {"[Journal]\r\nEnabled=0\r\n", nullptr},
        {"[Journal]\r\nFolder=journals\r\n", "journals"},
    };
    for (const auto& c : cases) {
        writeFile(QStringLiteral("LbRemote.ini"), c.ini);
        lb::Tdm& t = create();
        receive("92REEL=3,QTY=1");
        // An empty expected path stands for no journal; cleanPath on both sides makes "./" and
        // separator differences compare equal.
        const QString expected = c.folder ? QDir(path(QLatin1String(c.folder))).filePath(lb::Journal::fileName(now.date(), QStringLiteral("WS-7"))) : QString();
        EXPECT_EQ(QDir::cleanPath(lb::dataModuleParts(t).recorder.path()), QDir::cleanPath(expected)) << c.ini;
        if (c.folder) {
            EXPECT_EQ(journalRecords(expected).size(), 1) << c.ini;
        }
        tdm.reset();
        QFile::remove(journalFile());
    }
    // The Enabled=0 case wrote nothing, and every other case's program-folder file was removed
    // inside the loop.
    EXPECT_FALSE(QFile::exists(journalFile()));
}

TEST_F(DataJournal, AJournalThatCannotBeWrittenIsShownOnceAndTheFillGoesOn)
{
    lb::Tdm& t = createLoggedIn();
    addRunningEntry(3);
    addRunningEntry(5);
    // Gives the file a known size, so the limit below can be set just past it.
    receive("92REEL=5,QTY=1");  // the file exists, with one record
    const qint64 size = QFileInfo(journalFile()).size();
    QStringList shown;
    {
        // A limit only 10 bytes past the current size leaves no room for the next record, so the
        // following two writes fail.
        lbtest::FileSizeLimit limit(static_cast<rlim_t>(size + 10));
        ASSERT_TRUE(limit.ok());
        receive("92REEL=3,QTY=2");
        shown << statusLine.statusText();
        receive("92REEL=3,QTY=3");
    }
    const QString error = "Cannot write the journal " + QDir::toNativeSeparators(journalFile()) + ": ";
    EXPECT_TRUE(shown.first().startsWith(error)) << shown.first().toStdString();
    // Two failed writes in a row produce one status message; TransactionMessages still counts all
    // three records.
    EXPECT_EQ(t.Messages.StatusMessages.filter(error).size(), 1) << t.Messages.StatusMessages.join('\n').toStdString();
    EXPECT_EQ(t.Messages.TransactionMessages.size(), 3);
    // The fills went on: both entries finished and their reels released.
    EXPECT_TRUE(entry(0, "Finished").toBool());
    EXPECT_TRUE(entry(1, "Finished").toBool());
    EXPECT_TRUE(t.ActiveReels.isEmpty());

    // Written again: the next failure is shown again.
    receive("92REEL=3,QTY=4");
    EXPECT_EQ(journalRecords(journalFile()).size(), 2);
    {
        lbtest::FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(journalFile()).size() + 10));
        receive("92REEL=3,QTY=5");
    }
    EXPECT_EQ(t.Messages.StatusMessages.filter(error).size(), 2);
    EXPECT_EQ(journalRecords(journalFile()).size(), 2);
}

TEST_F(DataJournal, ACutLastLineIsSetAsideAtStartWithAStatusMessage)
{
    create();
    receive("92REEL=3,QTY=1");
    tdm.reset();
    {
        QFile f(journalFile());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appends a line with no terminating newline, as if the write had been cut off.
        f.write("2024-03-09T14:05:07+00:00,WS-7,,3,,1.");
    }
    // On restart the module moves the partial line into a ".cut" file next to the journal and
    // reports where it went.
    lb::Tdm& t = create();
    const QString notice = "Journal " + QDir::toNativeSeparators(journalFile()) + ": a cut last line was set aside in "
                           + QDir::toNativeSeparators(journalFile() + ".cut");
    EXPECT_TRUE(t.Messages.StatusMessages.contains(notice)) << t.Messages.StatusMessages.join('\n').toStdString();
    receive("92REEL=4,QTY=2");
    const QList<lbtest::JournalLine> records = journalRecords(journalFile());
    // The new record follows the first one directly; the cut text is no longer in the journal.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1]["Reel"], "4");
}

TEST_F(DataJournal, AJournalFolderThatCannotBeMadeIsLoggedAtStartAndShownWithTheFirstDispense)
{
    // A plain file named "blocker" stands in the way, so the folder blocker/journal cannot be
    // created.
    writeFile(QStringLiteral("blocker"), "a file, not a folder");
    writeFile(QStringLiteral("LbRemote.ini"), "[Journal]\r\nFolder=blocker/journal\r\n");
    lb::Tdm& t = create();
    const QStringList logged = t.Messages.StatusMessages.filter("Cannot write the journal ");
    ASSERT_EQ(logged.size(), 1) << t.Messages.StatusMessages.join('\n').toStdString();
    receive("92REEL=3,QTY=1");
    // The error logged at start is the one shown on the status line with the first dispense.
    EXPECT_EQ(statusLine.statusText(), logged.first());
    receive("92REEL=3,QTY=2");
    // A second dispense logs the error again, but the status line then shows the reel's state
    // instead of the error.
    EXPECT_EQ(t.Messages.StatusMessages.filter("Cannot write the journal ").size(), 2);
    EXPECT_EQ(statusLine.statusText(), "Reel Inactive : 3");
    // Both dispenses were still handled even though neither could be journalled.
    EXPECT_EQ(t.Messages.TransactionMessages.size(), 2);
}

}  // namespace
