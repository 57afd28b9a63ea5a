// A seeded random sample of event sequences replayed through the real data module (its
// fill requests, cancel requests, received reports, closed connection and lost reports)
// and the queue page's real Open and Save (clicked, with the file dialog's answer), beside
// the model of the exploration test: after every event the buttons each row offers and
// the active reels agree, and the entries' Started, Finished, StartTime and FinishTime
// agree with what the model server truly did; at the end the journal, read back from its
// file, holds the lines the server's truth asks for.
#include "client/core/journal/journal.h"
#include "tests/dispensing/fillworld.h"
#include "tests/dispensing/queuepagefixture.h"
#include "tests/support/journalfile.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <random>

namespace {

using namespace lbtest::fills;
using lb::DataSet;
using lb::RecordId;

struct ExpectedLine {
    QString reel, status, operatorName, batch, grade, p1, requested;
};

class FillReplay : public lbtest::QueuePage {
protected:
    std::map<RecordId, RecordId> real;  // the model's entry -> the data module's
    lb::Tf_DispenseList* page = nullptr;
    int stamps = 0;  // entries seen started and finished, their stamps compared
    qsizetype requestsRead = 0;  // of the lines the peer received

    static QString pinOf(int operatorIndex) { return operatorIndex == 0 ? QStringLiteral("1111") : QStringLiteral("2222"); }

    QString batchPath(int batch) const { return QDir(dir.path()).filePath(batchName(batch)); }

