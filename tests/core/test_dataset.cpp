// The client data sets: their fields and the names the code knows them by, the conversions of values, editing through the
// cursor, locate, the second cursor, the "ndx" index, the Tank filter, the counted
// suspension of display updates, the change state, and replacement from packets and files.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/datapacket.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using lb::DataSet;
using lb::FieldDef;
using lb::FieldType;
using lb::Record;

// Every packet starts with exactly these bytes, including the two trailing spaces. Tests compare
// toPacket output byte for byte with strings built on this constant, so any change to it breaks
// those comparisons.
const QByteArray Declaration = R"(<?xml version="1.0" standalone="yes"?>  )";

// Builds a whole packet from FIELD declarations and ROW elements in the layout toPacket writes.
// params defaults to the empty PARAMS element, which is what a set without a pending
// auto-increment value writes.
QByteArray packetOf(const QByteArray& fields, const QByteArray& rows, const QByteArray& params = "<PARAMS/>")
{
    return Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + fields + "</FIELDS>" + params +
           "</METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// Declared in the same order and with the same types and widths as lb::reelDataFields, so a packet
// built on it passes the load-time type checks and its Tank text is cut at 40.
const QByteArray ReelFields =
    R"(<FIELD attrname="Reel" fieldtype="i4"/><FIELD attrname="Keypad" fieldtype="i4"/>)"
    R"(<FIELD attrname="Channel" fieldtype="i4"/><FIELD attrname="Tank" fieldtype="string" WIDTH="40"/>)"
    R"(<FIELD attrname="MaxQty" fieldtype="r8"/><FIELD attrname="Scalefactor" fieldtype="r8"/>)";

// Matches lb::usersFields: PIN as i4 and Name as text 20, in that order.
const QByteArray UsersFields =
    R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Name" fieldtype="string" WIDTH="20"/>)";

// The error text an action raises, or empty when it raises none.
template <typename Action>
QString errorOf(Action action)
{
    try {
        action();
    } catch (const lb::Error& e) {
        // Only lb::Error is caught; any other exception escapes and fails the test. A thrown error
        // with an empty text is mapped to a placeholder, so callers that check isEmpty still see
        // that something was raised.
        return e.text().isEmpty() ? QStringLiteral("(error without text)") : e.text();
    }
    return {};
}

// Every value of one field, in the data set's current order.
QVariantList column(DataSet& set, const QString& field)
{
    // Reads by position 0 to recordCount()-1 through valueAt. The values therefore come in the
    // active index's order and include only the rows the filter passes, which is what the index
    // and filter tests rely on.
    QVariantList values;
    for (int i = 0; i < set.recordCount(); ++i)
        values << set.valueAt(i, field);
    return values;
}

class DataSetTest : public ::testing::Test {
protected:
    // Each test starts in the C locale, so texts such as "2.5" parse with a point. Tests that need
    // a comma separator switch to German themselves.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // savedLocale_ is default-constructed with the fixture, before SetUp runs, so it holds the
    // locale that was default before the test. Restoring it here undoes both SetUp and any locale
    // a test sets.
    void TearDown() override { QLocale::setDefault(savedLocale_); }

    // A queue set up as the data module sets it up.
    static void prepareQueue(DataSet& queue)
    {
        // The Qty format and the WaitForStart default are set before open(). The replacement test
        // checks that both outlast a loadFromPacket.
        queue.setDisplayFormat(QStringLiteral("Qty"), QStringLiteral("0.00"));
        queue.setDefaultValue(QStringLiteral("WaitForStart"), false);
        queue.open();
    }

    // Appends a queue entry: grade, reel, started, finished.
    static int addEntry(DataSet& queue, const QString& grade, int reel, bool started = false, bool finished = false)
    {
        // append opens a buffer for a new record. Values set here go only into that buffer until
        // post adds the record and makes it current, so asInteger reads the FillNumber of the
        // record just posted.
        queue.append();
        queue.setValue(QStringLiteral("Grade"), grade);
        queue.setValue(QStringLiteral("Reel"), reel);
        queue.setValue(QStringLiteral("Started"), started);
        queue.setValue(QStringLiteral("Finished"), finished);
        queue.post();
        return queue.asInteger(QStringLiteral("FillNumber"));
    }

    // gtest builds a new fixture for each test, so every test gets its own empty DispenseQueue
    // with the queue's field list.
    DataSet queue{QStringLiteral("DispenseQueue"), lb::dispenseQueueFields()};

private:
    QLocale savedLocale_;
};

// Each client set must keep this exact order of fields and types. A reordered or retyped field
// shows up under the set's first field name and the field's own name.
TEST(ClientDataSets, FieldsInOrderWithTypesAndWidths)
{
    using F = std::tuple<const char*, FieldType, int>;
    const auto I = FieldType::Integer;
    const auto T = FieldType::Text;
    const auto R = FieldType::Float;
    const auto B = FieldType::Boolean;
    const std::vector<std::pair<QList<FieldDef>, std::vector<F>>> sets = {
        {lb::usersFields(), {{"PIN", I, 0}, {"Name", T, 20}}},
        {lb::systemSettingsFields(),
         {{"UsePIN", B, 0}, {"UseP1", B, 0}, {"UseP2", B, 0}, {"UseP3", B, 0}, {"UseP4", B, 0}, {"ValidateP1", B, 0},
          {"Prompt1", T, 20}, {"Prompt2", T, 20}, {"Prompt3", T, 20}, {"Prompt4", T, 20}, {"Units", T, 20}}},
        {lb::reelDataFields(),
         {{"Reel", I, 0}, {"Keypad", I, 0}, {"Channel", I, 0}, {"Tank", T, 40}, {"MaxQty", R, 0}, {"Scalefactor", R, 0}}},
        {lb::dispenseQueueFields(),
         {{"FillNumber", FieldType::AutoInc, 0}, {"Grade", T, 40}, {"Reel", I, 0}, {"Qty", R, 0}, {"P1", T, 40},
          {"P2", T, 40}, {"P3", T, 40}, {"P4", T, 40}, {"WaitForStart", B, 0}, {"Started", B, 0}, {"Finished", B, 0},
          {"StartTime", I, 0}, {"FinishTime", I, 0}}},
        {lb::fillDataFields(),
         {{"PIN", I, 0}, {"Grade", T, 40}, {"Outlet", I, 0}, {"P1", T, 40}, {"P2", T, 40}, {"P3", T, 40}, {"P4", T, 40},
          {"Qty", R, 0}, {"Wait", B, 0}}},
    };
    for (const auto& [fields, expected] : sets) {
        SCOPED_TRACE(fields.front().name.toStdString());
        // The field count is asserted first, so the per-field loop below never indexes past the
        // end of the shorter list.
        ASSERT_EQ(fields.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& [name, type, width] = expected[i];
            SCOPED_TRACE(name);
            EXPECT_EQ(fields[qsizetype(i)].name, QString::fromLatin1(name));
            EXPECT_EQ(fields[qsizetype(i)].type, type);
            // Width is compared only for text fields. The 0 given for the other types is a
            // placeholder and is never checked.
            if (type == T) {
                EXPECT_EQ(fields[qsizetype(i)].width, width);
            }
        }
    }
}

// The named constants must list the same names in the same order as the field definitions.
// Comparing whole lists catches a renamed, missing, extra or reordered constant.
TEST(ClientDataSets, EveryFieldNameTheCodeUsesIsAFieldOfItsOwnSet)
{
    using namespace lb;
    const std::vector<std::pair<QList<FieldDef>, std::vector<QLatin1StringView>>> sets = {
        {usersFields(), {UsersField::PIN, UsersField::Name}},
        {systemSettingsFields(),
         {SettingsField::UsePIN, SettingsField::UseP1, SettingsField::UseP2, SettingsField::UseP3, SettingsField::UseP4,
          SettingsField::ValidateP1, SettingsField::Prompt1, SettingsField::Prompt2, SettingsField::Prompt3,
          SettingsField::Prompt4, SettingsField::Units}},
        {reelDataFields(),
         {ReelField::Reel, ReelField::Keypad, ReelField::Channel, ReelField::Tank, ReelField::MaxQty,
          ReelField::Scalefactor}},
        {dispenseQueueFields(),
         {QueueField::FillNumber, QueueField::Grade, QueueField::Reel, QueueField::Qty, QueueField::P1, QueueField::P2,
          QueueField::P3, QueueField::P4, QueueField::WaitForStart, QueueField::Started, QueueField::Finished,
          QueueField::StartTime, QueueField::FinishTime}},
        {fillDataFields(),
         {FillDataField::PIN, FillDataField::Grade, FillDataField::Outlet, FillDataField::P1, FillDataField::P2,
          FillDataField::P3, FillDataField::P4, FillDataField::Qty, FillDataField::Wait}},
    };
    for (const auto& [fields, names] : sets) {
        QStringList defined;
        for (const FieldDef& field : fields)
            defined.append(field.name);
        QStringList named;
        for (const QLatin1StringView name : names)
            named.append(name);
        // Both sides are plain QStringLists, so the comparison is exact and case-sensitive.
        EXPECT_EQ(named, defined);
    }
}

TEST(ClientDataSets, PromptNumberNIsFoundAtNMinusOne)
{
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // The UseP and Prompt arrays are indexed from zero: prompt n is at n-1, so prompt 1 is at
        // 0 and prompt 4 is at 3.
        const auto i = static_cast<size_t>(n - 1);
        EXPECT_EQ(QString(lb::SettingsField::UseP[i]), QStringLiteral("UseP%1").arg(n));
        EXPECT_EQ(QString(lb::SettingsField::Prompt[i]), QStringLiteral("Prompt%1").arg(n));
        EXPECT_EQ(QString(lb::FillDataField::Prompt[i]), QStringLiteral("P%1").arg(n));
    }
}

