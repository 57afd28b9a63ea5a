// The dispense entry page through its real widgets: the operator types into the fields,
// picks from the drop-down lists and clicks Ok, Cancel and Free Flow; the test reads the
// widgets, the dispense queue and the entry buffer.
#include "client/core/texts.h"
#include "client/dispensing/filledit.h"
#include "tests/dispensing/pagetestbed.h"
#include "tests/support/deadline.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringList>

namespace {

using lb::EntryBuffer;
using lbtest::click;
using lbtest::pick;
using lbtest::rowTexts;
using lbtest::typeInto;
using lb::Tf_DispenseEdit;
namespace PageCode = lb::PageCode;

class EntryPage : public lbtest::PageTestBed {
protected:
    void SetUp() override
    {
        PageTestBed::SetUp();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        PageTestBed::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // The usual outlet map: two grades, one of them with a second spelling that the
    // grade list folds into the first.
    void standardMap()
    {
        addReel(3, "15W-40", 200, 1);
        addReel(4, "Gear Oil", 25, 4);
        addReel(5, "15w-40", 50, 1);
        addReel(6, "15W-40", 120, 1);
        addReel(7, "Grease", 12.5, 0.5);
    }

    // One reel of "Oil" and the first two prompts shown, the first one required or not.
    Prompts oilWithTwoPrompts(bool validateP1)
    {
        addReel(1, "Oil");
        Prompts p;
        p.use[0] = p.use[1] = true;
        p.validateP1 = validateP1;
        setSettings(p);
        return p;
    }

    Tf_DispenseEdit* openEntryPage()
    {
        Tf_DispenseEdit* page = openPage<Tf_DispenseEdit>(PageCode::DispenseEdit);
        EXPECT_NE(page, nullptr);
        return page;
    }

    static void typeQuantity(Tf_DispenseEdit* page, const QString& text) { lbtest::typeInto(page->eQty, text); }

    static bool isYellow(const Tf_DispenseEdit* page)
    {
        return page->eQty->palette().color(QPalette::Base) == QColor(Qt::yellow);
    }

    QVariant queued(int row, const char* field) const { return tdm->DispenseQueue->valueAt(row, field); }

    lb::Tf_BaseClientForm* clickAndWait(Tf_DispenseEdit* page, QWidget* button)
    {
        click(button);
        return waitForNextPage(page);
    }
};

TEST_F(EntryPage, AddWithAnEmptyBufferOffersTheFirstGradeAndReelWithOkDisabled)
{
    standardMap();
    Prompts p;
    p.use[0] = p.use[2] = true;
    setSettings(p);
    EntryBuffer().AddMode = true;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);

    EXPECT_EQ(page->pDataEntry->size(), QSize(305, 218));
    // Grades once each, letter case ignored, in the order of the outlet map.
    EXPECT_EQ(rowTexts(page->cbGrade), (QStringList{"15W-40", "Gear Oil", "Grease"}));
    EXPECT_EQ(page->cbGrade->currentText(), "15W-40");
    // Reels of the grade compared exactly: "15w-40" is not "15W-40".
    EXPECT_EQ(rowTexts(page->cbReel), (QStringList{"3", "6"}));
    EXPECT_EQ(page->cbReel->currentText(), "3");
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(page->b2->isEnabled());
    EXPECT_TRUE(page->bSet2Max->isEnabled());
    EXPECT_EQ(page->lbUom->text(), "L");
    EXPECT_TRUE(page->lePrompt1->isVisible());
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
    EXPECT_TRUE(page->lePrompt3->isVisible());
    EXPECT_TRUE(page->lePrompt3->text().isEmpty());
    EXPECT_FALSE(page->lePrompt2->isVisible());
    EXPECT_FALSE(page->lePrompt4->isVisible());
    EXPECT_FALSE(page->cbWaitForStart->isVisible());
    EXPECT_TRUE(page->cbGrade->isEditable());
    EXPECT_TRUE(page->cbReel->isEditable());

