// A seeded random sample of event sequences replayed through the real data module (its
// fill requests, cancel requests, received reports, closed connection and lost reports),
// the queue page's rules and the queue's Open, beside the model of the exploration test:
// after every event the buttons each row offers and the active reels agree, and at the
// end the journal, read back from its file, holds the lines the model expects.
#include "client/core/data.h"
#include "client/core/journal/journal.h"
#include "client/dispensing/batchfile.h"
#include "tests/core/datamodulefixture.h"
#include "tests/dispensing/fillworld.h"
#include "tests/support/journalfile.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <map>
#include <random>

namespace {

using namespace lbtest::fills;
using lb::DataSet;
using lb::RecordId;

struct ExpectedLine {
    QString reel, status, operatorName, batch, grade, p1, requested;
};

class FillReplay : public lbtest::DataModule {
protected:
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;  // the server's end; what the client sends is not read
    std::map<RecordId, RecordId> real;  // the model's entry -> the data module's

    static QString pinOf(int operatorIndex) { return operatorIndex == 0 ? QStringLiteral("1111") : QStringLiteral("2222"); }

    QString batchPath(int batch) const { return path(batchName(batch)); }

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
        queue.setValue(QStringLiteral("Qty"), row.reel + row.version / 10.0);
        queue.setValue(QStringLiteral("P1"), QStringLiteral("Job %1").arg(row.version));
    }

    lb::Tdm& start(const World& w)
    {
        lb::Tdm& t = create();
        DataSet users(QStringLiteral("Users"), lb::usersFields());
        users.open();
        users.appendRecord({1111, operatorName(0)});
        users.appendRecord({2222, operatorName(1)});
        receive("7" + users.toPacket());
        receive("5" + reelPacket({1, 2, 3}));
        t.OperatorPIN = pinOf(w.operatorIndex);
        t.BatchFile = batchPath(w.batch);
        t.ServerAddress = QStringLiteral("127.0.0.1");
        t.ServerPort = QString::number(server.serverPort());
        t.Connect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return t.Connected && server.hasPendingConnections(); }, 10000));
        peer.reset(server.nextPendingConnection());
        real.clear();
        for (const Row& row : w.rows) {
            appendEntry(*t.DispenseQueue, row);
            real[row.entry] = t.DispenseQueue->recordId();
        }
        return t;
    }

    void locate(lb::Tdm& t, RecordId modelEntry)
    {
        ASSERT_TRUE(real.count(modelEntry));
        const int position = t.DispenseQueue->positionOfRecord(real[modelEntry]);
        ASSERT_GE(position, 0);
        t.DispenseQueue->moveTo(position);
    }

    // The same event on the data module.
    void replay(lb::Tdm& t, const World& before, const World& after, const Event& e)
    {
        const Row row = e.arg < static_cast<int>(before.rows.size()) ? before.rows[static_cast<size_t>(e.arg)] : Row{};
        DataSet& q = *t.DispenseQueue;
        switch (e.kind) {
        case Event::Start:
            locate(t, row.entry);
            ASSERT_TRUE(t.SendFillRequest(t.OperatorPIN, q.asText("Grade"), q.asText("Reel"), q.asText("P1"), {}, {},
                                          {}, q.asFloat("Qty"), false));
            break;
        case Event::Stop: ASSERT_TRUE(t.StopFill(t.OperatorPIN, row.reel)); break;
        case Event::Remove:
            locate(t, row.entry);
            q.deleteRecord();
            break;
        case Event::Edit:
            locate(t, row.entry);
            q.edit();
            setEntry(q, after.rows[static_cast<size_t>(e.arg)]);
            q.post();
            break;
        case Event::Copy:
            appendEntry(q, after.rows.back());
            real[after.rows.back().entry] = q.recordId();
            break;
        case Event::Open: {
            t.changeFills([&](lb::FillBook& fills) {
                lb::replaceQueueKeepingFills(q, lb::readBatchForQueue(batchPath(after.batch)), fills);
            });
            t.BatchFile = batchPath(after.batch);
            std::map<RecordId, RecordId> opened;
            for (int i = 0; i < Reels; ++i)
                opened[after.rows[static_cast<size_t>(i)].entry] = q.recordIdAt(i);
            // Kept entries are known by their fills, which carry the same ids in both books.
            for (const lb::Fill& mf : after.book.fills())
                for (const lb::Fill& rf : t.fillBook().fills())
                    if (mf.id == rf.id && mf.outstanding())
                        opened[mf.entry] = rf.entry;
            real = opened;
            break;
        }
        case Event::OperatorChange: t.OperatorPIN = pinOf(after.operatorIndex); break;
        case Event::Deliver:
            t.handleReceived(wireText(before.outbox.front()) + "\r\n");
            break;
        case Event::Lose: t.ReportsMayBeLost(); break;
        case Event::Drop: t.ClientSessionClosed(10053); break;
        case Event::Reconnect: t.ClientSessionConnected(0); break;
        case Event::Sort:
        case Event::Answer:
        case Event::End:
        case Event::OtherStart:
            break;  // nothing reaches the client
        }
    }

    void compare(lb::Tdm& t, const World& w)
    {
        EXPECT_EQ(t.ActiveReels, w.book.activeReels());
        for (const Row& row : w.rows) {
            ASSERT_TRUE(real.count(row.entry));
            const RecordId entry = real[row.entry];
            const int position = t.DispenseQueue->positionOfRecord(entry);
            ASSERT_GE(position, 0) << "entry of reel " << row.reel;
            EXPECT_EQ(t.DispenseQueue->valueAt(position, "Reel").toInt(), row.reel);
            EXPECT_TRUE(lb::rowOffer(t.fillBook(), row.reel, entry, false) == lb::rowOffer(w.book, row.reel, row.entry, false))
                << "row of reel " << row.reel;
        }
        EXPECT_EQ(t.DispenseQueue->recordCount(), static_cast<int>(w.rows.size()));
        ASSERT_EQ(t.fillBook().fills().size(), w.book.fills().size());
        for (size_t i = 0; i < w.book.fills().size(); ++i) {
            const lb::Fill& m = w.book.fills()[i];
            const lb::Fill& r = t.fillBook().fills()[i];
            EXPECT_EQ(r.id, m.id);
            EXPECT_EQ(r.reel, m.reel);
            EXPECT_EQ(r.state, m.state);
            EXPECT_EQ(r.record.operatorName, m.record.operatorName);
            EXPECT_EQ(r.record.batchFile, m.record.batchFile);
            EXPECT_EQ(r.record.grade, m.record.grade);
        }
    }
};