// A newly opened FillData set has no records and is at eof. Reading a field with no current record
// gives an invalid QVariant rather than raising.
TEST_F(DataSetTest, CreatedOpenAndEmptyAndWritesItsFieldsInOrder)
{
    DataSet fill(QStringLiteral("FillData"), lb::fillDataFields());
    fill.open();
    EXPECT_TRUE(fill.isOpen());
    EXPECT_EQ(fill.recordCount(), 0);
    EXPECT_TRUE(fill.eof());
    EXPECT_FALSE(fill.value(QStringLiteral("PIN")).isValid());
    // The empty set still writes every field declaration and an empty ROWDATA, with no line breaks
    // between elements. Integers are written as i4, text as string with its WIDTH, floats as r8
    // and booleans as boolean.
    EXPECT_EQ(fill.toPacket(),
              Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                            R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Grade" fieldtype="string" WIDTH="40"/>)"
                            R"(<FIELD attrname="Outlet" fieldtype="i4"/><FIELD attrname="P1" fieldtype="string" WIDTH="40"/>)"
                            R"(<FIELD attrname="P2" fieldtype="string" WIDTH="40"/><FIELD attrname="P3" fieldtype="string" WIDTH="40"/>)"
                            R"(<FIELD attrname="P4" fieldtype="string" WIDTH="40"/><FIELD attrname="Qty" fieldtype="r8"/>)"
                            R"(<FIELD attrname="Wait" fieldtype="boolean"/></FIELDS><PARAMS/></METADATA><ROWDATA>)"
                            R"(</ROWDATA></DATAPACKET>)");
}

TEST_F(DataSetTest, ValuesConvertToTheFieldsType)
{
    const QList<FieldDef> fields = {{"I", FieldType::Integer}, {"S", FieldType::Text, 5}, {"F", FieldType::Float},
                                    {"B", FieldType::Boolean}};
    struct Case {
        const char* field;
        QVariant input;
        // An invalid QVariant here also means isNull must be true after setValue.
        QVariant stored;  // invalid: the field is empty
    };
    // Among these cases: " -7 " is trimmed to -7, 3.0 and true become the integers 3 and 1, and
    // "Hydraulic" is cut to the S field's width of 5, giving "Hydra". An empty text clears a field
    // of any type, boolean text ignores case, and any nonzero number is true.
    const std::vector<Case> cases = {
        {"I", QStringLiteral("0042"), 42},
        {"I", QStringLiteral(" -7 "), -7},
        {"I", QString(), {}},
        {"I", QStringLiteral(""), {}},
        {"I", 3.0, 3},
        {"I", true, 1},
        {"I", qint64(2147483647), 2147483647},
        {"S", 0, QStringLiteral("0")},
        {"S", 1234, QStringLiteral("1234")},
        {"S", QStringLiteral("Hydraulic"), QStringLiteral("Hydra")},
        {"S", QStringLiteral(""), {}},
        {"S", true, QStringLiteral("True")},
        {"S", 2.5, QStringLiteral("2.5")},
        {"F", QStringLiteral("2.5"), 2.5},
        {"F", QStringLiteral("1.5E-5"), 1.5e-5},
        {"F", 3, 3.0},
        {"F", QStringLiteral(""), {}},
        {"B", QStringLiteral("TRUE"), true},
        {"B", QStringLiteral("false"), false},
        {"B", 0, false},
        {"B", 2, true},
    };
    DataSet set(QStringLiteral("T"), fields);
    set.open();
    // One appended record serves every case; each setValue overwrites the field's previous value
    // in the buffer.
    set.append();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.input.toString().toStdString());
        set.setValue(QString::fromLatin1(c.field), c.input);
        const QVariant held = set.value(QString::fromLatin1(c.field));
        EXPECT_EQ(held.isValid(), c.stored.isValid());
        EXPECT_EQ(held, c.stored);
        EXPECT_EQ(set.isNull(QString::fromLatin1(c.field)), !c.stored.isValid());
    }
}

TEST_F(DataSetTest, AValueThatDoesNotConvertNamesTheValueAndTheField)
{
    const QList<FieldDef> fields = {{"Reel", FieldType::Integer}, {"Qty", FieldType::Float}, {"Wait", FieldType::Boolean}};
    // Each case is refused rather than rounded or clamped. The fractional text "4.2" and the
    // double 2.5 are refused even though 3.0 converts, 2147483648 and 3000000000 exceed the int
    // range, NaN and infinity are no quantities, "yes" is no boolean, and the half sign is no
    // digit.
    const std::vector<std::tuple<const char*, QVariant, const char*>> cases = {
        {"Reel", QStringLiteral("4.2"), "'4.2'"},
        {"Reel", QStringLiteral("abc"), "'abc'"},
        {"Reel", QStringLiteral("2147483648"), "'2147483648'"},
        {"Reel", 2.5, "'2.5'"},
        {"Reel", qint64(3'000'000'000), "'3000000000'"},
        {"Qty", QStringLiteral("two"), "'two'"},
        {"Qty", std::numeric_limits<double>::quiet_NaN(), "'nan'"},
        {"Qty", std::numeric_limits<double>::infinity(), "'inf'"},
        {"Wait", QStringLiteral("yes"), "'yes'"},
        {"Reel", QStringLiteral("\u00BD"), "'\u00BD'"},
    };
    DataSet set(QStringLiteral("T"), fields);
    set.open();
    set.appendRecord({7, 1.5, true});
    set.edit();
    for (const auto& [field, input, shown] : cases) {
        SCOPED_TRACE(field);
        // The error must quote the value as given and name the field as "field X", so a user can
        // see both what was typed and where.
        const QString error = errorOf([&] { set.setValue(QString::fromLatin1(field), input); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(shown))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("field ") + QString::fromLatin1(field))) << error.toStdString();
    }
    // The fields keep what they held.
    set.post();
    EXPECT_EQ(set.asInteger(QStringLiteral("Reel")), 7);
    EXPECT_EQ(set.asFloat(QStringLiteral("Qty")), 1.5);
    EXPECT_TRUE(set.asBoolean(QStringLiteral("Wait")));
}

TEST_F(DataSetTest, ReadingAsTextIntegerFloatAndBoolean)
{
    // With a German default locale, floats read as text use a comma, while integers and booleans
    // read the same as in any locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QList<FieldDef> fields = {{"I", FieldType::Integer}, {"S", FieldType::Text, 20}, {"F", FieldType::Float},
                                    {"B", FieldType::Boolean}};
    DataSet set(QStringLiteral("T"), fields);
    set.open();
    set.appendRecord({-12, QStringLiteral("42"), 2.5, true});
    EXPECT_EQ(set.asText(QStringLiteral("I")), QStringLiteral("-12"));
    EXPECT_EQ(set.asText(QStringLiteral("F")), QStringLiteral("2,5"));  // the user's decimal separator
    EXPECT_EQ(set.asText(QStringLiteral("B")), QStringLiteral("True"));
    EXPECT_EQ(set.asInteger(QStringLiteral("S")), 42);
    EXPECT_EQ(set.asFloat(QStringLiteral("I")), -12.0);
    // asBoolean of an integer field is true for any nonzero value, here -12.
    EXPECT_TRUE(set.asBoolean(QStringLiteral("I")));
    EXPECT_EQ(set.asInteger(QStringLiteral("B")), 1);
    // A text typed with the user's separator goes in as a number.
    set.edit();
    // Typed text parses with the default locale's separator, so under German "0,75" gives 0.75.
    set.setValue(QStringLiteral("F"), QStringLiteral("0,75"));
    set.post();
    EXPECT_EQ(set.asFloat(QStringLiteral("F")), 0.75);

    // Empty fields read as nothing.
    set.appendRecord({});
    EXPECT_EQ(set.asText(QStringLiteral("S")), QString());
    EXPECT_EQ(set.asInteger(QStringLiteral("I")), 0);
    EXPECT_EQ(set.asFloat(QStringLiteral("F")), 0.0);
    EXPECT_FALSE(set.asBoolean(QStringLiteral("B")));

    // An unknown field name raises an error whose text contains "no field" and the name.
    EXPECT_TRUE(errorOf([&] { set.value(QStringLiteral("Nope")); }).contains(QStringLiteral("no field Nope")));
}

