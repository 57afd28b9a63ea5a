// The queue grid's model over DispenseQueue: columns and titles, the display format of
// Qty, the alternating row colours, no editing, and the counted suspension of display
// updates (the grid keeps showing the queue as it was until the last resume).
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/queueentry.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using lb::DataSet;
using lb::QueueModel;

class QueueModelTest : public ::testing::Test {
protected:
    // Holds the default locale as it was when the test started. SetUp switches to the C locale and
    // one test switches to German, and TearDown restores this value.
    QLocale savedLocale;
    DataSet queue{QStringLiteral("DispenseQueue"), lb::dispenseQueueFields()};
    // queue is declared before the model, so it is built before the model and destroyed after it.
    QueueModel model{&queue};

    void SetUp() override
    {
        // With the C locale, Qty cells use a dot, as in "12.50".
        QLocale::setDefault(QLocale::c());
        // The "0.00" format gives two decimals: 12.5 is shown as "12.50" and 2 as "2.00".
        queue.setDisplayFormat(QStringLiteral("Qty"), QStringLiteral("0.00"));
        queue.open();
    }
    void TearDown() override { QLocale::setDefault(savedLocale); }

    void add(const QString& grade, int reel, double qty, const QString& p1 = {})
    {
        // Only the first prompt is filled; P2 to P4 are left empty.
        lbtest::appendQueueEntry(queue, {.grade = grade, .reel = reel, .qty = qty, .prompts = {p1}});
    }

    // An index outside the rows gives an invalid QVariant, which toString turns into an empty
    // string.
    QString cell(int row, int column) const { return model.data(model.index(row, column)).toString(); }

    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << cell(r, c);
        return out;
    }
};

TEST_F(QueueModelTest, ColumnsMapToTheQueueFieldsInGridOrder)
{
    const char* fields[] = {"Grade", "Reel", "Qty", "P1", "P2", "P3", "P4"};
    ASSERT_EQ(model.columnCount(), 7);
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(QueueModel::fieldOfColumn(c), fields[c]);
        EXPECT_EQ(QueueModel::columnOfField(fields[c]), c);
        // Field lookup ignores case: "grade" maps to the same column as "Grade".
        EXPECT_EQ(QueueModel::columnOfField(QString::fromLatin1(fields[c]).toLower()), c);
    }
    // The queue's other fields, and the empty name, have no column and map to -1.
    for (const char* hidden : {"FillNumber", "WaitForStart", "Started", "Finished", "StartTime", "FinishTime", ""})
        EXPECT_EQ(QueueModel::columnOfField(hidden), -1) << hidden;
    // Columns outside 0 to 6 have no field.
    EXPECT_TRUE(QueueModel::fieldOfColumn(-1).isEmpty());
    EXPECT_TRUE(QueueModel::fieldOfColumn(7).isEmpty());
}

TEST_F(QueueModelTest, TitlesAreTheFieldNamesUntilThePageGivesItsOwn)
{
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Grade");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Qty");
    QSignalSpy titles(&model, &QueueModel::headerDataChanged);
    model.setColumnTitle(QueueModel::ColP2, QStringLiteral("Registration"));
    EXPECT_EQ(model.headerData(QueueModel::ColP2, Qt::Horizontal).toString(), "Registration");
    // headerDataChanged carries (orientation, first, last), so argument 1 is the column whose
    // title changed.
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.first().at(1).toInt(), QueueModel::ColP2);
    model.setColumnTitle(QueueModel::ColP2, QStringLiteral("Registration"));  // unchanged: no signal
    // Column 9 is outside the seven columns, so this call changes nothing and sends no signal.
    model.setColumnTitle(9, QStringLiteral("ignored"));
    EXPECT_EQ(titles.size(), 1);
}

TEST_F(QueueModelTest, RowsShowTheQueueWithQuantitiesInTwoDecimals)
{
    add("SAE 30", 3, 12.5, "J-1");
    add("ATF", 12, 2);
    model.setColumnTitle(0, "x");  // titles never touch the data
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(column(QueueModel::ColGrade), (QStringList{"SAE 30", "ATF"}));
    EXPECT_EQ(column(QueueModel::ColReel), (QStringList{"3", "12"}));
    EXPECT_EQ(column(QueueModel::ColQty), (QStringList{"12.50", "2.00"}));
    EXPECT_EQ(column(QueueModel::ColP1), (QStringList{"J-1", ""}));
    // Row 5 is beyond the two rows, so the cell holds no value.
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid());

    // Changing the locale after the rows exist changes the Qty text at once, so the number is
    // formatted each time data() is read.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(cell(0, QueueModel::ColQty), "12,50");
}