TEST_F(FillReplay, TheDataModuleAgreesWithTheModelOnARandomSample)
{
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    writeBatches();
    std::mt19937 random(20261213);
    constexpr int sequences = 1000;
    int dispenseRecords = 0;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        World w = World::initial();
        lb::Tdm& t = start(w);
        const QString journal = path(lb::Journal::fileName(now.date(), t.ComputerName));
        std::vector<ExpectedLine> expected;
        std::string trail;
        const int length = 8 + static_cast<int>(random() % 5);
        for (int step = 0; step < length; ++step) {
            // Weighted towards the events that carry a fill on to its dispense record.
            std::vector<Event> events;
            for (const Event& e : candidateEvents(w)) {
                const int weight = e.kind == Event::Deliver ? 12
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
            ASSERT_NO_FATAL_FAILURE(replay(t, w, next, e));
            w = next;
            if (out.deliveredReel) {
                ExpectedLine line;
                line.reel = QString::number(*out.deliveredReel);
                if (out.journalledRecord) {
                    const lb::FillRecord& r = *out.journalledRecord;
                    line = {line.reel, {}, r.operatorName, QFileInfo(r.batchFile).fileName(), r.grade, r.prompts[0],
                            QString::number(r.quantity, 'g', 15)};
                } else {
                    line.status = QStringLiteral("not started here");
                }
                expected.push_back(line);
            }
            ASSERT_NO_FATAL_FAILURE(compare(t, w));
        }
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + trail);
        const QList<lbtest::JournalLine> lines =
            expected.empty() ? QList<lbtest::JournalLine>{} : lbtest::readJournal(journal);
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const lbtest::JournalLine& l = lines[static_cast<qsizetype>(i)];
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
        tdm.reset();
        peer.reset();
        QFile::remove(journal);
        if (HasFatalFailure())
            return;
    }
    std::printf("fill replay: %d sequences, %d dispense records journalled\n", sequences, dispenseRecords);
    EXPECT_GT(dispenseRecords, 0);
}

}  // namespace