    void writeBatches()
    {
        for (int batch : {0, 1}) {
            DataSet file(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
            file.open();
            for (int reel = 1; reel <= Reels; ++reel)
                appendEntry(file, {0, reel, 0});
            file.saveToFile(batchPath(batch));
        }
    }

    static void appendEntry(DataSet& queue, const Row& row)
    {
        queue.append();
        setEntry(queue, row);
        queue.post();
    }

    static void setEntry(DataSet& queue, const Row& row)
    {
        queue.setValue(QStringLiteral("Grade"), gradeOf(row));
        queue.setValue(QStringLiteral("Reel"), row.reel);
        queue.setValue(QStringLiteral("Qty"), quantityOf(row.reel, row.version));
        queue.setValue(QStringLiteral("P1"), jobOf(row.version));
    }

    // A data module, connected, with the model's queue loaded from its first batch file at
    // start, on the queue page.
    void begin(const World& w)
    {
        clockMs = w.clock;
        // Started with the batch file named, as "Lb_Clnt -f morning.xml" is.
        tdm.reset();
        lb::DataModuleEnvironment env;
        env.programFolder = dir.path();
        env.computerName = QStringLiteral("WS-7");
        env.connectionLost = lb::ShowConnectionLostPage;
        env.arguments = {QStringLiteral("Lb_Clnt"), QStringLiteral("-f"), batchPath(w.batch)};
        tdm = std::make_unique<lb::Tdm>(env);
        DataSet users(QStringLiteral("Users"), lb::usersFields());
        users.open();
        users.appendRecord({1111, operatorName(0)});
        users.appendRecord({2222, operatorName(1)});
        report("7" + users.toPacket());
        addReels({1, 2, 3});
        tdm->OperatorPIN = pinOf(w.operatorIndex);
        tdm->ServerAddress = QStringLiteral("127.0.0.1");
        tdm->ServerPort = QString::number(server.serverPort());
        tdm->Connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tdm->Connected && server.hasPendingConnections(); }, waitMs));
        peer = server.nextPendingConnection();
        real.clear();
        ASSERT_EQ(tdm->DispenseQueue->recordCount(), static_cast<int>(w.rows.size()));
        for (size_t i = 0; i < w.rows.size(); ++i)
            real[w.rows[i].entry] = tdm->DispenseQueue->recordIdAt(static_cast<int>(i));
        page = &open();
    }

    // The next sequence starts with a new data module and window.
    void end()
    {
        page = nullptr;
        peer = nullptr;
        lines.clear();
        pending.clear();
        requestsRead = 0;
        PageTestBed::TearDown();
        QFile::remove(journalPath());
        PageTestBed::SetUp();
    }

    // The server receives the request the model's server takes: a fill request ("8") or a
    // cancel ("9") for the reel, the next of its kind after those read before.
    void expectRequest(QChar code, int reel)
    {
        auto next = [&] {
            readPeer();
            for (qsizetype i = requestsRead; i < lines.size(); ++i)
                if (lines[i].startsWith(QLatin1Char('8')) || lines[i].startsWith(QLatin1Char('9')))
                    return i;
            return qsizetype(-1);
        };
        // Loopback delivers at once: a few turns of the event loop before waiting.
        for (int turn = 0; turn < 50 && next() < 0; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return next() >= 0; }, waitMs)) << "no request reached the server";
        const qsizetype at = next();
        requestsRead = at + 1;
        EXPECT_EQ(lines[at].at(0), code) << lines[at].toStdString();
        EXPECT_EQ(fillRecord(lines[at]).at(2), QString::number(reel)) << lines[at].toStdString();
    }

    void locate(RecordId modelEntry)
    {
        ASSERT_TRUE(real.count(modelEntry));
        const int position = tdm->DispenseQueue->positionOfRecord(real[modelEntry]);
        ASSERT_GE(position, 0);
        tdm->DispenseQueue->moveTo(position);
    }

    // The queue page's Open or Save button, the file dialog answering with the file.
    void clickFileButton(lb::TGradBtn* button, QList<std::optional<QString>>& answers, int batch)
    {
        ASSERT_TRUE(button->isEnabled());
        answers = {batchPath(batch)};
        lbtest::click(button);
        ASSERT_TRUE(answers.isEmpty()) << "the file dialog was not asked";
    }

    // The same event on the data module and the queue page.
    void replay(const World& before, const World& after, const Event& e)
    {
        const Row row = e.arg < static_cast<int>(before.rows.size()) ? before.rows[static_cast<size_t>(e.arg)] : Row{};
        DataSet& q = *tdm->DispenseQueue;
        switch (e.kind) {
        case Event::Start:
            // The page's Start, which also clears the entry's Started and Finished for its
            // new fill.
            locate(row.entry);
            lbtest::selectQueueRow(*page, q.recNo());
            page->UpdateFillButtons();  // the events before reached the data module alone
            ASSERT_TRUE(page->b2->isEnabled()) << "Start on reel " << row.reel;
            lbtest::click(page->b2);
            expectRequest(QLatin1Char('8'), row.reel);
            // The grid waits for the fill's first report; the model's next events may
            // come first, and they reach the data module alone.
            while (page->FillQueueDS->isSuspended())
                page->FillQueueDS->resume();
            break;
        case Event::Stop:
            // Stop is one click, whoever's the reel may be: the cancel goes out.
            ASSERT_TRUE(tdm->StopFill(tdm->OperatorPIN, row.reel));
            expectRequest(QLatin1Char('9'), row.reel);
            break;
        case Event::Remove:
            locate(row.entry);
            q.deleteRecord();
            break;
        case Event::Edit:
            locate(row.entry);
            q.edit();
            setEntry(q, after.rows[static_cast<size_t>(e.arg)]);
            q.post();
            break;
        case Event::Copy:
            appendEntry(q, after.rows.back());
            real[after.rows.back().entry] = q.recordId();
            break;
        case Event::Open: {
            clickFileButton(page->gbOpen, scripted.openAnswers, after.batch);
            // The file's entries first, then those carried for their fills (outstanding, or
            // stopped before their answer and able to start yet), known by their fills,
            // which carry the same ids in both books.
            ASSERT_EQ(q.recordCount(), static_cast<int>(after.rows.size()));
            real.clear();
            for (int i = 0; i < Reels; ++i)
                real[after.rows[static_cast<size_t>(i)].entry] = q.recordIdAt(i);
            for (const lb::Fill& mf : after.book.fills())
                for (const lb::Fill& rf : tdm->fillBook().fills())
                    if (mf.id == rf.id && (mf.outstanding() || mf.mayFlowAgain()))
                        real[mf.entry] = rf.entry;
            break;
        }
        case Event::Save: clickFileButton(page->gbSave, scripted.saveAnswers, after.batch); break;
        case Event::LogOut:
            // Allowed, as the model found; the other operator logs in.
            ASSERT_FALSE(lb::refuseLogoutWhileFillsFlow());
            tdm->OperatorPIN = pinOf(after.operatorIndex);
            break;
        case Event::Deliver: report(wireText(before.outbox[static_cast<size_t>(e.arg)])); break;
        case Event::Lose: tdm->ReportsMayBeLost(); break;
        case Event::Drop:
            tdm->ClientSessionClosed(10053);
            // The program would show the connect page until the reconnection; the replay
            // keeps the queue page, whose fills the model follows.
            EXPECT_EQ(takeRequest(), lb::PageCode::ConnectionLost);
            break;
        case Event::Reconnect: tdm->ClientSessionConnected(0); break;
        case Event::Sort:
        case Event::Answer:
        case Event::End:
        case Event::OtherStart:
            break;  // nothing reaches the client
        }
    }

    // The entry's stamps against what the server truly did with the entry's fills.
    void checkEntry(const World& w, const Row& row, int position)
    {
        DataSet& q = *tdm->DispenseQueue;
        const bool started = q.valueAt(position, "Started").toBool();
        const bool finished = q.valueAt(position, "Finished").toBool();
        bool trulyStarted = false;
        for (const Truth& t : w.truth)
            trulyStarted = trulyStarted || (t.entry == row.entry && t.started);
        EXPECT_TRUE(!started || trulyStarted) << "entry of reel " << row.reel << " marked started, never started";
        // An entry follows its newest fill: once that is known started, the entry is not
        // finished while the server still flows it.
        const std::optional<lb::Fill> newest = w.book.fillOfEntry(row.entry);
        if (newest && newest->started) {
            const Truth& t = w.truthOf(newest->id);
            EXPECT_TRUE(!finished || !t.started || t.ended)
                << "entry of reel " << row.reel << " marked finished while its newest fill flows";
        }
        if (started && finished) {
            // By the order of events: the stamps wrap.
            const auto startMs = static_cast<quint32>(q.valueAt(position, "StartTime").toInt());
            const auto finishMs = static_cast<quint32>(q.valueAt(position, "FinishTime").toInt());
            EXPECT_LT(static_cast<qint32>(startMs - finishMs), 1) << "entry of reel " << row.reel
                                                                   << " started after it finished";
            ++stamps;
        }
    }

    void compare(const World& w)
    {
        EXPECT_EQ(tdm->ActiveReels, w.book.activeReels());
        EXPECT_EQ(mainWindow->fillsFlow(), !logoutAllowed(w.book, false)) << "the logout rule";
        for (const Row& row : w.rows) {
            ASSERT_TRUE(real.count(row.entry));
            const RecordId entry = real[row.entry];
            const int position = tdm->DispenseQueue->positionOfRecord(entry);
            ASSERT_GE(position, 0) << "entry of reel " << row.reel;
            EXPECT_EQ(tdm->DispenseQueue->valueAt(position, "Reel").toInt(), row.reel);
            EXPECT_TRUE(lb::rowOffer(tdm->fillBook(), row.reel, entry, false)
                        == lb::rowOffer(w.book, row.reel, row.entry, false))
                << "row of reel " << row.reel;
            checkEntry(w, row, position);
        }
        EXPECT_EQ(tdm->DispenseQueue->recordCount(), static_cast<int>(w.rows.size()));
        ASSERT_EQ(tdm->fillBook().fills().size(), w.book.fills().size());
        for (size_t i = 0; i < w.book.fills().size(); ++i) {
            const lb::Fill& m = w.book.fills()[i];
            const lb::Fill& r = tdm->fillBook().fills()[i];
            EXPECT_EQ(r.id, m.id);
            EXPECT_EQ(r.reel, m.reel);
            EXPECT_EQ(r.state, m.state);
        }
    }

    // The journal line the server's truth asks for.
    static ExpectedLine expectedLine(const World& w, const Outcome& out)
    {
        ExpectedLine line;
        line.reel = QString::number(*out.deliveredReel);
        if (out.verdict == Verdict::NotStartedHere) {
            line.status = QStringLiteral("not started here");
            return line;
        }
        const lb::FillRecord r = recordOf(w.truthOf(*out.journalledWith));
        line = {line.reel, {}, r.operatorName, r.batchFile, r.grade, r.prompts[0], QString::number(r.quantity, 'g', 15)};
        if (out.verdict == Verdict::OwnerUncertain)
            line.status = QStringLiteral("owner uncertain");
        return line;
    }

    QString journalPath() const
    {
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Journal-*.csv")}, QDir::Files);
        return files.isEmpty() ? QString() : QDir(dir.path()).filePath(files.front());
    }
};