TEST_F(DataSetTest, AppendEditPostCancelAndDelete)
{
    prepareQueue(queue);
    // open() leaves the set in Browse; edit and append switch the state, and post or cancel return
    // it to Browse.
    EXPECT_EQ(queue.state(), DataSet::State::Browse);
    addEntry(queue, QStringLiteral("ATF"), 1);
    addEntry(queue, QStringLiteral("Gear"), 2);
    addEntry(queue, QStringLiteral("Hyd"), 3);
    EXPECT_EQ(queue.recordCount(), 3);
    EXPECT_EQ(queue.asText(QStringLiteral("Grade")), QStringLiteral("Hyd"));  // the posted record is current

    // Walking the records in order.
    QStringList grades;
    // The usual walk: first(), then next() until eof(). On an empty set first() leaves eof() true
    // at once.
    for (queue.first(); !queue.eof(); queue.next())
        grades << queue.asText(QStringLiteral("Grade"));
    EXPECT_EQ(grades, (QStringList{"ATF", "Gear", "Hyd"}));

    queue.first();
    queue.next();
    queue.edit();
    EXPECT_EQ(queue.state(), DataSet::State::Edit);
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("Bio"));
    EXPECT_EQ(queue.asText(QStringLiteral("Grade")), QStringLiteral("Bio"));  // the edit buffer
    // cancel throws away the edit buffer, so the stored "Gear" shows again.
    queue.cancel();
    EXPECT_EQ(queue.asText(QStringLiteral("Grade")), QStringLiteral("Gear"));

    queue.edit();
    queue.setValue(QStringLiteral("grade"), QStringLiteral("Bio"));  // names without regard to case
    queue.post();
    EXPECT_EQ(column(queue, QStringLiteral("Grade")), (QVariantList{"ATF", "Bio", "Hyd"}));

    // An edit left open is posted by moving on.
    queue.edit();
    queue.setValue(QStringLiteral("Reel"), 9);
    // Moving on posts the open edit before leaving the record, so reel 9 is stored on the second
    // entry.
    queue.next();
    EXPECT_EQ(column(queue, QStringLiteral("Reel")), (QVariantList{1, 9, 3}));

    // Deleting the middle record makes the next one current.
    queue.moveTo(1);
    queue.deleteRecord();
    EXPECT_EQ(queue.recordCount(), 2);
    EXPECT_EQ(queue.asText(QStringLiteral("Grade")), QStringLiteral("Hyd"));
    // Deleting the last makes the one before it current.
    queue.deleteRecord();
    EXPECT_EQ(queue.asText(QStringLiteral("Grade")), QStringLiteral("ATF"));
    queue.deleteRecord();
    EXPECT_EQ(queue.recordCount(), 0);
    EXPECT_TRUE(queue.eof());

    // On an empty set, deleting, starting an edit and setting a value all raise. setValue raises
    // because no edit or append is open.
    EXPECT_FALSE(errorOf([&] { queue.deleteRecord(); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { queue.edit(); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { queue.setValue(QStringLiteral("Reel"), 1); }).isEmpty());  // not editing

    // Cancelling an append adds nothing.
    queue.append();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("X"));
    queue.cancel();
    EXPECT_EQ(queue.recordCount(), 0);
}

TEST_F(DataSetTest, AutoIncrementNumbersAreUniqueAndContinueAfterALoad)
{
    prepareQueue(queue);
    // Auto-increment numbers start at 1 and are handed out in order as entries are posted.
    EXPECT_EQ(addEntry(queue, QStringLiteral("A"), 1), 1);
    EXPECT_EQ(addEntry(queue, QStringLiteral("B"), 1), 2);
    queue.deleteRecord();
    EXPECT_EQ(addEntry(queue, QStringLiteral("C"), 1), 3);  // 2 is not given out again
    // After 1, 2 and 3 have been given out, the packet carries the next value, 4, in PARAMS, so a
    // reader of the packet continues from there.
    EXPECT_TRUE(queue.toPacket().contains(R"(<PARAMS AUTOINCVALUE="4"/>)"));

    DataSet loaded(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    loaded.open();
    // The highest number held counts, and so does the writer's next value when higher.
    QByteArray saved = queue.toPacket();
    loaded.loadFromPacket(saved.replace(R"(AUTOINCVALUE="4")", R"(AUTOINCVALUE="10")"));
    EXPECT_EQ(addEntry(loaded, QStringLiteral("D"), 1), 10);
    loaded.loadFromPacket(queue.toPacket().replace(R"(AUTOINCVALUE="4")", R"(AUTOINCVALUE="2")"));
    EXPECT_EQ(addEntry(loaded, QStringLiteral("D"), 1), 4);

    // A batch file whose writer dropped the subtype still gets numbers.
    QByteArray plain = queue.toPacket();
    // With both the SUBTYPE and AUTOINCVALUE attributes removed, the highest held number still
    // decides: 3+1 gives 4.
    plain.replace(R"( readonly="true" SUBTYPE="Autoinc")", "").replace(R"( AUTOINCVALUE="4")", "");
    loaded.loadFromPacket(plain);
    EXPECT_EQ(addEntry(loaded, QStringLiteral("E"), 1), 4);
}

TEST_F(DataSetTest, WaitForStartDefaultAndQtyFormatSurviveReplacement)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    prepareQueue(queue);
    // The queue's own display format and WaitForStart default apply to the records of the new
    // packet as well.
    queue.loadFromPacket(packetOf(
        R"(<FIELD attrname="FillNumber" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
        R"(<FIELD attrname="Grade" fieldtype="string" WIDTH="40"/><FIELD attrname="Reel" fieldtype="i4"/>)"
        R"(<FIELD attrname="Qty" fieldtype="r8"/><FIELD attrname="P1" fieldtype="string" WIDTH="40"/>)"
        R"(<FIELD attrname="P2" fieldtype="string" WIDTH="40"/><FIELD attrname="P3" fieldtype="string" WIDTH="40"/>)"
        R"(<FIELD attrname="P4" fieldtype="string" WIDTH="40"/><FIELD attrname="WaitForStart" fieldtype="boolean"/>)"
        R"(<FIELD attrname="Started" fieldtype="boolean"/><FIELD attrname="Finished" fieldtype="boolean"/>)"
        R"(<FIELD attrname="StartTime" fieldtype="i4"/><FIELD attrname="FinishTime" fieldtype="i4"/>)",
        R"(<ROW FillNumber="1" Qty="2.5"/><ROW FillNumber="2" Qty="1234.567"/><ROW FillNumber="3" Qty="-0.001"/>)"
        R"(<ROW FillNumber="4" Qty="0"/><ROW FillNumber="5"/>)"));
    EXPECT_EQ(queue.recordCount(), 5);
    QStringList shown;
    for (int i = 0; i < queue.recordCount(); ++i)
        shown << queue.displayTextAt(i, QStringLiteral("Qty"));
    // "0.00" rounds to two decimals with the locale's comma. 1234.567 shows as "1234,57", -0.001
    // as "0,00" without a minus sign, and a row without Qty as an empty text.
    EXPECT_EQ(shown, (QStringList{"2,50", "1234,57", "0,00", "0,00", ""}));

    queue.append();
    // Only WaitForStart has a default, so a new record starts with it false and with Started null.
    EXPECT_EQ(queue.value(QStringLiteral("WaitForStart")), QVariant(false));
    EXPECT_TRUE(queue.isNull(QStringLiteral("Started")));
    // The integer 7 converts to the float field and shows as "7,00" while it is still in the
    // append buffer.
    queue.setValue(QStringLiteral("Qty"), 7);
    EXPECT_EQ(queue.displayText(QStringLiteral("Qty")), QStringLiteral("7,00"));
    queue.post();
}

