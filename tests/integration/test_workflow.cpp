// The operator's whole day against the server simulator, through the real main window and
// its real pages: the client finds the server by broadcast, the operator logs in with a
// PIN, adds an entry, starts its fill and watches it end, reads both logs, edits and
// copies the entry, uses Free Flow, saves the batch, logs out and in again and opens the
// batch. Run inside scripts/netisolate (ctest does): the discovery broadcast is real.
//
// With LB_SCREENSHOT_DIR set (docs/take-screenshots.sh sets it and runs this under Xvfb),
// the client wears its default wallpapers and the main window is saved as a picture at
// each page worth showing; the German run adds the queue and entry pages in German.
#include "client/access/accesspages.h"
#include "client/access/getpin.h"
#include "client/access/waitserver.h"
#include "client/core/clock.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/dataset.h"
#include "client/core/texts.h"
#include "client/dispensing/dispensingpages.h"
#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/filledit.h"
#include "client/dispensing/queuemodel.h"
#include "client/dispensing/statuslog.h"
#include "client/dispensing/translog.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/operatorinput.h"
#include "tests/dispensing/queuepagedriver.h"
#include "tests/dispensing/testmainwindow.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/isolation.h"
#include "tests/support/journalfile.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <memory>

namespace {

using lb::Tf_DispenseEdit;
using lb::Tf_DispenseList;
using lb::Tf_RequestPIN;
using lb::Tf_StatusLog;
using lb::Tf_TransactionLog;
using lbtest::click;
using lbtest::pick;
using lbtest::rowTexts;
using lbtest::typeInto;

// Where each text first appears in the list, searching on after the previous one: -1
// for a text that is missing or out of order.
QList<qsizetype> positionsInOrder(const QStringList& list, const QStringList& texts)
{
    QList<qsizetype> at;
    qsizetype from = 0;
    for (const QString& text : texts) {
        const qsizetype found = from < 0 ? -1 : list.indexOf(text, from);
        at << found;
        from = found < 0 ? -1 : found + 1;
    }
    return at;
}

class Workflow : public lbtest::ClientFixture {
protected:
    lbtest::ScriptedDialogs scripted;
    std::unique_ptr<lb::Tf_Main> window;
    const QString screenshots = qEnvironmentVariable("LB_SCREENSHOT_DIR");

    // The default wallpapers of the program, named with their whole path in LbRemote.ini.
    QByteArray wallpaperSettings()
    {
        const QDir assets(qEnvironmentVariable("LB_SOURCE_DIR") + QStringLiteral("/assets"));
        QByteArray theme = "[Theme]\r\n";
        const struct {
            const char* key;
            const char* file;
        } pictures[] = {{"Background", "StoneWall.bmp"}, {"InsertBg", "Metal01.bmp"}};
        for (const auto& picture : pictures) {
            const QString file = assets.filePath(QLatin1String(picture.file));
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
            theme += QByteArray(picture.key) + '=' + file.toLocal8Bit() + "\r\n";
        }
        return theme;
    }

    // The main window as the operator sees it now, once the page has settled.
    void shoot(const char* name)
    {
        if (screenshots.isEmpty())
            return;
        QTest::qWait(400);  // the navigation bar's second layout and the first paint
        const QString path = QDir(screenshots).filePath(QLatin1String(name) + QStringLiteral(".png"));
        EXPECT_TRUE(window->grab().save(path, "PNG")) << path.toStdString();
    }

    void TearDown() override
    {
        window.reset();
        ClientFixture::TearDown();
        lb::UnloadLanguageForTesting();
        lb::setWallClockForTesting({});
    }