TEST_F(FillReplay, TheDataModuleAndQueuePageAgreeWithTheModelOnARandomSample)
{
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    writeBatches();
    std::mt19937 random(20261213);
    constexpr int sequences = 1000;
    int dispenseRecords = 0;
    std::array<int, EventKinds> kinds{};
    for (int sequence = 0; sequence < sequences; ++sequence) {
        World w = World::initial();
        ASSERT_NO_FATAL_FAILURE(begin(w));
        std::vector<ExpectedLine> expected;
        std::string trail;
        const int length = 8 + static_cast<int>(random() % 5);
        for (int step = 0; step < length; ++step) {
            // Weighted towards the events that carry a fill on to its dispense record.
            std::vector<Event> events;
            for (const Event& e : candidateEvents(w)) {
                const int weight = e.kind == Event::Deliver ? 8
                                   : e.kind == Event::Answer || e.kind == Event::End || e.kind == Event::Start ? 3
                                                                                                              : 1;
                events.insert(events.end(), static_cast<size_t>(weight), e);
            }
            World next = w;
            Event e;
            Outcome out;
            for (int attempt = 0; attempt < 50 && !out.happened; ++attempt) {
                next = w;
                e = events[random() % events.size()];
                out = apply(next, e);
            }
            if (!out.happened)
                break;
            trail += e.name() + " ";
            SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + trail);
            ASSERT_TRUE(out.faults.empty()) << out.faults.front();
            clockMs = next.clock;
            ASSERT_NO_FATAL_FAILURE(replay(w, next, e));
            ++kinds[e.kind];
            w = next;
            if (out.deliveredReel)
                expected.push_back(expectedLine(w, out));
            ASSERT_NO_FATAL_FAILURE(compare(w));
        }
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + trail);
        const QString journal = journalPath();
        const QList<lbtest::JournalLine> journalled =
            journal.isEmpty() ? QList<lbtest::JournalLine>{} : lbtest::readJournal(journal);
        std::string shown;
        for (const lbtest::JournalLine& l : journalled)
            shown += (l["Reel"] + " " + l["Status"] + " " + l["Grade"] + "; ").toStdString();
        ASSERT_EQ(journalled.size(), static_cast<qsizetype>(expected.size())) << shown;
        for (size_t i = 0; i < expected.size(); ++i) {
            const lbtest::JournalLine& l = journalled[static_cast<qsizetype>(i)];
            const ExpectedLine& x = expected[i];
            EXPECT_EQ(l["Reel"], x.reel);
            EXPECT_EQ(l["Status"], x.status);
            EXPECT_EQ(l["Operator"], x.operatorName);
            EXPECT_EQ(l["Batch"], x.batch);
            EXPECT_EQ(l["Grade"], x.grade);
            EXPECT_EQ(l["P1"], x.p1);
            EXPECT_EQ(l["Requested"], x.requested);
        }
        dispenseRecords += static_cast<int>(expected.size());
        if (HasFatalFailure())
            return;
        end();
    }
    std::printf("fill replay: %d sequences, %d dispense records journalled, %d entries' stamps compared\n", sequences,
                dispenseRecords, stamps);
    EXPECT_GT(dispenseRecords, 0);
    EXPECT_GT(stamps, 0);
    for (int k : {Event::Open, Event::Save, Event::LogOut})
        EXPECT_GT(kinds[static_cast<size_t>(k)], 0) << Event{static_cast<Event::Kind>(k), 0, 0}.name() << " never replayed";
}

}  // namespace