TEST_F(DataSetTest, LocateIsExactWithoutPartialKeyOrCaseFolding)
{
    DataSet users(QStringLiteral("Users"), lb::usersFields());
    users.open();
    users.loadFromPacket(packetOf(UsersFields, R"(<ROW PIN="1234" Name="Ann"/><ROW PIN="42" Name="Bob"/>)"
                                               R"(<ROW PIN="42" Name="Bobby"/><ROW Name="Nobody"/>)"));
    users.first();
    // With two records holding PIN 42, locate finds the first in record order ("Bob"). A single
    // string "PIN;Name" is split at the semicolon into two fields, and a lookup value is converted
    // to the field's type before comparing, so "0042" matches 42.
    const std::vector<std::tuple<QStringList, QVariantList, bool, QString>> cases = {
        {{"PIN"}, {42}, true, "Bob"},
        {{"PIN"}, {QStringLiteral("0042")}, true, "Bob"},  // converted to the field's type first
        {{"Name"}, {QStringLiteral("Bobby")}, true, "Bobby"},
        {{"Name"}, {QStringLiteral("bob")}, false, {}},
        {{"Name"}, {QStringLiteral("Bo")}, false, {}},
        {{"Name"}, {QStringLiteral("Bob ")}, false, {}},
        {{"PIN", "Name"}, {42, QStringLiteral("Bobby")}, true, "Bobby"},
        {{"PIN;Name"}, {1234, QStringLiteral("Ann")}, true, "Ann"},
        {{"PIN"}, {QVariant()}, true, "Nobody"},  // empty matches empty only
        {{"PIN"}, {12340}, false, {}},
    };
    for (const auto& [fields, values, found, name] : cases) {
        SCOPED_TRACE(fields.join(';').toStdString() + " = " + values.value(0).toString().toStdString());
        // Each case starts on Ann, so a failed locate can be seen to leave the cursor where it
        // was.
        users.moveTo(0);
        EXPECT_EQ(users.locate(fields, values), found);
        // Not found leaves the cursor where it was.
        EXPECT_EQ(users.asText(QStringLiteral("Name")), found ? name : QStringLiteral("Ann"));
    }
    // A lookup value that does not convert to the field's type raises instead of matching nothing.
    // So does a count of values that differs from the count of fields.
    EXPECT_FALSE(errorOf([&] { users.locate({QStringLiteral("PIN")}, {QStringLiteral("x")}); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { users.locate({QStringLiteral("PIN"), QStringLiteral("Name")}, {1}); }).isEmpty());
}

TEST_F(DataSetTest, SecondCursorMarksTheRunningFillWithoutMovingTheQueue)
{
    prepareQueue(queue);
    addEntry(queue, QStringLiteral("Gear"), 3, true, true);    // 1: reel 3, finished earlier
    addEntry(queue, QStringLiteral("ATF"), 5, true, false);    // 2: reel 5 running
    addEntry(queue, QStringLiteral("Bio"), 3, true, false);    // 3: reel 3 running
    addEntry(queue, QStringLiteral("Crude"), 3, false, false);  // 4: reel 3 waiting
    // With the Grade index active, the queue's order differs from the order of insertion, so recNo
    // stays the same only if the second cursor leaves the queue alone.
    queue.addIndex(QStringLiteral("ndx"), QStringLiteral("Grade"));
    queue.setIndexName(QStringLiteral("ndx"));
    ASSERT_TRUE(queue.locate({QStringLiteral("FillNumber")}, {4}));
    const int rowBefore = queue.recNo();

    // The second cursor works on the same records as the queue but moves and edits on its own, so
    // the queue's position, index and current record stay as they were.
    auto cursor = queue.cloneCursor();
    // The three-field match skips entry 1 (finished) and entry 2 (reel 5), and lands on entry 3,
    // the running fill on reel 3.
    ASSERT_TRUE(cursor->locate({QStringLiteral("Reel"), QStringLiteral("Started"), QStringLiteral("Finished")},
                               {3, true, false}));
    EXPECT_EQ(cursor->value(QStringLiteral("FillNumber")), QVariant(3));
    cursor->edit();
    cursor->setValue(QStringLiteral("Finished"), true);
    cursor->setValue(QStringLiteral("FinishTime"), 9000);
    cursor->post();

    // The queue's current record, index and position are where they were.
    EXPECT_EQ(queue.indexName(), QStringLiteral("ndx"));
    EXPECT_EQ(queue.asInteger(QStringLiteral("FillNumber")), 4);
    EXPECT_EQ(queue.recNo(), rowBefore);
    // A post through the second cursor counts as a change of the queue itself.
    EXPECT_TRUE(queue.hasChangeLog());
    // The right entry changed, and only it.
    queue.setIndexName(QString());
    EXPECT_EQ(column(queue, QStringLiteral("Finished")), (QVariantList{true, false, true, false}));
    EXPECT_EQ(column(queue, QStringLiteral("FinishTime")), (QVariantList{QVariant(), QVariant(), 9000, QVariant()}));

    // No running fill on the reel any more.
    EXPECT_FALSE(cursor->locate({QStringLiteral("Reel"), QStringLiteral("Started"), QStringLiteral("Finished")},
                                {3, true, false}));
}

TEST_F(DataSetTest, SecondCursorIgnoresTheFilterAndTheIndex)
{
    DataSet reels(QStringLiteral("ReelData"), lb::reelDataFields());
    reels.open();
    reels.loadFromPacket(packetOf(ReelFields, R"(<ROW Reel="3" Tank="B"/><ROW Reel="1" Tank="A"/><ROW Reel="2" Tank="B"/>)"));
    reels.addIndex(QStringLiteral("ndx"), QStringLiteral("Reel"));
    reels.setIndexName(QStringLiteral("ndx"));
    reels.setTankFilter(QStringLiteral("B"));
    reels.setFiltered(true);
    EXPECT_EQ(column(reels, QStringLiteral("Reel")), (QVariantList{2, 3}));

    // The second cursor walks the records in insertion order (3, 1, 2), without the active Reel
    // index and the Tank filter, and can locate the tank A row that the filter hides.
    auto cursor = reels.cloneCursor();
    QVariantList seen;
    for (cursor->first(); !cursor->eof(); cursor->next())
        seen << cursor->value(QStringLiteral("Reel"));
    EXPECT_EQ(seen, (QVariantList{3, 1, 2}));
    EXPECT_TRUE(cursor->locate({QStringLiteral("Tank")}, {QStringLiteral("A")}));
}

TEST_F(DataSetTest, ATextLongerThanItsFieldIsFoundByNoRecord)
{
    // Tank is text 40: a record holds at most the first 40 characters of a longer text,
    // which is not the text wanted.
    DataSet reels(QStringLiteral("ReelData"), lb::reelDataFields());
    reels.open();
    const QString tank40(40, QLatin1Char('T'));
    reels.loadFromPacket(packetOf(ReelFields, QStringLiteral(R"(<ROW Reel="1" Tank="A"/><ROW Reel="2" Tank="%1"/>)")
                                                  .arg(tank40)
                                                  .toLatin1()));
    auto cursor = reels.cloneCursor();
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second cursor" : "data set");
        // The same two lookups are run through the data set and through the second cursor, and
        // both must behave the same.
        const auto locate = [&](const QString& tank) {
            return second ? cursor->locate({QStringLiteral("Tank")}, {tank})
                          : reels.locate({QStringLiteral("Tank")}, {tank});
        };
        EXPECT_FALSE(locate(tank40 + QLatin1Char('T')));
        EXPECT_TRUE(locate(tank40));
    }
}