    // The client as the program entry builds it: LbRemote.ini with discovery on the port,
    // the data module, the main window with every page, shown.
    void startClient(quint16 discoveryPort)
    {
        QFile ini(dir.filePath(QStringLiteral("LbRemote.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Client]\r\nAutoConnect=1\r\nPort=" + QByteArray::number(discoveryPort) + "\r\n");
        if (!screenshots.isEmpty())
            ini.write(wallpaperSettings());
        ini.close();
        create(QString::number(discoveryPort));
        const auto everyPage = [](lb::PageKind kind) -> lb::Tf_BaseClientForm* {
            if (lb::Tf_BaseClientForm* page = lb::createAccessPage(kind))
                return page;
            return lb::createDispensingPage(kind);
        };
        window = lbtest::showMainWindow(scripted, dir.path(), everyPage, QStringLiteral("1.0"));
        window->activateWindow();
    }

    // Waits for the main window to show a page of the class.
    template <class Page>
    Page* waitForPage()
    {
        Page* page = nullptr;
        wait([&] {
            page = window ? qobject_cast<Page*>(window->CurrentPage) : nullptr;
            return page != nullptr;
        });
        return page;
    }

    // A navigation or top button of the current page, and the page that follows.
    template <class Page>
    Page* clickTo(QWidget* button)
    {
        lb::Tf_BaseClientForm* before = window->CurrentPage;
        click(button);
        wait([&] { return window->CurrentPage != before; });
        return qobject_cast<Page*>(window->CurrentPage);
    }

    QVariant queued(int row, const char* field) const { return tdm->DispenseQueue->valueAt(row, field); }

    // Start on the selected entry, then the server's reports until Start is back.
    void runFill(Tf_DispenseList* page, int row)
    {
        lbtest::selectQueueRow(*page, row);
        ASSERT_TRUE(page->StartButton->isEnabled());
        click(page->StartButton);
        EXPECT_FALSE(page->StartButton->isEnabled());
        ASSERT_TRUE(wait([&] { return queued(row, "Finished").toBool() && page->StartButton->isEnabled(); }))
            << tdm->Messages.StatusMessages.join('\n').toStdString();
        EXPECT_FALSE(page->StopButton->isEnabled());
        EXPECT_TRUE(tdm->ActiveReels.isEmpty());
    }

    // With `waitShot`, three wrong PINs first: the page waits 5 s (on a wall clock of the
    // test's own) before it takes the right one.
    Tf_DispenseList* logIn(const QString& pin, const char* waitShot = nullptr)
    {
        auto* login = waitForPage<Tf_RequestPIN>();
        if (!login)
            return nullptr;
        // The PIN field opens once the user list is there.
        if (!wait([&] { return login->ePin->isEnabled(); }))
            return nullptr;
        if (!waitShot)
            shoot("pin");
        else if (!guessThreeTimes(login, waitShot))
            return nullptr;
        QTest::keyClicks(login->ePin, pin);
        return waitForPage<Tf_DispenseList>();
    }

    qint64 wallClock = 1'760'000'000'000;

    bool guessThreeTimes(Tf_RequestPIN* login, const char* waitShot)
    {
        lb::setWallClockForTesting([this] { return wallClock; });
        for (const char* wrong : {"9990", "9991", "9992"})
            QTest::keyClicks(login->ePin, QLatin1String(wrong));
        EXPECT_TRUE(login->waiting());
        EXPECT_FALSE(login->ePin->isEnabled());
        EXPECT_EQ(login->lbRequestPIN->text(), lb::fillText(lb::LookupText(102), {"5"}));
        shoot(waitShot);
        wallClock += 5000;
        return wait([&] { return login->ePin->isEnabled(); });
    }
};

TEST_F(Workflow, AnOperatorsDayFromDiscoveryToOpeningTheSavedBatch)
{
    if (!lbtest::insideIsolatedNetwork())
        GTEST_SKIP() << "broadcasts for the server: run it inside scripts/netisolate";

    const quint16 discovery = lbtest::LbSimProcess::freeDiscoveryPort();
    ASSERT_NE(discovery, 0);
    lbtest::LbSimProcess sim({"--flow", "1000", "--progress", "0", "--discovery-ports", QString::number(discovery)});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();

    // Start-up: the connect page finds the server by broadcast and connects.
    startClient(discovery);
    ASSERT_TRUE(waitForPage<lb::Tf_Wait4Server>());
    shoot("connect");
    ASSERT_TRUE(wait([&] { return tdm->Connected; })) << sim.lines().join('\n').toStdString();

    // Login with the PIN of a user of the site.
    Tf_DispenseList* queue = logIn("1234");
    ASSERT_TRUE(queue);
    EXPECT_EQ(tdm->OperatorPIN, "1234");
    ASSERT_TRUE(wait([&] { return queue->gbAdd->isEnabled(); }));  // the outlet map is there

    // Add: grade, reel, prompts and quantity typed and picked on the entry page.
    auto* entry = clickTo<Tf_DispenseEdit>(queue->gbAdd);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->lbUom->text(), "L");
    EXPECT_TRUE(entry->lePrompt1->isVisible());
    EXPECT_EQ(entry->lePrompt1->EditLabel->text(), "Job Number");
    EXPECT_FALSE(entry->lePrompt4->isVisible());
    pick(entry->cbGrade, "10W-30 Engine Oil");
    EXPECT_EQ(entry->cbReel->currentText(), "3");
    typeInto(entry->lePrompt1, "J-17");
    typeInto(entry->lePrompt2, "AB 123");
    typeInto(entry->lePrompt3, "42000");
    typeInto(entry->eQty, "5");
    ASSERT_TRUE(entry->b2->isEnabled());
    shoot("entry");
    queue = clickTo<Tf_DispenseList>(entry->b2);
    ASSERT_TRUE(queue);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);
    EXPECT_EQ(queued(0, "Grade").toString(), "10W-30 Engine Oil");
    EXPECT_EQ(queued(0, "P2").toString(), "AB 123");