    // The bar: Help, Ok, Cancel; no Exit.
    EXPECT_FALSE(page->bHome->isVisible());
    EXPECT_TRUE(page->bReturn->isVisible());
    EXPECT_TRUE(page->b2->isVisible());
    EXPECT_TRUE(page->b3->isVisible());
    EXPECT_EQ(page->b2->Caption(), "Ok");
    EXPECT_EQ(page->b3->Caption(), "Cancel");
    EXPECT_EQ(page->lbGrade->text(), "Grade");
    EXPECT_EQ(page->lbReel->text(), "Reel");
    EXPECT_EQ(page->lbQuantity->text(), "Quantity");
    EXPECT_EQ(page->bSet2Max->text(), "Free Flow");
}

TEST_F(EntryPage, ShownPromptsFillTheSlotsInOrderWithoutGaps)
{
    addReel(1, "Oil");
    const QPoint upperLeft(16, 72), upperRight(176, 72), lowerLeft(16, 120), lowerRight(176, 120);
    const QPoint hidden(-1, -1);
    const struct {
        bool use[4];
        QPoint place[4];  // hidden: not shown
    } cases[] = {
        {{true, true, true, true}, {upperLeft, upperRight, lowerLeft, lowerRight}},
        {{false, true, true, true}, {hidden, upperLeft, upperRight, lowerLeft}},
        {{false, false, false, true}, {hidden, hidden, hidden, upperLeft}},
        {{true, false, false, true}, {upperLeft, hidden, hidden, upperRight}},
        {{false, false, false, false}, {hidden, hidden, hidden, hidden}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.use[0] << c.use[1] << c.use[2] << c.use[3]);
        Prompts p;
        std::copy(std::begin(c.use), std::end(c.use), std::begin(p.use));
        setSettings(p);
        Tf_DispenseEdit* page = openEntryPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->PromptSlots, (QList<QPoint>{upperLeft, upperRight, lowerLeft, lowerRight}));
        for (int n = 1; n <= 4; ++n) {
            lb::TLabeledEdit* field = page->promptField(n);
            const bool shown = c.place[n - 1] != hidden;
            EXPECT_EQ(field->isVisible(), shown) << n;
            EXPECT_EQ(field->EditLabel->isVisible(), shown) << n;
            if (!shown)
                continue;
            EXPECT_EQ(field->pos(), c.place[n - 1]) << n;
            EXPECT_EQ(field->EditLabel->text(), p.label[n - 1]);
            // The label sits just above its field.
            EXPECT_EQ(field->EditLabel->x(), field->x());
            EXPECT_LT(field->EditLabel->geometry().bottom(), field->y());
        }
    }
}

TEST_F(EntryPage, SetupPromptIgnoresNumbersOutsideOneToFour)
{
    addReel(1, "Oil");
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    int used = 0;
    page->SetupPrompt(0, true, used, "x");
    page->SetupPrompt(5, true, used, "x");
    EXPECT_EQ(used, 0);
    page->SetupPrompt(3, true, used, "Odo");
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(page->lePrompt3->isVisible());
    EXPECT_EQ(page->lePrompt3->pos(), QPoint(16, 72));
    EXPECT_EQ(page->lePrompt3->EditLabel->text(), "Odo");
}

