// The status and transaction log pages through the main window and their real buttons.
#include "client/core/texts.h"
#include "client/dispensing/statuslog.h"
#include "client/dispensing/translog.h"
#include "tests/dispensing/pagetestbed.h"
#include "tests/support/deadline.h"

#include <QLabel>
#include <QListWidget>

namespace {

using lb::MessageList;
using lbtest::click;
using lbtest::rowTexts;
using lb::Tf_StatusLog;
using lb::Tf_TransactionLog;
namespace PageCode = lb::PageCode;

class LogPages : public lbtest::PageTestBed {
protected:
    void SetUp() override
    {
        PageTestBed::SetUp();
        // Start-up messages from the data module would otherwise become the first rows of every
        // status list and break each test's expected lists.
        tdm->Messages.StatusMessages.clear();  // what the data module said at start
    }

    // Posts go through the data module, so the pages read the same lists that the running program
    // would fill.
    void post(const QString& text, MessageList list = MessageList::Status) { tdm->postStatus(text, list); }

    // Clicks a navigation button and returns the page the main window shows next.
    template <class Page>
    Page* clickTo(lb::Tf_BaseClientForm* page, QWidget* button)
    {
        click(button);
        // waitForNextPage waits for the main window to show a page other than the one passed in;
        // qobject_cast gives null if that page is of another type, and the callers' ASSERT_TRUE
        // catches it.
        return qobject_cast<Page*>(waitForNextPage(page));
    }
};

TEST_F(LogPages, EachLogShowsItsListOldestFirstWithItsButtons)
{
    post("Connected");
    // The expected row below has no leading or trailing spaces, so posting trims the text.
    post("  Reel is queued. : 3  ");
    post("Reel 3 = 5.00 L : 10:00:00", MessageList::Transaction);
    post("Reel 4 = 1.50 L : 10:01:00", MessageList::Transaction);

    const struct {
        int code;
        QStringList expected;
        const char* title;
        const char* other;
        int otherCode;
    } cases[] = {
        {PageCode::StatusLog, {"Connected", "Reel is queued. : 3"}, "Status Message Log", "Transactions",
         PageCode::TransactionLog},
        {PageCode::TransactionLog, {"Reel 3 = 5.00 L : 10:00:00", "Reel 4 = 1.50 L : 10:01:00"}, "Transaction Log",
         "Status Messages", PageCode::StatusLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Both codes can be opened as Tf_StatusLog because Tf_TransactionLog derives from it; the
        // next check tells them apart by asking whether the page is also a Tf_TransactionLog.
        Tf_StatusLog* page = openPage<Tf_StatusLog>(c.code);
        ASSERT_TRUE(page);
        EXPECT_EQ(qobject_cast<Tf_TransactionLog*>(page) != nullptr, c.code == PageCode::TransactionLog);
        EXPECT_EQ(rowTexts(page->Display), c.expected);
        // Every row has the fixed height Tf_StatusLog::LineHeight, checked here on the first row.
        EXPECT_EQ(page->Display->sizeHintForRow(0), Tf_StatusLog::LineHeight);
        EXPECT_EQ(page->LogLabel->text(), c.title);
        EXPECT_EQ(page->b5->Caption(), "Dispensing");
        EXPECT_EQ(page->b5->Tag(), PageCode::DispenseList);
        EXPECT_EQ(page->b6->Caption(), c.other);
        EXPECT_EQ(page->b6->Tag(), c.otherCode);
        EXPECT_EQ(page->b7->Caption(), "Clear List");
        EXPECT_EQ(page->bHome->Caption(), "Exit");
        // Only Return, Exit and the three log buttons are visible; b1 to b4, b8 and b9 stay
        // hidden.
        for (lb::TGradBtn* shown : {page->bReturn, page->bHome, page->b5, page->b6, page->b7})
            EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
        for (lb::TGradBtn* hidden : {page->b1, page->b2, page->b3, page->b4, page->b8, page->b9})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        // The list fills the area between the bars.
        EXPECT_EQ(page->Display->geometry().size(), page->FormWallpaper->size());
        // The title is drawn in the Exit button's font colour, which the next test ties to the
        // theme's colour.
        EXPECT_EQ(page->LogLabel->palette().color(QPalette::WindowText), page->bHome->fontColor());
    }
}

TEST_F(LogPages, TheTitleTakesTheThemesButtonTextColour)
{
    // Blue and green bytes are 00 and the red byte is FF, so the expected colour is QColor(255, 0,
    // 0).
    tdm->FontColour = 0x0000FF;  // red, as 0x00BBGGRR
    Tf_StatusLog* page = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->LogLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(LogPages, TheDisplayIsASnapshotTakenWhenThePageIsPrepared)
{
    post("first");
    Tf_StatusLog* page = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(page);
    // This message arrives after the page was prepared: it reaches the data module's list but not
    // the rows already shown.
    post("while shown");
    EXPECT_EQ(rowTexts(page->Display), QStringList{"first"});
    EXPECT_EQ(tdm->Messages.StatusMessages, (QStringList{"first", "while shown"}));

    // To the other log and back with b6: now it is there.
    auto* transactions = clickTo<Tf_TransactionLog>(page, page->b6);
    ASSERT_TRUE(transactions);
    auto* status = clickTo<Tf_StatusLog>(transactions, transactions->b6);
    ASSERT_TRUE(status);
    EXPECT_FALSE(qobject_cast<Tf_TransactionLog*>(status));
    EXPECT_EQ(rowTexts(status->Display), (QStringList{"first", "while shown"}));
}

TEST_F(LogPages, ClearEmptiesOnlyTheListShownWithoutAQuestion)
{
    post("status one");
    post("status two");
    post("dispensed", MessageList::Transaction);
    Tf_StatusLog* page = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(page);
    click(page->b7);
    EXPECT_EQ(page->Display->count(), 0);
    EXPECT_TRUE(tdm->Messages.StatusMessages.isEmpty());
    EXPECT_EQ(tdm->Messages.TransactionMessages, QStringList{"dispensed"});
    // No scripted dialog was called, so Clear asks no confirmation.
    EXPECT_TRUE(scripted.calls.isEmpty());
    EXPECT_EQ(mainWindow->CurrentPage, page);  // Clear requests no page

    auto* transactions = clickTo<Tf_TransactionLog>(page, page->b6);
    ASSERT_TRUE(transactions);
    EXPECT_EQ(rowTexts(transactions->Display), QStringList{"dispensed"});
    auto* status = clickTo<Tf_StatusLog>(transactions, transactions->b6);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Display->count(), 0);

    // Clearing the transaction log leaves the status list alone.
    post("after the clear");
    transactions = clickTo<Tf_TransactionLog>(status, status->b6);
    ASSERT_TRUE(transactions);
    click(transactions->b7);
    EXPECT_EQ(transactions->Display->count(), 0);
    EXPECT_TRUE(tdm->Messages.TransactionMessages.isEmpty());
    EXPECT_EQ(tdm->Messages.StatusMessages, QStringList{"after the clear"});
}

TEST_F(LogPages, AFullListShowsAllItsLinesOldestFirst)
{
    // Posting six more messages than the list holds (Cap + 6) drops the six oldest, so the first
    // row shows "message 7". The last row's text "message 1030" equals Cap + 6, so this test
    // expects Cap to be 1024.
    for (int i = 1; i <= lb::MessageLists::Cap + 6; ++i)
        post(QStringLiteral("message %1").arg(i));
    Tf_StatusLog* page = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Display->count(), lb::MessageLists::Cap);
    EXPECT_EQ(page->Display->item(0)->text(), "message 7");
    EXPECT_EQ(page->Display->item(lb::MessageLists::Cap - 1)->text(), "message 1030");
}

TEST_F(LogPages, DispensingLeadsToTheQueueAndExitClosesTheWindow)
{
    // A transaction log page is used for the b5 check and a status log page for the Exit check;
    // the two log types share these buttons.
    Tf_StatusLog* page = openPage<Tf_TransactionLog>(PageCode::TransactionLog);
    ASSERT_TRUE(page);
    click(page->b5);
    EXPECT_TRUE(isPlainPageOf(waitForNextPage(page), lb::PageKind::DispenseList));

    page = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(page);
    ASSERT_TRUE(mainWindow->isVisible());
    click(page->bHome);
    // Closing can take effect later, so this waits up to ConditionDeadlineMs for the main window
    // to hide.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindow->isVisible(); }, lbtest::ConditionDeadlineMs));
}

#ifdef LB_PAGELANG_DIR
TEST_F(LogPages, CaptionsComeFromALanguageLibraryWhenItHasThem)
{
    lb::SelectLanguage({{"Lb_Clnt", "-L", "DAN"}, {}, QStringLiteral(LB_PAGELANG_DIR)});
    ASSERT_TRUE(lb::LanguageLibraryLoaded());
    // The destructor unloads the language on every way out of this test, including a failed
    // ASSERT, so later tests get the default captions again.
    struct Unload {
        ~Unload() { lb::UnloadLanguageForTesting(); }
    } unload;

    Tf_StatusLog* status = openPage<Tf_StatusLog>(PageCode::StatusLog);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->LogLabel->text(), "Statusmeldinger");
    EXPECT_EQ(status->b5->Caption(), "Fylling");
    EXPECT_EQ(status->b6->Caption(), "Fyllelogg");
    // The expected caption contains a non-ASCII character, so it is built from UTF-8.
    EXPECT_EQ(status->b7->Caption(), QString::fromUtf8("T\u00f8m alt"));

    auto* transactions = openPage<Tf_TransactionLog>(PageCode::TransactionLog);
    ASSERT_TRUE(transactions);
    EXPECT_EQ(transactions->LogLabel->text(), "Transaksjoner");
    EXPECT_EQ(transactions->b6->Caption(), "Statuslogg");
    // With the language loaded, b6 on the transaction log still leads to the status log; only its
    // caption is translated.
    EXPECT_EQ(transactions->b6->Tag(), PageCode::StatusLog);
}
#endif

}  // namespace