    // Start: the fill runs to its end.
    runFill(queue, 0);
    EXPECT_GT(queued(0, "FinishTime").toInt(), queued(0, "StartTime").toInt());
    EXPECT_GE(sim.waitForLine("end reel 3 qty 5.00 complete"), 0) << sim.lines().join('\n').toStdString();

    // The status log shows the day so far in order, up to the server's end-of-fill report.
    ASSERT_TRUE(wait([&] { return tdm->Messages.StatusMessages.contains("Reel 3 fill complete, 5.00 L"); }))
        << tdm->Messages.StatusMessages.join('\n').toStdString();
    auto* status = clickTo<Tf_StatusLog>(queue->b4);
    ASSERT_TRUE(status);
    const QStringList statusLines = rowTexts(status->Display);
    const QStringList expected{"Connected to: 127.0.0.1:" + QString::number(sim.port()),
                               "Retrieved System Settings",
                               "Retrieved User List",
                               "Ann Fitter is now logged in.",
                               "Reel is queued. : 3",
                               "Reel 3 started, 5.00 L",
                               "Reel Inactive : 3",
                               "Reel 3 fill complete, 5.00 L"};
    for (qsizetype at : positionsInOrder(statusLines, expected))
        EXPECT_GE(at, 0) << statusLines.join('\n').toStdString();
    EXPECT_EQ(statusLines, tdm->Messages.StatusMessages);

    // The transaction log: the dispensed quantity with its unit and the time.
    auto* transactions = clickTo<Tf_TransactionLog>(status->b6);
    ASSERT_TRUE(transactions);
    ASSERT_EQ(transactions->Display->count(), 1);
    static const QRegularExpression dispensed(QStringLiteral("^Reel 3 = 5\\.00 L : .*\\d{1,2}:\\d\\d:\\d\\d"));
    EXPECT_TRUE(dispensed.match(transactions->Display->item(0)->text()).hasMatch())
        << transactions->Display->item(0)->text().toStdString();
    queue = clickTo<Tf_DispenseList>(transactions->b5);
    ASSERT_TRUE(queue);