TEST_F(DataSetTest, CursorSurvivesDeletionsReloadsAndItsDataSet)
{
    auto set = std::make_unique<DataSet>(QStringLiteral("Users"), lb::usersFields());
    set->open();
    // Records of a packet and records appended later, deleted in any order.
    set->loadFromPacket(packetOf(UsersFields, R"(<ROW PIN="0" Name="Z"/><ROW PIN="1" Name="A"/>)"));
    set->appendRecord({2, QStringLiteral("B")});
    set->appendRecord({3, QStringLiteral("C")});
    // The last record (PIN 3) and then the first (PIN 0) are deleted, one appended later and one
    // from the packet, leaving PINs 1 and 2.
    set->last();
    set->deleteRecord();
    set->first();
    set->deleteRecord();
    EXPECT_EQ(column(*set, QStringLiteral("PIN")), (QVariantList{1, 2}));
    auto cursor = set->cloneCursor();
    ASSERT_TRUE(cursor->locate({QStringLiteral("PIN")}, {1}));
    cursor->edit();
    set->first();
    set->deleteRecord();  // the record the cursor was editing
    cursor->post();       // nothing left to post to
    // The cursor is expected to be on the remaining record, PIN 2, after its own record is deleted
    // under it.
    EXPECT_EQ(cursor->value(QStringLiteral("PIN")), QVariant(2));
    // A reload replaces the records under the cursor, and it then reads the single new record.
    set->loadFromPacket(packetOf(UsersFields, R"(<ROW PIN="7"/>)"));
    EXPECT_EQ(cursor->value(QStringLiteral("PIN")), QVariant(7));
    // Destroying the data set leaves the cursor alive but detached: moving it raises an error, and
    // it reports eof afterwards.
    set.reset();
    EXPECT_FALSE(errorOf([&] { cursor->first(); }).isEmpty());
    EXPECT_TRUE(cursor->eof());
}

TEST_F(DataSetTest, ARecordKeepsItsIdentityWhereverItMovesAndNoIdentityComesTwice)
{
    prepareQueue(queue);
    // An identity of 0 means no record, which is also what positionOfRecord and locateRecord
    // refuse.
    EXPECT_EQ(queue.recordId(), 0u);  // no record
    for (const char* grade : {"C", "A", "B"})
        addEntry(queue, QString::fromLatin1(grade), 3);
    const lb::RecordId c = queue.recordIdAt(0), a = queue.recordIdAt(1), b = queue.recordIdAt(2);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(QSet<lb::RecordId>({c, a, b}).size(), 3);
    EXPECT_EQ(queue.recordId(), b);  // the record just posted is current

    // Edits, sorting and deleting others leave it; a record being appended has none yet.
    queue.moveTo(1);
    queue.edit();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("A2"));
    EXPECT_EQ(queue.recordId(), a);
    queue.post();
    // Sorted by Grade the order is A2, B, C: record a comes first and record c is at position 2,
    // while their identities stay the same.
    queue.addIndex(QStringLiteral("ndx"), QStringLiteral("Grade"));
    queue.setIndexName(QStringLiteral("ndx"));
    EXPECT_EQ(queue.recordIdAt(0), a);
    EXPECT_EQ(queue.positionOfRecord(c), 2);
    // A record in the append buffer has no identity until it is posted; cancelling discards it.
    queue.append();
    EXPECT_EQ(queue.recordId(), 0u);
    queue.cancel();
    ASSERT_TRUE(queue.locate({QStringLiteral("Grade")}, {QStringLiteral("B")}));
    queue.deleteRecord();
    // A deleted record's identity is found nowhere (-1), and so is 0.
    EXPECT_EQ(queue.positionOfRecord(b), -1);
    EXPECT_EQ(queue.positionOfRecord(0), -1);
    queue.setIndexName(QString());

    // The second cursor finds a record by its identity, never a deleted one.
    auto cursor = queue.cloneCursor();
    ASSERT_TRUE(cursor->locateRecord(c));
    EXPECT_EQ(cursor->value(QStringLiteral("Grade")), QVariant(QStringLiteral("C")));
    EXPECT_FALSE(cursor->locateRecord(b));
    // A failed locateRecord leaves the second cursor on the record it was on.
    EXPECT_EQ(cursor->value(QStringLiteral("Grade")), QVariant(QStringLiteral("C")));  // it stays
    EXPECT_FALSE(cursor->locateRecord(0));

    // The same entries loaded again are new records: no identity of the old ones returns,
    // and no packet carries an identity.
    const QByteArray packet = queue.toPacket();
    queue.loadFromPacket(packet);
    ASSERT_EQ(queue.recordCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(QSet<lb::RecordId>({c, a, b}).contains(queue.recordIdAt(row))) << row;
        // Reloaded records get new identities, each higher than any given out before, and toPacket
        // writes no identity, so the packet reads back byte for byte the same.
        EXPECT_GT(queue.recordIdAt(row), b) << row;
    }
    EXPECT_FALSE(cursor->locateRecord(c));
    EXPECT_EQ(queue.toPacket(), packet);
    // recordIdAt raises for a position outside 0 to recordCount()-1; here only 0 and 1 exist.
    EXPECT_FALSE(errorOf([&] { queue.recordIdAt(2); }).isEmpty());
}