TEST_F(EntryPage, OkFollowsTheEntryCheckAsTheOperatorTypes)
{
    addReel(1, "Oil", 100, 1);
    addReel(2, "Gear", 25, 4);
    const struct {
        const char* what;
        const char* grade;
        bool validateP1;
        const char* prompt1;  // typed before the quantity
        const char* quantity;
        bool ok;
        const char* shown;  // the quantity field afterwards
    } cases[] = {
        {"2 x 1 reaches the minimum", "Oil", false, "", "2", true, "2"},
        {"1.99 x 1 does not", "Oil", false, "", "1.99", false, "1.99"},
        {"0.5 x 4 reaches it", "Gear", false, "", "0.5", true, "0.5"},
        {"0.49 x 4 does not", "Gear", false, "", "0.49", false, "0.49"},
        {"letters go back to zero", "Oil", false, "", "abc", false, "0.00"},
        {"a number with letters after it too", "Oil", false, "", "12kg", false, "0.00"},
        {"prompt 1 required and empty", "Oil", true, "", "10", false, "10"},
        {"prompt 1 required and filled first", "Oil", true, "J-17", "10", true, "10"},
        {"a lone minus sign is no number", "Oil", false, "", "-", false, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prompts p;
        p.use[0] = true;
        p.validateP1 = c.validateP1;
        setSettings(p);
        Tf_DispenseEdit* page = openEntryPage();
        ASSERT_TRUE(page);
        pick(page->cbGrade, c.grade);
        typeInto(page->lePrompt1, c.prompt1);
        typeQuantity(page, c.quantity);
        EXPECT_EQ(page->b2->isEnabled(), c.ok);
        EXPECT_EQ(page->eQty->text(), c.shown);
    }
}

TEST_F(EntryPage, TheReelBoxMustNameAReelOfTheOutletMap)
{
    addReel(1, "Oil", 100, 1);
    addReel(2, "Oil", 100, 1);
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeQuantity(page, "10");
    EXPECT_TRUE(page->b2->isEnabled());

    // A reel number the outlet map does not have: Ok off, the quantity stays.
    typeInto(page->cbReel->lineEdit(), "9");
    EXPECT_FALSE(page->b2->isEnabled());
    EXPECT_EQ(page->eQty->text(), "10");

    // Choosing a reel from the list runs the check again.
    pick(page->cbReel, "2");
    EXPECT_TRUE(page->b2->isEnabled());

    // Reel text that is no whole number: the quantity goes back to zero.
    typeInto(page->cbReel->lineEdit(), "x");
    EXPECT_FALSE(page->b2->isEnabled());
    EXPECT_EQ(page->eQty->text(), "0.00");
    typeInto(page->cbReel->lineEdit(), "1");
    EXPECT_FALSE(page->b2->isEnabled());  // zero is below the minimum
    typeQuantity(page, "3");
    EXPECT_TRUE(page->b2->isEnabled());
}

TEST_F(EntryPage, AChosenGradeListsItsReelsExactlyWithoutRunningTheCheck)
{
    addReel(1, "Oil", 100, 1);
    addReel(2, "Operator's Blend", 100, 0.5);
    addReel(3, "OIL", 100, 1);
    addReel(4, "Operator's Blend", 100, 0.5);
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(rowTexts(page->cbGrade), (QStringList{"Oil", "Operator's Blend"}));
    EXPECT_EQ(rowTexts(page->cbReel), QStringList{"1"});
    typeQuantity(page, "2");
    ASSERT_TRUE(page->b2->isEnabled());

    // A grade with a single quote in it works; the page's own choice of the first reel
    // does not run the check, so Ok keeps the state of the last one.
    pick(page->cbGrade, "Operator's Blend");
    EXPECT_EQ(rowTexts(page->cbReel), (QStringList{"2", "4"}));
    EXPECT_EQ(page->cbReel->currentText(), "2");
    EXPECT_TRUE(page->b2->isEnabled());
    EXPECT_EQ(page->eQty->text(), "2");

    // Typing a grade: "oil" in small letters names no reel exactly.
    typeInto(page->cbGrade->lineEdit(), "oil");
    EXPECT_TRUE(rowTexts(page->cbReel).isEmpty());
    EXPECT_TRUE(page->cbReel->currentText().isEmpty());
    typeInto(page->cbGrade->lineEdit(), "OIL");
    EXPECT_EQ(rowTexts(page->cbReel), QStringList{"3"});
}

TEST_F(EntryPage, ItemsChosenWithTheMouseRunTheHandlers)
{
    standardMap();
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeQuantity(page, "1");
    ASSERT_FALSE(page->b2->isEnabled());  // 1 x 1 is below the minimum

    // Opens the list, waits out the guard against a click that only closes it, and
    // clicks the item.
    auto choose = [](QComboBox* box, const QString& text) {
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), lbtest::ConditionDeadlineMs));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const int row = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GE(row, 0);
        const QRect item = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, lbtest::ConditionDeadlineMs));
        EXPECT_EQ(box->currentText(), text);
    };
    choose(page->cbGrade, "Gear Oil");
    EXPECT_EQ(rowTexts(page->cbReel), QStringList{"4"});
    EXPECT_FALSE(page->b2->isEnabled());  // the page's choice of reel 4 ran no check
    choose(page->cbGrade, "15W-40");
    choose(page->cbReel, "6");
    typeQuantity(page, "0.5");
    EXPECT_FALSE(page->b2->isEnabled());
    pick(page->cbGrade, "Gear Oil");
    choose(page->cbReel, "4");  // the item shown already, chosen by the operator: 0.5 x 4 passes
    EXPECT_TRUE(page->b2->isEnabled());
}