TEST_F(QueueModelTest, EveryOtherRowHasTheAlternateColoursAndNothingIsEditable)
{
    for (int i = 0; i < 4; ++i)
        add("G", i + 1, 1);
    const QColor background(255, 255, 225), text(128, 0, 0);
    model.setAlternateColours(background, text);
    for (int r = 0; r < 4; ++r) {
        const QModelIndex index = model.index(r, QueueModel::ColReel);
        // Odd rows alternate: of rows 0 to 3, only 1 and 3 get the set colours, and the others
        // return an invalid QColor.
        const bool alternate = r % 2 == 1;
        EXPECT_EQ(QueueModel::isAlternateRow(r), alternate);
        EXPECT_EQ(model.data(index, Qt::BackgroundRole).value<QColor>(), alternate ? background : QColor()) << r;
        EXPECT_EQ(model.data(index, Qt::ForegroundRole).value<QColor>(), alternate ? text : QColor()) << r;
        EXPECT_FALSE(model.flags(index).testFlag(Qt::ItemIsEditable));
        EXPECT_TRUE(model.flags(index).testFlag(Qt::ItemIsSelectable));
        // The model refuses writes even though the cells can be selected.
        EXPECT_FALSE(model.setData(index, QStringLiteral("x")));
    }
}

TEST_F(QueueModelTest, LiveChangesReachTheViews)
{
    add("A", 1, 1);
    QSignalSpy changed(&model, &QueueModel::dataChanged);
    QSignalSpy reset(&model, &QueueModel::modelReset);
    queue.first();
    queue.edit();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("B"));
    // Posting an edit to an existing record reaches the view through dataChanged, while appending
    // a record (below) brings a modelReset.
    queue.post();
    EXPECT_EQ(cell(0, 0), "B");
    EXPECT_FALSE(changed.isEmpty());
    add("C", 2, 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(column(0), (QStringList{"B", "C"}));
    EXPECT_FALSE(reset.isEmpty());
}

TEST_F(QueueModelTest, WhileSuspendedTheGridKeepsTheQueueAsItWas)
{
    add("A", 1, 1);
    add("B", 2, 2);
    queue.first();
    QSignalSpy changed(&model, &QueueModel::dataChanged);
    QSignalSpy reset(&model, &QueueModel::modelReset);
    QSignalSpy follows(&model, &QueueModel::currentEntryChanged);

    model.suspend();
    EXPECT_TRUE(model.isSuspended());
    queue.edit();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("changed"));
    queue.post();
    add("C", 3, 3);
    queue.first();
    queue.deleteRecord();
    queue.last();
    // While suspended, the grid keeps the two rows as they were before the edit, the append and
    // the delete, with the old Qty text too.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(column(0), (QStringList{"A", "B"}));
    EXPECT_EQ(column(QueueModel::ColQty), (QStringList{"1.00", "2.00"}));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_TRUE(follows.isEmpty());

    // Resume sends exactly one reset to show the queue as it is now (B, C), and
    // currentEntryChanged gives the data set's current record number.
    model.resume();
    EXPECT_FALSE(model.isSuspended());
    EXPECT_EQ(column(0), (QStringList{"B", "C"}));
    EXPECT_EQ(reset.size(), 1);
    ASSERT_FALSE(follows.isEmpty());
    EXPECT_EQ(follows.last().first().toInt(), queue.recNo());
}

TEST_F(QueueModelTest, SuspensionIsCountedAndAResumeAtZeroDoesNothing)
{
    add("A", 1, 1);
    model.suspend();
    model.suspend();
    queue.first();
    queue.edit();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("new"));
    queue.post();

    // Two suspends need two resumes. The count also shows in the data set's controlsDisabledCount,
    // so suspending the model disables the data set's controls.
    model.resume();  // one suspension is still outstanding
    EXPECT_TRUE(model.isSuspended());
    EXPECT_EQ(queue.controlsDisabledCount(), 1);
    EXPECT_EQ(cell(0, 0), "A");

    model.resume();
    EXPECT_FALSE(model.isSuspended());
    EXPECT_EQ(cell(0, 0), "new");

    QSignalSpy reset(&model, &QueueModel::modelReset);
    // A resume with nothing outstanding keeps the count at 0 and sends no reset.
    model.resume();
    EXPECT_EQ(queue.controlsDisabledCount(), 0);
    EXPECT_TRUE(reset.isEmpty());
}

TEST_F(QueueModelTest, ASuspensionOfTheDataSetItselfIsHonouredToo)
{
    add("A", 1, 1);
    EXPECT_EQ(model.rowCount(), 1);
    queue.disableControls();  // as the data module or another view may do
    add("B", 2, 2);
    EXPECT_TRUE(model.isSuspended());
    // The model shares the data set's suspension, so the rows it keeps include B, which was
    // appended after disableControls.
    EXPECT_EQ(model.rowCount(), 2);  // the snapshot starts from the data set as it stands
    queue.first();
    queue.deleteRecord();
    EXPECT_EQ(column(0), (QStringList{"A", "B"}));
    queue.enableControls();
    EXPECT_EQ(column(0), (QStringList{"B"}));
}

TEST_F(QueueModelTest, AModelWithoutAQueueIsEmpty)
{
    // Without a data set the model has no rows, and suspend and resume do nothing, so it never
    // reports itself as suspended.
    QueueModel none(nullptr);
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_FALSE(none.data(none.index(0, 0)).isValid());
    none.suspend();
    none.resume();
    EXPECT_FALSE(none.isSuspended());
}

}  // namespace