    // Edit: the entry comes back into the entry page and is changed in place.
    lbtest::selectQueueRow(*queue, 0);
    entry = clickTo<Tf_DispenseEdit>(queue->gbEdit);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->cbGrade->currentText(), "10W-30 Engine Oil");
    EXPECT_EQ(entry->lePrompt1->text(), "J-17");
    EXPECT_EQ(entry->eQty->text(), "5");
    typeInto(entry->eQty, "7.5");
    queue = clickTo<Tf_DispenseList>(entry->b2);
    ASSERT_TRUE(queue);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 7.5);

    // Copy to a gear oil reel with Free Flow: the reel's maximum.
    lbtest::selectQueueRow(*queue, 0);
    entry = clickTo<Tf_DispenseEdit>(queue->gbCopy);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->lePrompt2->text(), "AB 123");
    pick(entry->cbGrade, "80W-90 Gear Oil");
    pick(entry->cbReel, "7");
    click(entry->bSet2Max);
    EXPECT_EQ(entry->eQty->text(), "25");
    EXPECT_FALSE(entry->bSet2Max->isEnabled());
    shoot("entry-freeflow");
    queue = clickTo<Tf_DispenseList>(entry->b2);
    ASSERT_TRUE(queue);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 2);
    EXPECT_EQ(queued(1, "Reel").toInt(), 7);
    EXPECT_DOUBLE_EQ(queued(1, "Qty").toDouble(), 25);
    EXPECT_EQ(queued(1, "P1").toString(), "J-17");
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 7.5);
    lbtest::selectQueueRow(*queue, 1);
    shoot("queue");

    runFill(queue, 1);
    ASSERT_EQ(tdm->Messages.TransactionMessages.size(), 2);
    EXPECT_TRUE(tdm->Messages.TransactionMessages.at(1).startsWith("Reel 7 = "))
        << tdm->Messages.TransactionMessages.at(1).toStdString();

    // Save the batch, then take an entry away.
    const QString batch = dir.filePath(QStringLiteral("morning.xml"));
    scripted.saveAnswers << batch;
    click(queue->gbSave);
    ASSERT_TRUE(QFileInfo::exists(batch));
    EXPECT_FALSE(tdm->QueueModified);
    lbtest::selectQueueRow(*queue, 0);
    click(queue->gbRemove);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);

    // Log out and in again as another operator.
    auto* login = clickTo<Tf_RequestPIN>(queue->bHome);
    ASSERT_TRUE(login);
    EXPECT_TRUE(tdm->OperatorPIN.isEmpty());
    queue = logIn("4321", "pin-wait");
    ASSERT_TRUE(queue);
    EXPECT_EQ(tdm->OperatorPIN, "4321");

    // Open the saved batch: both entries are back, ready to start again.
    scripted.openAnswers << batch;
    click(queue->gbOpen);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 2);
    EXPECT_EQ(queued(0, "Reel").toInt(), 3);
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 7.5);
    EXPECT_EQ(queued(1, "Reel").toInt(), 7);
    EXPECT_EQ(queued(1, "P3").toString(), "42000");
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(queued(row, "Started").toBool()) << row;
        EXPECT_FALSE(queued(row, "Finished").toBool()) << row;
    }
    runFill(queue, 0);
    EXPECT_EQ(tdm->Messages.TransactionMessages.size(), 3);

    // Both logs at the end of the day: every fill in the transaction log, oldest first.
    status = clickTo<Tf_StatusLog>(queue->b4);
    ASSERT_TRUE(status);
    EXPECT_FALSE(qobject_cast<Tf_TransactionLog*>(status));
    shoot("status-log");
    transactions = clickTo<Tf_TransactionLog>(status->b6);
    ASSERT_TRUE(transactions);
    const QStringList fills = rowTexts(transactions->Display);
    ASSERT_EQ(fills.size(), 3) << fills.join('\n').toStdString();
    EXPECT_TRUE(fills.at(0).startsWith("Reel 3 = 5.00 L"));
    EXPECT_TRUE(fills.at(1).startsWith("Reel 7 = "));
    EXPECT_TRUE(fills.at(2).startsWith("Reel 3 = 7.50 L"));
    shoot("transaction-log");

    // The journal: a line for each dispense, with the operator, the prompts under their
    // titles and the running entry's request; the quantity as the server sent it.
    QStringList sentQty;
    static const QRegularExpression ended(QStringLiteral("^end reel (\\d+) qty (\\S+) complete$"));
    for (const QString& line : sim.lines())
        if (const QRegularExpressionMatch m = ended.match(line); m.hasMatch())
            sentQty << m.captured(1) + QLatin1Char('=') + m.captured(2);
    ASSERT_EQ(sentQty.size(), 3) << sim.lines().join('\n').toStdString();
    const QList<lbtest::JournalLine> journal = lbtest::readJournal(lb::dataModuleParts(*tdm).recorder.path());
    ASSERT_EQ(journal.size(), 3);
    const struct {
        const char* op;
        const char* grade;
        const char* requested;
        const char* freeFlow;
    } ran[] = {{"Ann Fitter", "10W-30 Engine Oil", "5", "no"},
               {"Ann Fitter", "80W-90 Gear Oil", "25", "yes"},
               {"Bob Lube", "10W-30 Engine Oil", "7.5", "no"}};
    for (int i = 0; i < 3; ++i) {
        const lbtest::JournalLine& line = journal.at(i);
        EXPECT_EQ(line["Reel"] + '=' + line["Quantity"], sentQty.at(i)) << i;
        EXPECT_EQ(line["Operator"], ran[i].op) << i;
        EXPECT_EQ(line["Grade"], ran[i].grade) << i;
        EXPECT_EQ(line["Requested"], ran[i].requested) << i;
        EXPECT_EQ(line["Free Flow"], ran[i].freeFlow) << i;
        EXPECT_EQ(line["Units"], "L") << i;
        EXPECT_EQ(line["Computer"], "WS-7") << i;
        const QStringList prompts{line["Prompt1"], line["P1"], line["Prompt2"], line["P2"],
                                  line["Prompt3"], line["P3"], line["Prompt4"], line["P4"]};
        EXPECT_EQ(prompts.join('|').toStdString(), "Job Number|J-17|Registration|AB 123|Odometer|42000|Technician|") << i;
        EXPECT_FALSE(line["Start"].isEmpty()) << i;
        EXPECT_LE(line["Start"], line["Finish"]) << i;
        EXPECT_EQ(line["Status"], "") << i;
    }

    // lbjournal sums the day as it ran.
    QProcess report;
    report.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lbjournal")),
                 {QStringLiteral("--csv"), lb::dataModuleParts(*tdm).recorder.path()});
    ASSERT_TRUE(report.waitForFinished(lbtest::ConditionDeadlineMs));
    EXPECT_EQ(report.exitCode(), 0) << report.readAllStandardError().constData();
    const auto qty = [&](int i) { return sentQty.at(i).section(QLatin1Char('='), 1).toDouble(); };
    const QString sum03 = QString::number(qty(0) + qty(2), 'f', 2);
    const QString sum1 = QString::number(qty(1), 'f', 2);
    const QString sumAll = QString::number(qty(0) + qty(1) + qty(2), 'f', 2);
    const QString today = journal.at(0)["Date"].left(10);
    const QStringList totals = QString::fromUtf8(report.readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList expectedTotals{"Group,Key,Dispenses,Quantity,Units",
                                   "grade,10W-30 Engine Oil,2," + sum03 + ",L",
                                   "grade,80W-90 Gear Oil,1," + sum1 + ",L",
                                   "job,J-17,3," + sumAll + ",L",
                                   "operator,Ann Fitter,2," + QString::number(qty(0) + qty(1), 'f', 2) + ",L",
                                   "operator,Bob Lube,1," + QString::number(qty(2), 'f', 2) + ",L",
                                   "day," + today + ",3," + sumAll + ",L"};
    EXPECT_EQ(totals.join('\n').toStdString(), expectedTotals.join('\n').toStdString());

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(scripted.texts("error").isEmpty()) << scripted.texts("error").join('\n').toStdString();
}