TEST_F(EntryPage, OkRefusesAnEntryThatNoLongerPassesTheCheck)
{
    // 2 x 1 passes on reel 1; the grade change moves the reel box to reel 2, where
    // 2 x 0.5 does not, without a check. Ok must not write that entry.
    addReel(1, "Oil", 100, 1);
    addReel(2, "Grease", 10, 0.5);
    setSettings({});
    EntryBuffer().AddMode = true;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeQuantity(page, "2");
    pick(page->cbGrade, "Grease");
    ASSERT_TRUE(page->b2->isEnabled());
    click(page->b2);
    EXPECT_FALSE(page->b2->isEnabled());
    EXPECT_EQ(tdm->DispenseQueue->recordCount(), 0);
    EXPECT_TRUE(EntryBuffer().AddMode);
    EXPECT_TRUE(EntryBuffer().Grade.isEmpty());
    lbtest::runQueuedEvents();
    EXPECT_FALSE(mainWindow->switchPending());
    EXPECT_EQ(mainWindow->CurrentPage, page);

    typeQuantity(page, "4");
    EXPECT_TRUE(page->b2->isEnabled());
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);
    EXPECT_EQ(queued(0, "Reel").toInt(), 2);
}

TEST_F(EntryPage, FreeFlowSetsTheReelsMaximumUntilTheNextChange)
{
    standardMap();
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    pick(page->cbGrade, "Gear Oil");
    click(page->bSet2Max);
    EXPECT_EQ(page->eQty->text(), "25");
    EXPECT_TRUE(isYellow(page));
    EXPECT_FALSE(page->bSet2Max->isEnabled());
    EXPECT_TRUE(page->b2->isEnabled());
    EXPECT_TRUE(page->isFreeFlow());

    // Typing ends the free flow.
    QTest::keyClick(page->eQty, Qt::Key_Backspace);
    EXPECT_EQ(page->eQty->text(), "2");
    EXPECT_FALSE(isYellow(page));
    EXPECT_TRUE(page->bSet2Max->isEnabled());
    EXPECT_TRUE(page->b2->isEnabled());  // 2 x 4

    // So does another reel.
    click(page->bSet2Max);
    ASSERT_TRUE(isYellow(page));
    pick(page->cbGrade, "Grease");
    EXPECT_TRUE(isYellow(page));  // the page's own reel choice changes nothing
    pick(page->cbGrade, "15W-40");
    pick(page->cbReel, "6");
    EXPECT_FALSE(isYellow(page));
    EXPECT_TRUE(page->bSet2Max->isEnabled());
    click(page->bSet2Max);
    EXPECT_EQ(page->eQty->text(), "120");

    // Free Flow reads the outlet map as it is now, not as it was when the page opened.
    lb::DataSet& map = *tdm->ReelData;
    ASSERT_TRUE(map.locate({"Reel"}, {6}));
    map.edit();
    map.setValue("MaxQty", 80.0);
    map.post();
    typeQuantity(page, "0");
    click(page->bSet2Max);
    EXPECT_EQ(page->eQty->text(), "80");
}