TEST_F(DataSetTest, NamedIndexSortsAscendingCaseSensitiveAndStable)
{
    prepareQueue(queue);
    addEntry(queue, QStringLiteral("atf"), 1);
    addEntry(queue, QStringLiteral("Bio"), 2);
    addEntry(queue, QStringLiteral("ATF"), 3);
    addEntry(queue, QStringLiteral("Bio"), 4);
    // This entry has no Grade, and a null sorts before any text.
    queue.append();
    queue.setValue(QStringLiteral("Reel"), 5);  // no grade
    queue.post();
    addEntry(queue, QStringLiteral("ATF"), 6);

    queue.addIndex(QStringLiteral("ndx"), QStringLiteral("Grade"));
    EXPECT_EQ(queue.indexName(), QString());  // created, not yet active
    queue.setIndexName(QStringLiteral("ndx"));
    EXPECT_EQ(queue.indexFieldName(), QStringLiteral("Grade"));
    // The index compares case-sensitively in character order, so uppercase sorts before lowercase:
    // null, ATF, ATF, Bio, Bio, atf. Equal grades keep their insertion order, so reel 3 comes
    // before 6 and reel 2 before 4.
    EXPECT_EQ(column(queue, QStringLiteral("Reel")), (QVariantList{5, 3, 6, 2, 4, 1}));

    // An entry added while sorted takes its place in the order.
    addEntry(queue, QStringLiteral("Aaa"), 7);
    EXPECT_EQ(column(queue, QStringLiteral("Reel")), (QVariantList{5, 3, 6, 7, 2, 4, 1}));
    EXPECT_EQ(queue.asInteger(QStringLiteral("Reel")), 7);
    EXPECT_EQ(queue.recNo(), 3);

    // Another field: removed and created again.
    queue.deleteIndex(QStringLiteral("ndx"));
    EXPECT_EQ(queue.indexName(), QString());
    EXPECT_EQ(column(queue, QStringLiteral("Reel")), (QVariantList{1, 2, 3, 4, 5, 6, 7}));
    queue.addIndex(QStringLiteral("ndx"), QStringLiteral("Qty"));
    queue.setIndexName(QStringLiteral("ndx"));
    EXPECT_EQ(queue.indexFieldName(), QStringLiteral("Qty"));

    // Errors are raised for an index name already in use, for activating or deleting an unknown
    // index, and for an index on an unknown field.
    EXPECT_FALSE(errorOf([&] { queue.addIndex(QStringLiteral("ndx"), QStringLiteral("Reel")); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { queue.setIndexName(QStringLiteral("other")); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { queue.deleteIndex(QStringLiteral("other")); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { queue.addIndex(QStringLiteral("x"), QStringLiteral("Nope")); }).isEmpty());
}

TEST_F(DataSetTest, TankFilterComparesTheWholeGradeExactly)
{
    DataSet reels(QStringLiteral("ReelData"), lb::reelDataFields());
    reels.open();
    reels.loadFromPacket(packetOf(ReelFields, R"(<ROW Reel="1" Tank="ATF"/><ROW Reel="2" Tank="Gear &apos;EP&apos; 80"/>)"
                                              R"(<ROW Reel="3" Tank="atf"/><ROW Reel="4" Tank="ATF "/><ROW Reel="5"/>)"
                                              R"(<ROW Reel="6" Tank="ATF"/>)"));
    // The grade must equal Tank exactly: case, trailing spaces and quotes all count. Neither "AT"
    // nor the quote-laden text matches any record, and a null Tank matches no grade.
    const std::vector<std::pair<QString, QVariantList>> cases = {
        {QStringLiteral("ATF"), {1, 6}},
        {QStringLiteral("Gear 'EP' 80"), {2}},
        {QStringLiteral("atf"), {3}},
        {QStringLiteral("AT"), {}},
        {QStringLiteral("' OR ''='"), {}},
    };
    reels.setFiltered(true);
    for (const auto& [grade, expected] : cases) {
        SCOPED_TRACE(grade.toStdString());
        reels.setTankFilter(grade);
        EXPECT_EQ(column(reels, QStringLiteral("Reel")), expected);
        // recordCount counts only the records the filter passes.
        EXPECT_EQ(reels.recordCount(), expected.size());
    }
    reels.setTankFilter(QStringLiteral("ATF"));
    reels.first();
    EXPECT_EQ(reels.asInteger(QStringLiteral("Reel")), 1);
    // The filter stays on when new records arrive.
    reels.loadFromPacket(packetOf(ReelFields, R"(<ROW Reel="8" Tank="ATF"/><ROW Reel="9" Tank="Bio"/>)"));
    EXPECT_EQ(column(reels, QStringLiteral("Reel")), (QVariantList{8}));
    reels.setFiltered(false);
    EXPECT_EQ(column(reels, QStringLiteral("Reel")), (QVariantList{8, 9}));

    DataSet users(QStringLiteral("Users"), lb::usersFields());
    users.open();
    EXPECT_FALSE(errorOf([&] { users.setFiltered(true); }).isEmpty());  // no Tank to filter on
}

TEST_F(DataSetTest, DisplayUpdatesResumeWhenTheCountReturnsToZero)
{
    prepareQueue(queue);
    // The spies count each signal the queue emits while controls are off and after they are back
    // on.
    QSignalSpy changes(&queue, &DataSet::dataChange);
    QSignalSpy layouts(&queue, &DataSet::layoutChanged);
    QSignalSpy enabled(&queue, &DataSet::controlsEnabled);

    // Disabling is counted: each call raises the count, and updates resume only when as many
    // enableControls calls have brought it back to zero.
    queue.disableControls();
    queue.disableControls();
    EXPECT_TRUE(queue.controlsDisabled());
    EXPECT_EQ(queue.controlsDisabledCount(), 2);
    addEntry(queue, QStringLiteral("ATF"), 1);
    queue.edit();
    queue.setValue(QStringLiteral("Reel"), 2);
    queue.post();
    queue.enableControls();
    EXPECT_TRUE(queue.controlsDisabled());
    // While the count is above zero, no data, layout or enable signals are emitted, however many
    // edits and posts happen.
    EXPECT_EQ(changes.count() + layouts.count() + enabled.count(), 0);

    queue.enableControls();
    EXPECT_FALSE(queue.controlsDisabled());
    // Returning to zero emits controlsEnabled once and a single dataChange for the whole record,
    // in place of the changes held back.
    EXPECT_EQ(enabled.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QString());  // the whole record

    // Once resumed, changes are announced again; a resume too many does nothing.
    changes.clear();
    // An enableControls call at zero does nothing: no signal is emitted and the count does not go
    // below zero.
    queue.enableControls();
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(queue.controlsDisabledCount(), 0);
    queue.edit();
    queue.setValue(QStringLiteral("Grade"), QStringLiteral("Bio"));
    ASSERT_FALSE(changes.isEmpty());
    // Outside a suspension each setValue announces the changed field by name.
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("Grade"));
    queue.post();
    addEntry(queue, QStringLiteral("Gear"), 3);
    EXPECT_GT(layouts.count(), 0);
}

TEST_F(DataSetTest, ChangeStateAndItsMerge)
{
    prepareQueue(queue);
    EXPECT_FALSE(queue.hasChangeLog());
    // Each change starts from a merged state. "empty" merges after its append, so only
    // emptyDataSet itself can be what sets the change log.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"append", [&] { addEntry(queue, QStringLiteral("ATF"), 1); }},
        {"edit", [&] { queue.edit(); queue.setValue(QStringLiteral("Reel"), 4); queue.post(); }},
        {"delete", [&] { queue.deleteRecord(); }},
        {"empty", [&] { addEntry(queue, QStringLiteral("ATF"), 1); queue.mergeChangeLog(); queue.emptyDataSet(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        queue.mergeChangeLog();
        EXPECT_FALSE(queue.hasChangeLog());
        change();
        EXPECT_TRUE(queue.hasChangeLog());
    }
    addEntry(queue, QStringLiteral("Bio"), 2);
    // A packet written with changes pending carries no change log.
    const QByteArray written = queue.toPacket();
    EXPECT_FALSE(written.contains("CHANGE_LOG"));
    EXPECT_FALSE(written.contains("RowState"));
    queue.mergeChangeLog();
    EXPECT_FALSE(queue.hasChangeLog());
    // Merging clears only the change state: the Bio entry added after the empty is still there.
    EXPECT_EQ(queue.recordCount(), 1);  // merging keeps the data

    // Loading starts without changes; moving and locating are no changes.
    queue.loadFromPacket(written);
    queue.first();
    queue.locate({QStringLiteral("Reel")}, {2});
    EXPECT_FALSE(queue.hasChangeLog());
}

TEST_F(DataSetTest, ServerPacketReplacesEverything)
{
    DataSet reels(QStringLiteral("ReelData"), lb::reelDataFields());
    reels.open();
    reels.loadFromPacket(packetOf(ReelFields, R"(<ROW Reel="1" Tank="ATF" MaxQty="50"/><ROW Reel="2" Tank="Gear"/>)"));
    // The cursor is on the last record when the next packet replaces everything.
    reels.last();
    reels.loadFromPacket(packetOf(ReelFields, R"(<ROW Reel="2" Tank="Bio"/><ROW Reel="3" Tank="ATF"/>)"));
    EXPECT_TRUE(reels.isOpen());
    EXPECT_EQ(column(reels, QStringLiteral("Reel")), (QVariantList{2, 3}));
    EXPECT_FALSE(reels.locate({QStringLiteral("Reel")}, {1}));  // gone with the first packet
    reels.first();
    EXPECT_EQ(reels.asText(QStringLiteral("Tank")), QStringLiteral("Bio"));

    // Fields come from the packet, in its order; extra fields are carried.
    reels.loadFromPacket(packetOf(R"(<FIELD attrname="Colour" fieldtype="string" WIDTH="10"/>)" + ReelFields,
                                  R"(<ROW Reel="4" Colour="red" Tank="ATF"/>)"));
    EXPECT_EQ(reels.fields().front().name, QStringLiteral("Colour"));
    // Field positions now follow the packet, so Reel moves from index 0 to 1 behind Colour.
    EXPECT_EQ(reels.fieldIndex(QStringLiteral("Reel")), 1);
    EXPECT_EQ(reels.asInteger(QStringLiteral("Reel")), 4);
    EXPECT_EQ(reels.asText(QStringLiteral("Colour")), QStringLiteral("red"));

    DataSet users(QStringLiteral("Users"), lb::usersFields());
    users.open();
    // An empty ROWDATA loads as an open, empty set at eof.
    users.loadFromPacket(packetOf(UsersFields, ""));
    EXPECT_TRUE(users.isOpen());
    EXPECT_EQ(users.recordCount(), 0);
    EXPECT_TRUE(users.eof());
}

// The field definitions of a client data set as a packet declares them, one of them
// declared otherwise.
QByteArray fieldsDeclaring(const QList<FieldDef>& fields, const QString& name, const QByteArray& declared)
{
    QByteArray out;
    for (const FieldDef& f : fields) {
        // typeName gives the fieldtype text for the client field, and text fields also get their
        // WIDTH. Only the field named by name is written with the caller's declaration in place of
        // its own.
        QByteArray declaration = "fieldtype=\"" + lb::packet::typeName(f).toUtf8() + "\"";
        if (f.type == FieldType::Text)
            declaration += " WIDTH=\"" + QByteArray::number(f.width) + "\"";
        out += "<FIELD attrname=\"" + f.name.toUtf8() + "\" " + (f.name == name ? declared : declaration) + "/>";
    }
    return out;
}

// A used field declared with a type that holds its values is read as the client's type;
// one that cannot hold them is refused with its clear text.
TEST_F(DataSetTest, UsedFieldsDeclaredWithACompatibleTypeAreRead)
{
    using Fields = QList<FieldDef> (*)();
    struct Case {
        Fields set;
        const char* field;
        QByteArray declared;
        QByteArray value;  // the attribute's text
        QVariant read;     // the value read, when there is no error
        const char* error;
    };
    // A name longer than the Name field's 20 characters, used to show where each declared width
    // cuts.
    const QString longName = QStringLiteral("Ann Fitter of the night shift");
    // These cases show a string.uni width counting two per character: WIDTH 10 keeps 5 characters,
    // WIDTH 6 keeps 3, and WIDTH 1 holds none and is refused. With no width, the client's own 20
    // characters apply. Integers of other sizes are read within the int range, an empty value
    // reads as null, and fixed types are read as floats with a point separator.
    const std::vector<Case> cases = {
        {lb::usersFields, "Name", R"(fieldtype="string.uni" WIDTH="40")", "Ann Fitter", QStringLiteral("Ann Fitter"), nullptr},
        {lb::usersFields, "Name", R"(fieldtype="STRING.UNI" WIDTH="10")", longName.toUtf8(), QStringLiteral("Ann F"), nullptr},
        {lb::usersFields, "Name", R"(fieldtype="string.uni")", longName.toUtf8(), longName.left(20), nullptr},
        {lb::usersFields, "Name", R"(fieldtype="string.uni" WIDTH="6")", "&#216;st&#8364;x", QStringLiteral("\u00D8st"), nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="i2")", "1234", 1234, nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="i1")", " -7 ", -7, nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="i8")", "2147483647", 2147483647, nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="i8")", "-2147483648", std::numeric_limits<int>::min(), nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="ui1")", "255", 255, nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="ui2")", "", QVariant(), nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="ui4")", "42", 42, nullptr},
        {lb::usersFields, "PIN", R"(fieldtype="i8")", "2147483648", {}, "'2147483648' is not a valid integer value for the field PIN"},
        {lb::usersFields, "PIN", R"(fieldtype="ui4")", "4000000000", {}, "'4000000000' is not a valid integer value for the field PIN"},
        {lb::usersFields, "PIN", R"(fieldtype="i2")", "12a4", {}, "'12a4' is not a valid integer value for the field PIN"},
        {lb::reelDataFields, "MaxQty", R"(fieldtype="r4")", "12.5", 12.5, nullptr},
        {lb::reelDataFields, "MaxQty", R"(fieldtype="fixed" DECIMALS="4" WIDTH="32")", "1.5E-5", 1.5e-5, nullptr},
        {lb::reelDataFields, "MaxQty", R"(fieldtype="fixedFMT")", "200", 200.0, nullptr},
        {lb::reelDataFields, "MaxQty", R"(fieldtype="r4")", "1,5", {}, "'1,5' is not a valid floating point value for the field MaxQty"},
        {lb::dispenseQueueFields, "FillNumber", R"(fieldtype="i2" readonly="true" SUBTYPE="Autoinc")", "7", 7, nullptr},
        // Types that cannot hold the field's values.
        {lb::usersFields, "PIN", R"(fieldtype="string.uni" WIDTH="8")", "1234", {}, "of type string.uni, not i4"},
        {lb::usersFields, "PIN", R"(fieldtype="r4")", "1234", {}, "of type r4, not i4"},
        {lb::usersFields, "PIN", R"(fieldtype="dateTime")", "1234", {}, "of type dateTime, not i4"},
        {lb::usersFields, "Name", R"(fieldtype="i2")", "12", {}, "of type i2, not string"},
        {lb::usersFields, "Name", R"(fieldtype="string.uni" WIDTH="1")", "A", {}, "of type string.uni, not string"},
        {lb::reelDataFields, "MaxQty", R"(fieldtype="i2")", "12", {}, "of type i2, not r8"},
        {lb::reelDataFields, "Tank", R"(fieldtype="bin.hex")", "00", {}, "of type bin.hex, not string"},
        {lb::systemSettingsFields, "UsePIN", R"(fieldtype="ui1")", "1", {}, "of type ui1, not boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.declared.toStdString() + " = " + c.value.toStdString());
        const QList<FieldDef> required = c.set();
        DataSet set(QStringLiteral("Set"), required);
        set.open();
        // The row carries only the field under test; every other field of the set stays null.
        const QByteArray packet =
            packetOf(fieldsDeclaring(required, QString::fromLatin1(c.field), c.declared),
                     "<ROW " + QByteArray(c.field) + "=\"" + c.value + "\"/>");
        const QString error = errorOf([&] { set.loadFromPacket(packet); });
        if (c.error) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            // A refused packet leaves no records behind.
            EXPECT_EQ(set.recordCount(), 0);
            continue;
        }
        EXPECT_EQ(error, QString());
        EXPECT_EQ(set.recordCount(), 1);
        // Skips reading when the row is missing, so first() and value() are not called on an empty
        // set.
        if (set.recordCount() != 1)
            continue;
        set.first();
        EXPECT_EQ(set.value(QString::fromLatin1(c.field)), c.read);
        // The value must have the client's own type, such as int for a PIN declared i2 or ui1, not
        // only compare equal.
        EXPECT_EQ(set.value(QString::fromLatin1(c.field)).typeId(), c.read.typeId());
    }
}

// What the client writes keeps its own types; a field it does not use keeps what it was.
TEST_F(DataSetTest, CompatibleTypesAreWrittenBackAsTheClientsTypes)
{
    DataSet users(QStringLiteral("Users"), lb::usersFields());
    users.open();
    users.loadFromPacket(packetOf(R"(<FIELD attrname="PIN" fieldtype="i2"/><FIELD attrname="Name" fieldtype="string.uni" WIDTH="40"/>)"
                                  R"(<FIELD attrname="Big" fieldtype="i8"/>)",
                                  R"(<ROW PIN="1234" Name="Ann" Big="9999999999"/>)"));
    const QByteArray written = users.toPacket();
    // On writing, PIN and Name take the client's i4 and string WIDTH 20 again, while Big, which
    // the client does not use, keeps its i8 declaration and a value beyond the int range.
    EXPECT_TRUE(written.contains(R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Name" fieldtype="string" WIDTH="20"/>)"
                                 R"(<FIELD attrname="Big" fieldtype="i8"/>)"))
        << written.toStdString();
    EXPECT_TRUE(written.contains(R"(<ROW PIN="1234" Name="Ann" Big="9999999999"/>)")) << written.toStdString();
    users.loadFromPacket(written);
    EXPECT_EQ(users.asInteger(QStringLiteral("PIN")), 1234);
}

TEST_F(DataSetTest, UnusablePacketLeavesTheDataSetOpenAndEmpty)
{
    // Each case is a packet that fails at a different stage: parsing, the root element, the end of
    // the data, a missing field, a field type, or a row value. In the last case the good first row
    // is not kept either.
    const std::vector<std::tuple<const char*, QByteArray, const char*>> cases = {
        {"not XML", "this is no packet", "not well-formed"},
        {"another root", "<ROWDATA/>", "root element"},
        {"truncated", packetOf(UsersFields, R"(<ROW PIN="1" Name="A"/>)").chopped(20), "ends before"},
        {"lacks a field", packetOf(R"(<FIELD attrname="PIN" fieldtype="i4"/>)", R"(<ROW PIN="1"/>)"),
         "lacks the field Name"},
        {"wrong type", packetOf(R"(<FIELD attrname="PIN" fieldtype="string" WIDTH="4"/><FIELD attrname="Name" fieldtype="string"/>)",
                                R"(<ROW PIN="1"/>)"),
         "of type string, not i4"},
        {"value that does not convert", packetOf(UsersFields, R"(<ROW PIN="1" Name="A"/><ROW PIN="x2"/>)"), "'x2'"},
    };
    for (const auto& [what, bytes, message] : cases) {
        SCOPED_TRACE(what);
        DataSet users(QStringLiteral("Users"), lb::usersFields());
        users.open();
        // A good packet is loaded first, so the checks below show that the failed load dropped the
        // old records and restored the set's own two fields.
        users.loadFromPacket(packetOf(UsersFields, R"(<ROW PIN="1234" Name="Ann"/>)"));
        const QString error = errorOf([&] { users.loadFromPacket(bytes); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << error.toStdString();
        EXPECT_TRUE(users.isOpen());
        EXPECT_EQ(users.recordCount(), 0);
        ASSERT_EQ(users.fields().size(), 2);
        EXPECT_EQ(users.fields()[0].name, QStringLiteral("PIN"));
        EXPECT_EQ(users.fields()[1].name, QStringLiteral("Name"));
        // It takes the next good packet as before.
        users.loadFromPacket(packetOf(UsersFields, R"(<ROW PIN="42" Name="Bob"/>)"));
        EXPECT_EQ(users.asText(QStringLiteral("Name")), QStringLiteral("Bob"));
    }
}

TEST_F(DataSetTest, RequestRecordInFieldOrder)
{
    DataSet fill(QStringLiteral("FillData"), lb::fillDataFields());
    fill.open();
    const QByteArray head =
        Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                      R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Grade" fieldtype="string" WIDTH="40"/>)"
                      R"(<FIELD attrname="Outlet" fieldtype="i4"/><FIELD attrname="P1" fieldtype="string" WIDTH="40"/>)"
                      R"(<FIELD attrname="P2" fieldtype="string" WIDTH="40"/><FIELD attrname="P3" fieldtype="string" WIDTH="40"/>)"
                      R"(<FIELD attrname="P4" fieldtype="string" WIDTH="40"/><FIELD attrname="Qty" fieldtype="r8"/>)"
                      R"(<FIELD attrname="Wait" fieldtype="boolean"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
    const QByteArray tail = "</ROWDATA></DATAPACKET>";
    // Both records are in FillData field order. Texts are escaped as XML, a character outside
    // Latin-1 is written as a character reference, and null fields are left out. The integers 0
    // given for text fields are written as "0", and false is written "FALSE".
    const std::vector<std::tuple<const char*, Record, QByteArray>> cases = {
        {"fill request",
         {QStringLiteral("1234"), QStringLiteral("Gear 'EP' & <80>"), QStringLiteral("3"), QStringLiteral("Job 7"),
          QString(), QString(), QStringLiteral("\u00D8st"), 2.5, false},
         R"(<ROW PIN="1234" Grade="Gear 'EP' &amp; &lt;80&gt;" Outlet="3" P1="Job 7" P4="&#216;st" Qty="2.5" Wait="FALSE"/>)"},
        {"cancel request without an operator",
         {QString(), 0, 3, 0, 0, 0, 0, 0, false},
         R"(<ROW Grade="0" Outlet="3" P1="0" P2="0" P3="0" P4="0" Qty="0" Wait="FALSE"/>)"},
    };
    for (const auto& [what, values, row] : cases) {
        SCOPED_TRACE(what);
        // Emptying before each case keeps exactly one record in the packet compared.
        fill.emptyDataSet();
        fill.appendRecord(values);
        EXPECT_EQ(fill.recordCount(), 1);
        EXPECT_EQ(fill.toPacket(), head + row + tail);
    }
    // Ten values for nine fields raise an error.
    EXPECT_FALSE(errorOf([&] { fill.appendRecord(Record(10)); }).isEmpty());  // more values than fields
    const QString error = errorOf([&] { fill.appendRecord({QStringLiteral("12a4")}); });
    EXPECT_TRUE(error.contains(QStringLiteral("'12a4'")) && error.contains(QStringLiteral("PIN"))) << error.toStdString();
    // The refused record is not added; the one record left is from the last case above.
    EXPECT_EQ(fill.recordCount(), 1);  // the failed record was not added
}

TEST_F(DataSetTest, FilesRoundTripAndFailuresNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    prepareQueue(queue);
    // The quotes and the CRLF in P1 check that values with such characters are written and read
    // back intact.
    addEntry(queue, QStringLiteral("ATF \"synthetic\""), 1, true, false);
    addEntry(queue, QStringLiteral("Gear"), 2);
    queue.edit();
    queue.setValue(QStringLiteral("Qty"), 12.75);
    queue.setValue(QStringLiteral("P1"), QStringLiteral("line\r\nbreak"));
    queue.post();
    const QString path = dir.filePath(QStringLiteral("batch.xml"));
    queue.saveToFile(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, queue.toPacket());
    // The file is the packet byte for byte and holds no line-feed byte, not even for the line
    // break stored in P1.
    EXPECT_FALSE(bytes.contains('\n'));

    DataSet loaded(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    prepareQueue(loaded);
    // The loaded set has the same values in every field, read through its own prepared format and
    // default.
    loaded.loadFromFile(path);
    for (const FieldDef& field : lb::dispenseQueueFields()) {
        SCOPED_TRACE(field.name.toStdString());
        EXPECT_EQ(column(loaded, field.name), column(queue, field.name));
    }
    // Loading from a file starts without pending changes, as loading a packet does.
    EXPECT_FALSE(loaded.hasChangeLog());

    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    QString error = errorOf([&] { loaded.loadFromFile(missing); });
    EXPECT_TRUE(error.contains(QStringLiteral("missing.xml"))) << error.toStdString();
    EXPECT_TRUE(loaded.isOpen());
    // A failed load names the file and leaves the set open and empty.
    EXPECT_EQ(loaded.recordCount(), 0);

    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<DATAPACKET>");
    out.close();
    error = errorOf([&] { loaded.loadFromFile(broken); });
    EXPECT_TRUE(error.contains(QStringLiteral("broken.xml"))) << error.toStdString();

    // Saving into a folder that does not exist raises an error that names the file.
    error = errorOf([&] { queue.saveToFile(dir.filePath(QStringLiteral("no/such/folder/batch.xml"))); });
    EXPECT_TRUE(error.contains(QStringLiteral("batch.xml"))) << error.toStdString();
}

TEST_F(DataSetTest, AFileThatCannotBeWrittenWhollyLeavesTheOldOneWholeAndIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    prepareQueue(queue);
    addEntry(queue, QStringLiteral("Gear"), 2);
    const QString path = dir.filePath(QStringLiteral("batch.xml"));
    queue.saveToFile(path);
    // The bytes that are already on disk, the state the file must keep if the next save fails.
    const QByteArray before = queue.toPacket();
    addEntry(queue, QStringLiteral("Hydraulic"), 4);

    bool limited = false;
    std::optional<QString> failure;
    {
        // No room for more than a part of the new file.
        lbtest::FileSizeLimit limit(64);
        // Whether the limit took effect and what the save raised are kept and checked only after
        // the block, once the limit has ended.
        limited = limit.ok();
        try {
            queue.saveToFile(path);
        } catch (const lb::Error& e) {
            failure = e.text();
        }
    }
    ASSERT_TRUE(limited);
    ASSERT_TRUE(failure.has_value()) << "saved more than the file system takes";
    EXPECT_TRUE(failure->contains(QStringLiteral("batch.xml"))) << failure->toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old file must still hold exactly the earlier packet, not a part of the new one.
    EXPECT_EQ(file.readAll(), before);
    // Hidden entries are listed too, so no partly written file of any name is left beside
    // batch.xml.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("batch.xml")});
}

}  // namespace