// A German operator's start of the day, with the German library beside the program: the
// pages, the buttons and the client's own status texts in German.
TEST_F(Workflow, AGermanOperatorQueuesADispenseInGerman)
{
    if (!lbtest::insideIsolatedNetwork())
        GTEST_SKIP() << "broadcasts for the server: run it inside scripts/netisolate";
    lb::SelectLanguage({{"Lb_Clnt", "-L", "DEU"}, {}, QStringLiteral(LB_LANGUAGE_DIR)});
    ASSERT_TRUE(lb::LanguageLibraryLoaded());

    const quint16 discovery = lbtest::LbSimProcess::freeDiscoveryPort();
    ASSERT_NE(discovery, 0);
    lbtest::LbSimProcess sim({"--flow", "1000", "--progress", "0", "--discovery-ports", QString::number(discovery)});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    startClient(discovery);
    auto* connectPage = waitForPage<lb::Tf_Wait4Server>();
    ASSERT_TRUE(connectPage);
    EXPECT_EQ(connectPage->sbConnect->text(), "Verbinden");
    ASSERT_TRUE(wait([&] { return tdm->Connected; })) << sim.lines().join('\n').toStdString();

    Tf_DispenseList* queue = logIn("1234", "pin-wait-deu");
    ASSERT_TRUE(queue);
    ASSERT_TRUE(wait([&] { return queue->gbAdd->isEnabled(); }));
    EXPECT_EQ(queue->gbAdd->Caption(), "Neu");
    EXPECT_EQ(queue->bHome->Caption(), "Abmelden");
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains("Verbunden mit: 127.0.0.1:" + QString::number(sim.port())))
        << tdm->Messages.StatusMessages.join('\n').toStdString();
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains("Ann Fitter ist jetzt angemeldet."))
        << tdm->Messages.StatusMessages.join('\n').toStdString();

    auto* entry = clickTo<Tf_DispenseEdit>(queue->gbAdd);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->lbGrade->text(), "Sorte");
    EXPECT_EQ(entry->bSet2Max->text(), "Freie Menge");
    pick(entry->cbGrade, "10W-30 Engine Oil");
    typeInto(entry->lePrompt1, "J-17");
    typeInto(entry->lePrompt2, "AB 123");
    typeInto(entry->lePrompt3, "42000");
    typeInto(entry->eQty, "5");
    ASSERT_TRUE(entry->b2->isEnabled());
    EXPECT_EQ(entry->b3->Caption(), "Abbrechen");
    shoot("entry-deu");
    queue = clickTo<Tf_DispenseList>(entry->b2);
    ASSERT_TRUE(queue);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);

    lbtest::selectQueueRow(*queue, 0);
    ASSERT_TRUE(queue->StartButton->isEnabled());
    shoot("queue-deu");
    click(queue->StartButton);
    EXPECT_TRUE(tdm->Messages.StatusMessages.contains("Zapfstelle ist in der Warteschlange. : 3"))
        << tdm->Messages.StatusMessages.join('\n').toStdString();
    ASSERT_TRUE(wait([&] { return queued(0, "Finished").toBool() && queue->StartButton->isEnabled(); }))
        << tdm->Messages.StatusMessages.join('\n').toStdString();

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A fill flowing, one unknown (it may still flow) and one finished: each entry shows how
// its fill goes, the picture of the queue page with fills that the page tour shows.
TEST_F(Workflow, FlowingUnknownAndFinishedFillsAreDrawnApart)
{
    if (!lbtest::insideIsolatedNetwork())
        GTEST_SKIP() << "broadcasts for the server: run it inside scripts/netisolate";
    using Look = lb::QueueModel::Look;

    const quint16 discovery = lbtest::LbSimProcess::freeDiscoveryPort();
    ASSERT_NE(discovery, 0);
    // Fills run until they are stopped.
    lbtest::LbSimProcess sim({"--flow", "0", "--progress", "0", "--discovery-ports", QString::number(discovery)});
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    startClient(discovery);
    Tf_DispenseList* queue = logIn("1234");
    ASSERT_TRUE(queue);
    ASSERT_TRUE(wait([&] { return queue->gbAdd->isEnabled(); }));
    scripted.openAnswers << sampleBatch();
    click(queue->gbOpen);
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 5);

    const auto start = [&](int row) {
        lbtest::selectQueueRow(*queue, row);
        click(queue->StartButton);
        return wait([&] { return queued(row, "Started").toBool() && !queue->FillQueueDS->isSuspended(); });
    };
    ASSERT_TRUE(start(0)) << sim.lines().join('\n').toStdString();
    click(queue->StopButton);
    ASSERT_TRUE(wait([&] { return queued(0, "Finished").toBool() && queue->StartButton->isEnabled(); }));
    ASSERT_TRUE(start(3));
    // Reel 6's fill as a closed connection leaves it: it may still flow, nothing tells.
    tdm->changeFills([](lb::FillBook& fills) { fills.connectionClosed(); });
    tdm->FillStateChanged = true;
    ASSERT_TRUE(start(1));
    lbtest::selectQueueRow(*queue, 2);
    ASSERT_TRUE(wait([&] { return !tdm->FillStateChanged; }));

    QList<Look> looks;
    for (int row = 0; row < 5; ++row)
        looks << queue->FillQueueDS->lookOf(row);
    EXPECT_EQ(looks, (QList<Look>{Look::Finished, Look::Running, Look::Plain, Look::Unknown, Look::Plain}));
    EXPECT_EQ(tdm->ActiveReels, (QStringList{"3", "6"}));
    shoot("queue-fills");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