TEST_F(EntryPage, UndoingTypedQuantityRunsTheCheckToo)
{
    addReel(1, "Oil", 100, 1);
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeQuantity(page, "2");
    ASSERT_TRUE(page->b2->isEnabled());
    QTest::keyClick(page->eQty, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(page->b2->isEnabled());
}

TEST_F(EntryPage, FreeFlowWithoutAReelOnlyClearsTheQuantity)
{
    addReel(1, "Oil", 100, 1);
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    const struct {
        const char* quantity;
        const char* after;
    } cases[] = {
        {"5", "0.00"},        // above 0.005: cleared
        {"0.004", "0.004"},   // not above: kept
        {"0.006", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        typeInto(page->cbReel->lineEdit(), "1");
        typeQuantity(page, c.quantity);
        typeInto(page->cbReel->lineEdit(), "8");
        click(page->bSet2Max);
        EXPECT_EQ(page->eQty->text(), c.after);
        EXPECT_FALSE(isYellow(page));
        EXPECT_TRUE(page->bSet2Max->isEnabled());
        EXPECT_FALSE(page->b2->isEnabled());
    }
}

TEST_F(EntryPage, OkAppendsTheEntryAndRemembersItForTheNextAdd)
{
    standardMap();
    Prompts p;
    p.use[0] = p.use[1] = p.use[2] = true;
    setSettings(p);
    tdm->BatchFile = "old.xml";
    addQueueEntry("Grease", 7, 2, {"A"});
    EntryBuffer().AddMode = true;
    EntryBuffer().P4 = "hidden four";  // prompt 4 is hidden but still written
    EntryBuffer().Grade = "15w-40";    // letter case ignored when the grade is chosen
    EntryBuffer().Reel = "6";
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentText(), "15W-40");
    EXPECT_EQ(page->cbReel->currentText(), "6");
    EXPECT_FALSE(page->lePrompt4->isVisible());
    EXPECT_EQ(page->lePrompt4->text(), "hidden four");

    typeInto(page->lePrompt1, "J-17");
    typeInto(page->lePrompt2, "AB 123");
    typeInto(page->lePrompt3, "42000");
    typeQuantity(page, "12.5");
    ASSERT_TRUE(page->b2->isEnabled());
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));

    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 2);
    EXPECT_EQ(queued(1, "Grade").toString(), "15W-40");
    EXPECT_EQ(queued(1, "Reel").toInt(), 6);
    EXPECT_DOUBLE_EQ(queued(1, "Qty").toDouble(), 12.5);
    EXPECT_EQ(queued(1, "P1").toString(), "J-17");
    EXPECT_EQ(queued(1, "P2").toString(), "AB 123");
    EXPECT_EQ(queued(1, "P3").toString(), "42000");
    EXPECT_EQ(queued(1, "P4").toString(), "hidden four");
    EXPECT_FALSE(queued(1, "WaitForStart").toBool());
    EXPECT_GT(queued(1, "FillNumber").toInt(), queued(0, "FillNumber").toInt());
    EXPECT_EQ(queued(0, "Grade").toString(), "Grease");
    EXPECT_TRUE(tdm->BatchFile.isEmpty());
    EXPECT_TRUE(tdm->QueueModified);

    const lb::DispenseEntryBuffer& b = EntryBuffer();
    EXPECT_FALSE(b.AddMode);
    EXPECT_EQ(b.Grade, "15W-40");
    EXPECT_EQ(b.Reel, "6");
    EXPECT_EQ(b.P1, "J-17");
    EXPECT_EQ(b.P4, "hidden four");
    EXPECT_EQ(b.Qty, "12.5");
    EXPECT_FALSE(b.UseMaxQty);

    // The next Add starts from the last confirmed entry.
    EntryBuffer().AddMode = true;
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbReel->currentText(), "6");
    EXPECT_EQ(page->lePrompt2->text(), "AB 123");
    EXPECT_EQ(page->eQty->text(), "12.5");
    EXPECT_TRUE(page->b2->isEnabled());
}

TEST_F(EntryPage, OkAfterEditChangesTheCurrentEntryInPlace)
{
    standardMap();
    Prompts p;
    p.use[0] = true;
    setSettings(p);
    addQueueEntry("15W-40", 3, 10, {"first"});
    addQueueEntry("Gear Oil", 4, 5, {"second"});
    lb::DataSet& q = *tdm->DispenseQueue;
    q.moveTo(0);
    q.edit();
    q.setValue("Started", true);
    q.setValue("StartTime", 77);
    q.post();
    const int fillNumber = queued(0, "FillNumber").toInt();
    EntryBuffer().loadFromCurrentEntry(q);
    EntryBuffer().AddMode = false;

    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentText(), "15W-40");
    EXPECT_EQ(page->cbReel->currentText(), "3");
    EXPECT_EQ(page->lePrompt1->text(), "first");
    EXPECT_EQ(page->eQty->text(), "10");
    EXPECT_TRUE(page->b2->isEnabled());

    pick(page->cbReel, "6");
    typeQuantity(page, "7.25");
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(queued(0, "Reel").toInt(), 6);
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 7.25);
    EXPECT_EQ(queued(0, "FillNumber").toInt(), fillNumber);
    EXPECT_TRUE(queued(0, "Started").toBool());  // fill state is not touched
    EXPECT_EQ(queued(0, "StartTime").toInt(), 77);
    EXPECT_EQ(queued(1, "P1").toString(), "second");
    EXPECT_FALSE(EntryBuffer().AddMode);
    EXPECT_TRUE(tdm->QueueModified);
}

TEST_F(EntryPage, CancelWritesNothingAndTheBufferKeepsWhatEditLoaded)
{
    standardMap();
    setSettings({});
    addQueueEntry("Gear Oil", 4, 5);
    tdm->BatchFile = "kept.xml";
    tdm->QueueModified = false;
    EntryBuffer().loadFromCurrentEntry(*tdm->DispenseQueue);
    EntryBuffer().AddMode = false;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeQuantity(page, "9");
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b3), lb::PageKind::DispenseList));
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 5);
    EXPECT_EQ(tdm->DispenseQueue->recordCount(), 1);
    EXPECT_EQ(tdm->BatchFile, "kept.xml");
    EXPECT_FALSE(tdm->QueueModified);
    EXPECT_EQ(EntryBuffer().Qty, "5");

    // A following Add starts from the values Edit loaded.
    EntryBuffer().AddMode = true;
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentText(), "Gear Oil");
    EXPECT_EQ(page->eQty->text(), "5");
}

TEST_F(EntryPage, FreeFlowConfirmedIsAppliedAgainWithTheReelsCurrentMaximum)
{
    standardMap();
    setSettings({});
    EntryBuffer().AddMode = true;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    pick(page->cbGrade, "Gear Oil");
    click(page->bSet2Max);
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    EXPECT_TRUE(EntryBuffer().UseMaxQty);
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 25);

    // The outlet map now says 30 for reel 4.
    lb::DataSet& map = *tdm->ReelData;
    ASSERT_TRUE(map.locate({"Reel"}, {4}));
    map.edit();
    map.setValue("MaxQty", 30.0);
    map.post();

    EntryBuffer().AddMode = true;
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbReel->currentText(), "4");
    EXPECT_EQ(page->eQty->text(), "30");
    EXPECT_TRUE(isYellow(page));
    EXPECT_FALSE(page->bSet2Max->isEnabled());

    // Changing the quantity before Ok ends it for the next time too.
    typeQuantity(page, "3");
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    EXPECT_FALSE(EntryBuffer().UseMaxQty);
}

TEST_F(EntryPage, ABufferedGradeOrReelThatIsGoneOpensEmpty)
{
    standardMap();
    Prompts p;
    p.use[0] = true;
    setSettings(p);

    // Edit of an entry whose grade is gone: empty grade box, the first grade's reels,
    // empty prompts, zero.
    addQueueEntry("Hydraulic", 8, 40, {"job"});
    EntryBuffer().loadFromCurrentEntry(*tdm->DispenseQueue);
    EntryBuffer().AddMode = false;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentIndex(), -1);
    EXPECT_TRUE(page->cbGrade->currentText().isEmpty());
    EXPECT_EQ(rowTexts(page->cbReel), (QStringList{"3", "6"}));
    EXPECT_EQ(page->cbReel->currentText(), "3");
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(page->b2->isEnabled());
    // Confirming then writes an empty grade, as the operator left it.
    typeQuantity(page, "5");
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    ASSERT_EQ(tdm->DispenseQueue->recordCount(), 1);
    EXPECT_EQ(queued(0, "Grade").toString(), "");
    EXPECT_EQ(queued(0, "Reel").toInt(), 3);

    // The grade is there but not the reel: empty reel box, the quantity back to zero.
    EntryBuffer() = {"Gear Oil", "3", "job", "", "", "", "40", true, false};
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentText(), "Gear Oil");
    EXPECT_TRUE(page->cbReel->currentText().isEmpty());
    EXPECT_EQ(page->lePrompt1->text(), "job");
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(page->b2->isEnabled());
}

TEST_F(EntryPage, WithoutAnOutletMapNothingCanBeConfirmed)
{
    setSettings({});
    EntryBuffer() = {"Gear Oil", "4", "", "", "", "", "5", true, true};  // a Copy before the map came
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->count(), 0);
    EXPECT_EQ(page->cbReel->count(), 0);
    EXPECT_TRUE(page->cbGrade->currentText().isEmpty());
    EXPECT_EQ(page->eQty->text(), "0.00");
    typeQuantity(page, "5");  // the empty reel box cannot be compared: back to zero
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(page->b2->isEnabled());
    click(page->bSet2Max);
    EXPECT_EQ(page->eQty->text(), "0.00");
    EXPECT_FALSE(isYellow(page));
    click(page->b2);
    EXPECT_EQ(tdm->DispenseQueue->recordCount(), 0);
}

TEST_F(EntryPage, QuantitiesFollowTheLocalesDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    addReel(1, "Oil", 12.5, 1);
    setSettings({});
    EntryBuffer().AddMode = true;
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eQty->text(), "0,00");
    // A point is no decimal separator here: "2." goes back to zero as it is typed, and
    // the 5 lands after it.
    typeQuantity(page, "2.5");
    EXPECT_EQ(page->eQty->text(), "0,005");
    EXPECT_FALSE(page->b2->isEnabled());
    typeQuantity(page, "2,5");
    EXPECT_TRUE(page->b2->isEnabled());
    click(page->bSet2Max);
    EXPECT_EQ(page->eQty->text(), "12,5");
    EXPECT_TRUE(isYellow(page));
    ASSERT_TRUE(isPlainPageOf(clickAndWait(page, page->b2), lb::PageKind::DispenseList));
    EXPECT_DOUBLE_EQ(queued(0, "Qty").toDouble(), 12.5);
    EXPECT_EQ(EntryBuffer().Qty, "12,5");
}

TEST_F(EntryPage, PromptsTakeSixteenTypedCharactersButKeepALongerLoadedText)
{
    oilWithTwoPrompts(false);
    EntryBuffer().Grade = "Oil";
    EntryBuffer().Reel = "1";
    EntryBuffer().P2 = "a text of twenty-two c";
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    typeInto(page->lePrompt1, "0123456789abcdefXYZ");
    EXPECT_EQ(page->lePrompt1->text(), "0123456789abcdef");
    EXPECT_EQ(page->lePrompt2->text(), "a text of twenty-two c");
    page->lePrompt2->end(false);
    QTest::keyClicks(page->lePrompt2, "more");
    EXPECT_EQ(page->lePrompt2->text(), "a text of twenty-two c");
    QTest::keyClick(page->lePrompt2, Qt::Key_Backspace);
    EXPECT_EQ(page->lePrompt2->text(), "a text of twenty-two ");
}

TEST_F(EntryPage, APastedPromptTakesAsMuchAsFits)
{
    oilWithTwoPrompts(false);
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    QApplication::clipboard()->setText(QStringLiteral("JOB-2024-000123-XYZ"));
    page->lePrompt1->setFocus();
    QTest::keyClick(page->lePrompt1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page->lePrompt1->text(), "JOB-2024-000123-");

    // Into the middle of a text: what fits goes in at the cursor, the rest stays as it was.
    page->lePrompt1->clear();
    typeInto(page->lePrompt1, "ab0123456789cd");
    page->lePrompt1->setCursorPosition(2);
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    QTest::keyClick(page->lePrompt1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page->lePrompt1->text(), "abXY0123456789cd");
    EXPECT_EQ(page->lePrompt1->cursorPosition(), 4);
}

TEST_F(EntryPage, PromptOneRequiredStaysEmptyWithoutALanguageLibrary)
{
    oilWithTwoPrompts(true);
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
    page->lePrompt1->setFocus();
    QTest::keyClick(page->lePrompt1, Qt::Key_Tab);
    EXPECT_FALSE(page->lePrompt1->hasFocus());
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
    typeQuantity(page, "10");
    EXPECT_FALSE(page->b2->isEnabled());
    // Filling prompt 1 afterwards does not run the check; touching the quantity does.
    typeInto(page->lePrompt1, "J-1");
    EXPECT_FALSE(page->b2->isEnabled());
    QTest::keyClicks(page->eQty, "0");
    EXPECT_TRUE(page->b2->isEnabled());
}

#ifdef LB_PAGELANG_DIR
class EntryPageInLanguage : public EntryPage {
protected:
    void SetUp() override
    {
        EntryPage::SetUp();
        lb::SelectLanguage({{"Lb_Clnt", "-L", "DAN"}, {}, QStringLiteral(LB_PAGELANG_DIR)});
        ASSERT_TRUE(lb::LanguageLibraryLoaded());
    }
    void TearDown() override
    {
        EntryPage::TearDown();
        lb::UnloadLanguageForTesting();
    }
};

TEST_F(EntryPageInLanguage, CaptionsComeFromTheLibrary)
{
    addReel(1, "Oil");
    setSettings({});
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->lbGrade->text(), "Produkt");
    EXPECT_EQ(page->lbReel->text(), "Slange");
    EXPECT_EQ(page->lbQuantity->text(), "Mengde");
    EXPECT_EQ(page->bSet2Max->text(), "Fri flyt");
    EXPECT_EQ(page->b2->Caption(), "Greit");
    EXPECT_EQ(page->b3->Caption(), "Avbryt");
}

TEST_F(EntryPageInLanguage, AnEmptyRequiredPromptOneTakesTheLibrarysText)
{
    Prompts p = oilWithTwoPrompts(true);
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->lePrompt1->text(), "Ukjent jobb");
    typeQuantity(page, "10");
    EXPECT_TRUE(page->b2->isEnabled());  // the library's text counts as filled in

    // Emptied and left: the text comes back.
    typeInto(page->lePrompt1, "");
    page->lePrompt1->setFocus();
    QTest::keyClick(page->lePrompt1, Qt::Key_Tab);
    EXPECT_EQ(page->lePrompt1->text(), "Ukjent jobb");

    // Without ValidateP1 the field is left alone.
    p.validateP1 = false;
    setSettings(p);
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
}

// Prompt 1's default is put in before the buffered entry is loaded, so an entry handed over
// with an empty prompt 1 opens with it empty again.
TEST_F(EntryPageInLanguage, ABufferedEntryWithAnEmptyPromptOneOpensWithItEmpty)
{
    oilWithTwoPrompts(true);
    EntryBuffer() = {"Oil", "1", "", "R-7", "", "", "10", true, false};  // a Copy
    Tf_DispenseEdit* page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cbGrade->currentText(), "Oil");
    EXPECT_EQ(page->cbReel->currentText(), "1");
    EXPECT_EQ(page->lePrompt2->text(), "R-7");
    EXPECT_EQ(page->eQty->text(), "10");
    EXPECT_TRUE(page->lePrompt1->text().isEmpty());
    EXPECT_FALSE(page->b2->isEnabled());  // the required prompt is empty

    // Leaving it empty puts the library's text in.
    page->lePrompt1->setFocus();
    QTest::keyClick(page->lePrompt1, Qt::Key_Tab);
    EXPECT_EQ(page->lePrompt1->text(), "Ukjent jobb");

    // A buffered grade that the outlet map no longer has loads nothing: the default stays.
    EntryBuffer() = {"Hydraulic", "1", "", "", "", "", "10", true, false};
    page = openEntryPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->cbGrade->currentText().isEmpty());
    EXPECT_EQ(page->lePrompt1->text(), "Ukjent jobb");
}
#endif

}  // namespace
