// The XML data packet reader and writer: what peers write is read (with its nulls,
// escapes, 8-bit text and change logs), what is written is the one-line ASCII form,
// and no input, however broken or hostile, crashes the reader or reads out of bounds.
#include "client/core/datasets/datapacket.h"
#include "client/core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using lb::FieldDef;
using lb::FieldType;
using lb::Record;
namespace packet = lb::packet;

// The two trailing blanks belong to the declaration, so every packet built from it carries them,
// including the exact one-line form the writer must reproduce; tests that drop the declaration cut
// exactly Declaration.size() bytes.
const QByteArray Declaration = R"(<?xml version="1.0" standalone="yes"?>  )";

// Wraps the given FIELD and ROW elements in a whole packet, with METADATA (FIELDS, then PARAMS)
// before ROWDATA. params replaces the default empty PARAMS element, so a test can add AUTOINCVALUE
// or CHANGE_LOG there, or put malformed markup in that spot.
QByteArray packetOf(const QByteArray& fields, const QByteArray& rows, const QByteArray& params = "<PARAMS/>")
{
    return Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + fields + "</FIELDS>" + params +
           "</METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// The example of the packet format: the Users fields and two records.
const QByteArray UsersFields =
    R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Name" fieldtype="string" WIDTH="20"/>)";
// The writer's output for the same fields and records is compared with this byte for byte, so its
// spacing and attribute order are the expected one-line form; other tests reuse it, prefix it or
// cut it.
const QByteArray UsersPacket = packetOf(UsersFields, R"(<ROW PIN="1234" Name="Bay3"/><ROW PIN="42" Name="Ann"/>)");

// The message of the error the reader raises, or empty when it reads the bytes.
QString readError(QByteArrayView bytes)
{
    // Only lb::Error is caught. Any other exception escapes and fails the calling test, so a test
    // using this helper also checks that the reader raises nothing but lb::Error.
    try {
        packet::read(bytes);
    } catch (const lb::Error& e) {
        // An error with empty text still yields a non-empty string, so callers can tell an error
        // without text apart from a successful read, which returns empty.
        return e.text().isEmpty() ? QStringLiteral("(error without text)") : e.text();
    }
    return {};
}

// A value of one field of a one-field packet, read back.
QVariant valueRead(const QByteArray& field, const QByteArray& row)
{
    // Any read error propagates as an exception and fails the calling test.
    const packet::Content content = packet::read(packetOf(field, row));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a helper that returns a value;
    // the check below then returns an invalid QVariant instead of indexing an empty vector.
    EXPECT_EQ(content.records.size(), 1u);
    return content.records.empty() ? QVariant() : content.records.front().value(0);
}

// rawValue goes into the attribute verbatim, with no escaping, so tests can feed raw bytes,
// entities and line breaks straight to the reader's value decoding. The width of 200 keeps the
// short test values from being cut. The declaration can be replaced to test how a declared
// encoding changes the reading of high bytes.
QString textRead(const QByteArray& rawValue, const QByteArray& declaration = Declaration)
{
    const QByteArray bytes = declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                             R"(<FIELD attrname="T" fieldtype="string" WIDTH="200"/></FIELDS><PARAMS/></METADATA>)"
                             R"(<ROWDATA><ROW T=")" +
                             rawValue + R"("/></ROWDATA></DATAPACKET>)";
    const packet::Content content = packet::read(bytes);
    // at() rather than [] on both levels, so an unexpectedly empty result throws instead of
    // reading out of bounds.
    return content.records.at(0).at(0).toString();
}

// packet::write takes pointers to records, so this builds a pointer list into the caller's vector;
// the pointers stay valid because records outlives the call. With the default autoInc of 1 the
// expected one-line form has an empty PARAMS element, while 4 yields AUTOINCVALUE="4".
QByteArray written(const QList<FieldDef>& fields, const std::vector<Record>& records, qint64 autoInc = 1)
{
    std::vector<const Record*> pointers;
    for (const Record& r : records)
        pointers.push_back(&r);
    return packet::write(fields, pointers, autoInc);
}

// Checks the type mapping: i4 with SUBTYPE Autoinc becomes AutoInc, plain i4 Integer, string Text
// with its WIDTH, r8 Float and boolean Boolean. Values come back as QVariants of the matching meta
// type, and boolean text is accepted as both TRUE and false.
TEST(PacketRead, FieldsAndRecordsInPacketOrderWithTypedValues)
{
    const packet::Content content = packet::read(packetOf(
        R"(<FIELD attrname="FillNumber" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
        R"(<FIELD attrname="Tank" fieldtype="string" WIDTH="40"/><FIELD attrname="MaxQty" fieldtype="r8"/>)"
        R"(<FIELD attrname="Started" fieldtype="boolean"/><FIELD attrname="Reel" fieldtype="i4"/>)",
        R"(<ROW FillNumber="7" Tank="Hydraulic 46" MaxQty="1.5E-5" Started="TRUE" Reel="-3"/>)"
        R"(<ROW FillNumber="2" Tank="ATF" MaxQty="200" Started="false" Reel="12"/>)"));

    // The third element is compared only for text fields, so the 20 given for the other types is
    // never checked.
    const std::vector<std::tuple<QString, FieldType, int>> fields = {
        {"FillNumber", FieldType::AutoInc, 20}, {"Tank", FieldType::Text, 40}, {"MaxQty", FieldType::Float, 20},
        {"Started", FieldType::Boolean, 20},    {"Reel", FieldType::Integer, 20},
    };
    // ASSERT, so the indexed loop below cannot run past the end of content.fields.
    ASSERT_EQ(content.fields.size(), qsizetype(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(content.fields[qsizetype(i)].name, std::get<0>(fields[i]));
        EXPECT_EQ(content.fields[qsizetype(i)].type, std::get<1>(fields[i]));
        if (std::get<1>(fields[i]) == FieldType::Text) {
            EXPECT_EQ(content.fields[qsizetype(i)].width, std::get<2>(fields[i]));
        }
    }
    ASSERT_EQ(content.records.size(), 2u);
    const Record& first = content.records[0];
    // The typeId checks make sure numbers are stored as Int, Double and Bool, not as text that
    // merely converts on request.
    EXPECT_EQ(first[0].typeId(), QMetaType::Int);
    EXPECT_EQ(first[0].toInt(), 7);
    EXPECT_EQ(first[1].toString(), QStringLiteral("Hydraulic 46"));
    EXPECT_EQ(first[2].typeId(), QMetaType::Double);
    // EXPECT_DOUBLE_EQ allows a few units in the last place; exact bit equality is checked in
    // NumbersAreReadExactly.
    EXPECT_DOUBLE_EQ(first[2].toDouble(), 1.5e-5);
    EXPECT_EQ(first[3].typeId(), QMetaType::Bool);
    EXPECT_TRUE(first[3].toBool());
    EXPECT_EQ(first[4].toInt(), -3);
    const Record& second = content.records[1];
    EXPECT_EQ(second[0].toInt(), 2);
    EXPECT_EQ(second[1].toString(), QStringLiteral("ATF"));
    EXPECT_DOUBLE_EQ(second[2].toDouble(), 200.0);
    EXPECT_FALSE(second[3].toBool());
    EXPECT_EQ(second[4].toInt(), 12);
}

// Each form must read to the same two fields and two records as UsersPacket. The reader therefore
// has to ignore differences in whitespace, quoting, attribute order, prologue, comments, trailing
// bytes and unknown elements.
TEST(PacketRead, AcceptsEveryFormPeersWrite)
{
    const QByteArray rows = R"(<ROW PIN="1234" Name="Bay3"/><ROW PIN="42" Name="Ann"/>)";
    // The padding form ends in three NUL bytes built with QByteArray(3, '\0'), because a string
    // literal would stop at the first NUL. In the unknown-elements form a ROW sits inside an
    // unknown X element; the expected count of exactly two records shows that such a row is not
    // taken. A stray close tag after a self-closed PARAMS must also be tolerated.
    const std::vector<std::pair<const char*, QByteArray>> forms = {
        {"one line", UsersPacket},
        {"line breaks and indentation",
         "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n  <METADATA>\n    "
         "<FIELDS>\n      <FIELD attrname=\"PIN\" fieldtype=\"i4\" />\n      <FIELD attrname=\"Name\"\n"
         "        fieldtype=\"string\" WIDTH=\"20\"/>\n    </FIELDS>\n    <PARAMS />\n  </METADATA>\n  "
         "<ROWDATA>\n    <ROW PIN=\"1234\" Name=\"Bay3\"/>\n    <ROW PIN=\"42\" Name=\"Ann\"></ROW>\n  "
         "</ROWDATA>\n</DATAPACKET>\n"},
        {"encoding declared", R"(<?xml version="1.0" encoding="UTF-8"?>)" + UsersPacket.mid(Declaration.size())},
        {"no declaration", UsersPacket.mid(Declaration.size())},
        {"byte order mark", "\xEF\xBB\xBF" + UsersPacket},
        {"upper-case types",
         packetOf(R"(<FIELD attrname="PIN" fieldtype="I4"/><FIELD attrname="Name" fieldtype="STRING" WIDTH="20"/>)",
                  rows)},
        {"single quotes", packetOf(R"(<FIELD attrname='PIN' fieldtype='i4'/><FIELD attrname='Name' fieldtype='string' WIDTH='20'/>)",
                                   R"(<ROW PIN='1234' Name='Bay3'/><ROW Name = "Ann"  PIN = '42' />)")},
        {"comments and instructions", "<!-- saved by a peer -->" + UsersPacket + "<!-- end --><?done?>"},
        {"stray close of a self-closed PARAMS",
         packetOf(UsersFields, rows, R"(<PARAMS LCID="1033" DEFAULT_ORDER="1" PRIMARY_KEY="1"/></PARAMS>)")},
        {"values in another order and undeclared attributes",
         packetOf(UsersFields, R"(<ROW Name="Bay3" Extra="x" PIN="1234"/><ROW RowId="9" PIN="42" Name="Ann"/>)")},
        {"padding after the packet", UsersPacket + "\r\n" + QByteArray(3, '\0')},
        {"unknown elements", packetOf(UsersFields + "<FIELD2 a=\"b\"/>", "<X><ROW PIN=\"1\"/></X>" + rows)},
    };
    for (const auto& [what, bytes] : forms) {
        SCOPED_TRACE(what);
        packet::Content content;
        // readError runs only when the assertion fails; it re-reads the bytes so the reader's
        // message appears in the report, and ASSERT stops this form before the indexing below.
        ASSERT_NO_THROW(content = packet::read(bytes)) << readError(bytes).toStdString();
        ASSERT_EQ(content.fields.size(), 2);
        EXPECT_EQ(content.fields[0].name, QStringLiteral("PIN"));
        EXPECT_EQ(content.fields[0].type, FieldType::Integer);
        EXPECT_EQ(content.fields[1].name, QStringLiteral("Name"));
        EXPECT_EQ(content.fields[1].type, FieldType::Text);
        ASSERT_EQ(content.records.size(), 2u);
        // Record equality compares each QVariant, so the type read matters as well as the value:
        // 1234 must be an integer, not the text "1234".
        EXPECT_EQ(content.records[0], (Record{1234, QStringLiteral("Bay3")}));
        EXPECT_EQ(content.records[1], (Record{42, QStringLiteral("Ann")}));
    }
}

TEST(PacketRead, EmptyRowDataInEveryForm)
{
    const QByteArray head = Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + UsersFields +
                            "</FIELDS><PARAMS/></METADATA>";
    // A self-closed ROWDATA, an empty one, and none at all must each still yield both declared
    // fields and no records.
    for (const QByteArray& tail : {QByteArray("<ROWDATA/></DATAPACKET>"), QByteArray("<ROWDATA></ROWDATA></DATAPACKET>"),
                                   QByteArray("</DATAPACKET>")}) {
        SCOPED_TRACE(tail.toStdString());
        const packet::Content content = packet::read(head + tail);
        EXPECT_EQ(content.fields.size(), 2);
        EXPECT_TRUE(content.records.empty());
    }
}

// Row 0 has no attributes, so every field is an invalid QVariant, whatever its type. Row 1 gives
// values that convert to zero or false, and these must stay valid. D is dateTime, which maps to an
// unchecked type, so "x" is kept as plain text.
TEST(PacketRead, MissingAttributeIsNullInEveryType)
{
    const QByteArray fields = R"(<FIELD attrname="I" fieldtype="i4"/><FIELD attrname="S" fieldtype="string" WIDTH="5"/>)"
                              R"(<FIELD attrname="R" fieldtype="r8"/><FIELD attrname="B" fieldtype="boolean"/>)"
                              R"(<FIELD attrname="D" fieldtype="dateTime"/>)";
    const packet::Content content = packet::read(packetOf(fields, R"(<ROW/><ROW I="0" R="0" B="FALSE" D="x"/>)"));
    ASSERT_EQ(content.records.size(), 2u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(content.records[0][i].isValid());
    }
    // Zero and false are values, not nulls.
    EXPECT_EQ(content.records[1][0], QVariant(0));
    // S is absent from this row, so it stays null even though the other fields have values.
    EXPECT_FALSE(content.records[1][1].isValid());
    EXPECT_EQ(content.records[1][2], QVariant(0.0));
    EXPECT_EQ(content.records[1][3], QVariant(false));
    EXPECT_EQ(content.records[1][4], QVariant(QStringLiteral("x")));
}

TEST(PacketRead, ChangeLogReadsAsCurrentContent)
{
    // A kept, B inserted, C modified (original and new version), D deleted, E inserted
    // and deleted again, F an original alone, G modified and then deleted.
    const QByteArray rows = R"(<ROW PIN="1" Name="A"/>)"
                            R"(<ROW RowState="4" PIN="2" Name="B"/>)"
                            R"(<ROW RowState="1" PIN="3" Name="C old"/><ROW RowState="8" PIN="3" Name="C new"/>)"
                            R"(<ROW RowState="2" PIN="4" Name="D"/>)"
                            R"(<ROW RowState="6" PIN="5" Name="E"/>)"
                            R"(<ROW RowState="1" PIN="6" Name="F old"/>)"
                            R"(<ROW RowState="10" PIN="7" Name="G"/>)";
    // Only A, B and C new are expected. Rows whose RowState includes 2 (states 2, 6 and 10) are
    // left out. C's original (state 1) gives way to its state-8 version. F, an original with no
    // later version, is dropped as well.
    const packet::Content content =
        packet::read(packetOf(UsersFields, rows, R"(<PARAMS CHANGE_LOG="1 0 4 2 0 4 3 1 8 5 0 2"/>)"));
    std::vector<Record> expected = {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}, {3, QStringLiteral("C new")}};
    EXPECT_EQ(content.records, expected);
}

TEST(PacketRead, AFieldNamedWhatNoAttributeCanBeIsDeclaredButHasNoValues)
{
    // "Fill No" contains a blank and so can never be an XML attribute name; it is still declared,
    // every row gives it null, and the neighbouring field Tank is read by name as usual.
    const packet::Content content =
        packet::read(packetOf(R"(<FIELD attrname="Fill No" fieldtype="i4"/><FIELD attrname="Tank" fieldtype="i4"/>)",
                              R"(<ROW Tank="2"/>)"));
    ASSERT_EQ(content.fields.size(), 2);
    EXPECT_EQ(content.fields[0].name, "Fill No");
    ASSERT_EQ(content.records.size(), 1u);
    EXPECT_FALSE(content.records[0].value(0).isValid());
    EXPECT_EQ(content.records[0].value(1), QVariant(2));
}

TEST(PacketRead, AutoIncValueFromParams)
{
    // autoIncValue holds 17 when AUTOINCVALUE is a number. It reads as false both when the
    // attribute is not a number and when PARAMS lacks it, and neither case raises an error.
    EXPECT_EQ(packet::read(packetOf(UsersFields, "", R"(<PARAMS AUTOINCVALUE="17"/>)")).autoIncValue, 17);
    EXPECT_FALSE(packet::read(packetOf(UsersFields, "", R"(<PARAMS AUTOINCVALUE="x"/>)")).autoIncValue);
    EXPECT_FALSE(packet::read(packetOf(UsersFields, "")).autoIncValue);
}

TEST(PacketRead, UnusedTypesAreKeptAsText)
{
    // Field types without a mapping (dateTime, i8, string.uni, bin.hex) become FieldType::Other,
    // with the packet's type name kept in packetType. Their values stay decoded text, so the
    // 14-digit i8 value is never parsed as a number and &#246; still becomes a character.
    const packet::Content content = packet::read(packetOf(
        R"(<FIELD attrname="When" fieldtype="dateTime"/><FIELD attrname="Big" fieldtype="i8"/>)"
        R"(<FIELD attrname="Wide" fieldtype="string.uni" WIDTH="30"/><FIELD attrname="Blob" fieldtype="bin.hex" SUBTYPE="Binary"/>)",
        R"(<ROW When="20240131T10:00:00000" Big="12345678901234" Wide="&#246;" Blob="00FF"/>)"));
    ASSERT_EQ(content.fields.size(), 4);
    for (const FieldDef& f : content.fields)
        EXPECT_EQ(f.type, FieldType::Other) << f.name.toStdString();
    EXPECT_EQ(content.fields[0].packetType, QStringLiteral("dateTime"));
    EXPECT_EQ(content.records.at(0),
              (Record{QStringLiteral("20240131T10:00:00000"), QStringLiteral("12345678901234"), QStringLiteral("\u00F6"),
                      QStringLiteral("00FF")}));
    // Written back as declared.
    const QByteArray out = written(content.fields, content.records);
    EXPECT_TRUE(out.contains(R"(<FIELD attrname="When" fieldtype="dateTime"/>)")) << out.toStdString();
    EXPECT_TRUE(out.contains(R"(<FIELD attrname="Wide" fieldtype="string.uni" WIDTH="30"/>)")) << out.toStdString();
    EXPECT_EQ(packet::read(out).records, content.records);
}

TEST(PacketRead, TextLongerThanItsWidthIsCut)
{
    // WIDTH counts 16-bit units: "Hydraulic" at 4 gives "Hydr". In the next case, "a" plus a
    // character that needs a surrogate pair would take three units, so the whole pair is dropped
    // and only "a" remains.
    EXPECT_EQ(valueRead(R"(<FIELD attrname="S" fieldtype="string" WIDTH="4"/>)", R"(<ROW S="Hydraulic"/>)"),
              QVariant(QStringLiteral("Hydr")));
    // A character outside the 16-bit range is never cut in half.
    EXPECT_EQ(valueRead(R"(<FIELD attrname="S" fieldtype="string" WIDTH="2"/>)", R"(<ROW S="a&#x1F600;"/>)"),
              QVariant(QStringLiteral("a")));
    // Without a width a text field holds 20 characters.
    EXPECT_EQ(valueRead(R"(<FIELD attrname="S" fieldtype="string"/>)", R"(<ROW S="123456789012345678901234"/>)"),
              QVariant(QStringLiteral("12345678901234567890")));
}

// The five predefined entities and decimal or hexadecimal references are decoded, and a reference
// beyond the 16-bit range becomes a surrogate pair. Raw CR LF is first reduced to one line break,
// and each line break or tab then becomes one blank: "raw\r\nline" gives "raw line" with a single
// blank. A reference such as &#x0D; still yields the character itself.
TEST(PacketRead, EntitiesAndCharacterReferences)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", QStringLiteral("a&b<c>d\"e'f")},
        {"&#246;l &#x0D;&#x0a;&#9;", QStringLiteral("\u00F6l \r\n\t")},
        {"&#x1F600;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&amp;lt; &amp;#60;", QStringLiteral("&lt; &#60;")},  // decoded once, never twice
        {"raw\r\nline\tbreak\nend", QStringLiteral("raw line break end")},  // as XML normalises them
        {"it's > 3", QStringLiteral("it's > 3")},
    };
    for (const auto& [raw, text] : cases) {
        SCOPED_TRACE(raw.toStdString());
        // "&amp;lt;" must come out as "&lt;", which proves that a value is decoded in a single
        // pass.
        EXPECT_EQ(textRead(raw), text);
    }
}

// A value that is valid UTF-8 is read as UTF-8. Every byte outside a valid sequence is read as one
// Windows-1252 character, so a truncated, overlong, surrogate or out-of-range sequence gives one
// character per byte. Bytes the code page leaves undefined map to the code point with the same
// number, so 0x81 becomes U+0081.
TEST(PacketRead, BytesThatAreNotUtf8ReadAsWindows1252)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"\x80 caf\xE9", QStringLiteral("\u20AC caf\u00E9")},
        {"caf\xC3\xA9", QStringLiteral("caf\u00E9")},                      // valid UTF-8 stays UTF-8
        {"\xC3\xA9\xE9", QStringLiteral("\u00E9\u00E9")},                  // mixed in one value
        {"\xE2\x82", QStringLiteral("\u00E2\u201A")},                      // a sequence cut short
        {"\xC0\xAF", QStringLiteral("\u00C0\u00AF")},                      // an overlong form
        {"\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u20AC")},            // an encoded surrogate
        {"\xF4\x90\x80\x80", QStringLiteral("\u00F4\u0090\u20AC\u20AC")},  // beyond U+10FFFF
        {"\x81\x8D\x8F\x90\x9D", QStringLiteral("\u0081\u008D\u008F\u0090\u009D")},  // undefined in 1252
        {"\x9C\x9F\xFF", QStringLiteral("\u0153\u0178\u00FF")},
    };
    for (const auto& [raw, text] : cases) {
        // The trace prints hex, because the raw bytes are not printable text.
        SCOPED_TRACE(raw.toHex().toStdString());
        EXPECT_EQ(textRead(raw), text);
    }
}

TEST(PacketRead, DeclaredCodePageReadsEveryHighByteAsIt)
{
    // A declared windows-1252 or ISO-8859-1, in either letter case, turns UTF-8 detection off, so
    // even bytes that form valid UTF-8 are read one by one through the code page. ISO-8859-1 is
    // read with the same table, since 0x80 gives U+20AC for it too.
    for (const char* encoding : {"windows-1252", "WINDOWS-1252", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        const QByteArray declaration = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
        EXPECT_EQ(textRead("caf\xC3\xA9 \x80", declaration), QStringLiteral("caf\u00C3\u00A9 \u20AC"));
    }
    // A declared utf-8 keeps the UTF-8 reading, even when it is lower case and in single quotes.
    EXPECT_EQ(textRead("caf\xC3\xA9", R"(<?xml version="1.0" encoding='utf-8'?>)"), QStringLiteral("caf\u00E9"));
}

// Each case pairs broken bytes with a fragment that the error text must contain. Messages must
// therefore name the problem and, where there is one, the attribute or field involved. Because
// every fragment is non-empty, a case whose bytes read without error fails.
TEST(PacketRead, BrokenPacketsRaiseAClearError)
{
    const QByteArray row = R"(<ROW PIN="1" Name="x"/>)";
    // Points to note: "pin" clashes with "PIN", so field names are compared without regard to
    // case. WIDTH 0 is refused like non-numeric text. 2147483648 is one past the largest 32-bit
    // integer. A DOCTYPE is refused as a whole, so its entities are never expanded. The UTF-16
    // bytes are not decoded, and their start counts as text before the root.
    const std::vector<std::tuple<const char*, QByteArray, const char*>> cases = {
        {"empty", "", "empty"},
        {"blanks", " \r\n\t ", "empty"},
        {"declaration only", Declaration, "no DATAPACKET"},
        {"another root", "<DATAPACKETS Version=\"2.0\"/>", "root element is DATAPACKETS"},
        {"text before the root", "Hello <DATAPACKET/>", "text before"},
        {"unclosed", Declaration + "<DATAPACKET><METADATA>", "ends before"},
        {"crossed tags", Declaration + "<DATAPACKET><METADATA></DATAPACKET>", "does not close"},
        {"content after the root", UsersPacket + "<DATAPACKET/>", "content after"},
        {"unquoted value", packetOf(UsersFields, "<ROW PIN=1/>"), "not quoted"},
        {"no equals sign", packetOf(UsersFields, "<ROW PIN \"1\"/>"), "'=' expected"},
        {"values not apart", packetOf(UsersFields, R"(<ROW PIN="1"Name="x"/>)"), "separated by blanks"},
        {"less-than in a value", packetOf(UsersFields, R"(<ROW Name="a<b"/>)"), "'<' inside"},
        {"unknown entity", packetOf(UsersFields, R"(<ROW Name="&nbsp;"/>)"), "&nbsp; in the attribute Name is not known"},
        {"bare ampersand", packetOf(UsersFields, R"(<ROW Name="fish & chips"/>)"), "starts no reference"},
        // Well-formed throughout, also where the reader has no use for the bytes.
        {"bare ampersand between elements", packetOf(UsersFields, "<ROW PIN=\"1\"/> & " + row),
         "starts no reference in the text between elements"},
        {"unknown entity between elements", packetOf(UsersFields, row + "&nbsp;"), "&nbsp; in the text between elements"},
        {"unknown entity in an attribute no field declares", packetOf(UsersFields, R"(<ROW PIN="1" Note="&x;"/>)"),
         "&x; in the attribute Note is not known"},
        {"bad reference in PARAMS", packetOf(UsersFields, row, R"(<PARAMS LCID="&#xD800;"/>)"), "not valid"},
        {"bad reference in another element", packetOf(UsersFields, row, R"(<PARAMS/><X a="& b"/>)"),
         "starts no reference in the attribute a"},
        {"bad reference in a FIELD attribute", packetOf(R"(<FIELD attrname="PIN" fieldtype="i4" c="&q;"/>)", row),
         "&q; in the attribute c"},
        {"reference to a surrogate", packetOf(UsersFields, R"(<ROW Name="&#xD800;"/>)"), "not valid"},
        {"reference beyond Unicode", packetOf(UsersFields, R"(<ROW Name="&#1114112;"/>)"), "not valid"},
        {"reference overflowing", packetOf(UsersFields, R"(<ROW Name="&#x100000000;"/>)"), "not valid"},
        {"reference without digits", packetOf(UsersFields, R"(<ROW Name="&#x;"/>)"), "not valid"},
        {"signed reference", packetOf(UsersFields, R"(<ROW Name="&#-65;"/>)"), "not valid"},
        {"entity declarations",
         Declaration + R"(<!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>)" +
             packetOf(UsersFields, R"(<ROW Name="&b;"/>)").mid(Declaration.size()),
         "document type declaration"},
        {"field defined twice", packetOf(UsersFields + R"(<FIELD attrname="pin" fieldtype="i4"/>)", ""), "twice"},
        {"value given twice", packetOf(UsersFields, R"(<ROW PIN="1" PIN="2"/>)"), "twice"},
        {"row before the fields", Declaration + "<DATAPACKET><ROWDATA>" + row + "</ROWDATA><METADATA><FIELDS>" +
                                      UsersFields + "</FIELDS></METADATA></DATAPACKET>",
         "before the field definitions"},
        {"fields defined twice", packetOf(UsersFields + "</FIELDS><FIELDS>", ""), "defined twice"},
        {"field without a name", packetOf(R"(<FIELD fieldtype="i4"/>)", ""), "without attrname"},
        {"field without a type", packetOf(R"(<FIELD attrname="PIN"/>)", ""), "no fieldtype"},
        {"width not a number", packetOf(R"(<FIELD attrname="N" fieldtype="string" WIDTH="wide"/>)", ""), "invalid WIDTH"},
        {"width zero", packetOf(R"(<FIELD attrname="N" fieldtype="string" WIDTH="0"/>)", ""), "invalid WIDTH"},
        {"integer with letters", packetOf(UsersFields, R"(<ROW PIN="12a"/>)"),
         "'12a' is not a valid integer value for the field PIN"},
        {"integer too large", packetOf(UsersFields, R"(<ROW PIN="2147483648"/>)"), "'2147483648' is not a valid integer"},
        {"float with a comma", packetOf(R"(<FIELD attrname="Qty" fieldtype="r8"/>)", R"(<ROW Qty="1,5"/>)"),
         "'1,5' is not a valid floating point value for the field Qty"},
        {"float not a number", packetOf(R"(<FIELD attrname="Qty" fieldtype="r8"/>)", R"(<ROW Qty="nan"/>)"),
         "'nan' is not a valid floating point"},
        {"float infinite", packetOf(R"(<FIELD attrname="Qty" fieldtype="r8"/>)", R"(<ROW Qty="1e999"/>)"),
         "not a valid floating point"},
        {"boolean yes", packetOf(R"(<FIELD attrname="Wait" fieldtype="boolean"/>)", R"(<ROW Wait="yes"/>)"),
         "'yes' is not a valid boolean value for the field Wait"},
        // A field may be named what no attribute can be; a row still only has XML names.
        {"field name with a blank as a row attribute",
         packetOf(R"(<FIELD attrname="Fill No" fieldtype="i4"/>)", R"(<ROW Fill No="1"/>)"), "'=' expected"},
        {"field name with control bytes as a row attribute",
         packetOf(R"(<FIELD attrname="Fill##No" fieldtype="i4"/><FIELD attrname="Tank" fieldtype="i4"/>)",
                  R"(<ROW Fill##No="1" Tank="2"/>)")
             .replace("##", QByteArray(2, '\0')),
         "'=' expected"},
        {"row state not a number", packetOf(UsersFields, R"(<ROW RowState="new" PIN="1"/>)"), "RowState"},
        {"unfinished comment", "<!-- " + UsersPacket, "ends before"},
        {"unfinished CDATA", packetOf(UsersFields, "<![CDATA[ x"), "ends before"},
        {"declaration inside", packetOf(UsersFields, "<!ELEMENT x ANY>"), "declaration inside"},
        {"UTF-16", QByteArray("\xFF\xFE<\0D\0", 6), "text before"},
    };
    for (const auto& [what, bytes, message] : cases) {
        SCOPED_TRACE(what);
        const QString error = readError(bytes);
        // The full error text is streamed on failure, so a changed message is easy to compare with
        // the expected fragment.
        EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << "error: \"" << error.toStdString() << '"';
    }
}

TEST(PacketRead, EveryTruncationIsAnErrorAndNeverReadsPastTheEnd)
{
    // The packet holds references, a raw UTF-8 sequence, a comment and AUTOINCVALUE, so that cuts
    // land inside each kind of construct.
    const QByteArray whole = packetOf(
        R"(<FIELD attrname="PIN" fieldtype="i4"/><FIELD attrname="Name" fieldtype="string" WIDTH="20"/>)"
        R"(<FIELD attrname="Qty" fieldtype="r8"/>)",
        R"(<ROW PIN="1234" Name="B&#228;y &amp; caf)" "\xC3\xA9" R"(" Qty="1.5E-5"/><!-- c --><ROW PIN="42"/>)",
        R"(<PARAMS AUTOINCVALUE="3"/>)");
    // The whole packet must read first; otherwise a broken base would make every prefix fail for
    // the wrong reason.
    ASSERT_EQ(readError(whole), QString());
    // n stops one short of the whole, so prefixes run from 0 bytes up to size - 1, and each must
    // be an error.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        // Each prefix in a buffer of exactly its size, so that a read past it is caught.
        const std::vector<char> prefix(whole.begin(), whole.begin() + n);
        // The view over the vector has no NUL after its last byte, so only the size bounds the
        // read. For n = 0 the vector may give a null data pointer, and the reader must still
        // report the input as empty rather than dereference it.
        const QString error = readError(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
        EXPECT_FALSE(error.isEmpty()) << "prefix of " << n << " bytes was read";
    }
}

TEST(PacketRead, MutatedPacketsNeverCrash)
{
    // Mutations start from a packet that uses every mapped type, an entity, a character reference,
    // a raw high byte, a RowState and both PARAMS attributes.
    const QByteArray base = packetOf(
        R"(<FIELD attrname="FillNumber" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
        R"(<FIELD attrname="Grade" fieldtype="string" WIDTH="40"/><FIELD attrname="Qty" fieldtype="r8"/>)"
        R"(<FIELD attrname="Wait" fieldtype="boolean"/>)",
        R"(<ROW FillNumber="1" Grade="ATF &amp; &#246;l)" "\xE9" R"(" Qty="2.5" Wait="FALSE"/>)"
        R"(<ROW RowState="4" FillNumber="2" Grade="X"/>)",
        R"(<PARAMS CHANGE_LOG="1 0 4" AUTOINCVALUE="3"/>)");
    // Markup characters, quotes, NUL and high bytes, so that random edits often hit the parser's
    // structure instead of plain text.
    const char specials[] = {'<', '>', '/', '&', '#', ';', '"', '\'', '=', ' ', '\0', '\x80', '\xC3', '!', '?', '-'};
    // The fixed seed makes the same 3000 mutations on every run, so a failure can be reproduced.
    std::mt19937 random(20240131u);
    int readable = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> bytes(base.begin(), base.end());
        // From 1 to 4 edits per round.
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            // The loop stops once bytes is empty, so the modulo never divides by zero and at
            // always indexes an existing byte.
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = specials[random() % sizeof specials]; break;
            case 1: bytes[at] = char(random() % 256); break;
            // Removes 1 to 8 bytes from at, clamped to the end: with 5 bytes left and at = 3, a
            // draw of 6 gives min(5, 10) = 5, so two bytes go.
            case 2: bytes.erase(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 1 + random() % 8))); break;
            default: bytes.insert(bytes.begin() + long(at), specials[random() % sizeof specials]); break;
            }
        }
        try {
            // Any outcome other than a returned Content or an lb::Error, whether another exception
            // or a crash, fails the test.
            const packet::Content content = packet::read(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
            ++readable;
            // Even a mutated packet that reads must give every record exactly one value per
            // declared field.
            for (const Record& r : content.records)
                EXPECT_EQ(r.size(), content.fields.size());
        } catch (const lb::Error& e) {
            // An error raised on hostile input must still explain itself.
            EXPECT_FALSE(e.text().isEmpty());
        }
    }
    // Some mutations (inside a text value, say) leave a packet that still reads.
    EXPECT_GT(readable, 0);
}

TEST(PacketRead, AMillionAttributesOnOneRow)
{
    // Each " x=\"1\"" adds 6 bytes, so the finished row is 6,000,014 bytes, within the 7,000,100
    // reserved, which avoids repeated reallocation while building it.
    QByteArray row = "<ROW";
    row.reserve(7'000'100);
    for (int i = 0; i < 1'000'000; ++i)
        row += " x=\"1\"";
    row += R"( PIN="5"/>)";
    // None of the million x attributes is declared, so all must be skipped; the row keeps PIN = 5,
    // and Name stays null.
    const packet::Content content = packet::read(packetOf(UsersFields, row));
    ASSERT_EQ(content.records.size(), 1u);
    EXPECT_EQ(content.records[0], (Record{5, QVariant()}));

    // The same declared field a million times is refused at its second appearance.
    QByteArray repeated = "<ROW";
    for (int i = 0; i < 1'000'000; ++i)
        repeated += " PIN=\"1\"";
    repeated += "/>";
    // Only the message is checked; the reader must stop at the duplicate instead of walking the
    // whole row.
    EXPECT_TRUE(readError(packetOf(UsersFields, repeated)).contains(QStringLiteral("twice")));
}

TEST(PacketRead, ManyFieldsAreMatchedQuickly)
{
    QByteArray fields;
    constexpr int Count = 50'000;
    for (int i = 0; i < Count; ++i)
        fields += "<FIELD attrname=\"f" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    // Values written in reverse order defeat the in-order shortcut.
    QByteArray row = "<ROW";
    // i runs 49999, 48999, …, 999, which is 50 values, so f0 is never given; that is why value 0
    // is checked to be null below.
    for (int i = Count - 1; i >= 0; i -= 1000)
        row += " f" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    row += "/>";
    const packet::Content content = packet::read(packetOf(fields, row));
    ASSERT_EQ(content.fields.size(), Count);
    ASSERT_EQ(content.records.size(), 1u);
    // Count - 1 and Count - 1001 are the first two names in the row, f49999 and f48999.
    EXPECT_EQ(content.records[0][Count - 1], QVariant(Count - 1));
    EXPECT_EQ(content.records[0][Count - 1001], QVariant(Count - 1001));
    EXPECT_FALSE(content.records[0][0].isValid());
}

TEST(PacketRead, ValuesBeyondWhatMemoryAllowsAreRefused)
{
    // Small in bytes, huge in memory: 4,096 fields times 2,048 empty rows.
    QByteArray fields;
    for (int i = 0; i < 4096; ++i)
        fields += "<FIELD attrname=\"f" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    QByteArray rows;
    for (int i = 0; i < 2048; ++i)
        rows += "<ROW/>";
    // 4,096 × 2,048 = 8,388,608 values from a packet of under 200 KB; the reader must refuse with
    // a message containing "more than" rather than build them all.
    EXPECT_TRUE(readError(packetOf(fields, rows)).contains(QStringLiteral("more than")));
}

TEST(PacketRead, DeepNestingAndLongValues)
{
    QByteArray nested;
    constexpr int Depth = 200'000;
    // 200,000 nested unknown elements inside ROWDATA must not exhaust the stack, and the ROW after
    // them must still count as the one record.
    for (int i = 0; i < Depth; ++i)
        nested += "<a>";
    for (int i = 0; i < Depth; ++i)
        nested += "</a>";
    const packet::Content content = packet::read(packetOf(UsersFields, nested + R"(<ROW PIN="1"/>)"));
    EXPECT_EQ(content.records.size(), 1u);

    const QByteArray longValue(10'000'000, 'n');
    // A 10,000,000-byte value must still be cut to the 20 characters its WIDTH allows.
    EXPECT_EQ(valueRead(R"(<FIELD attrname="S" fieldtype="string" WIDTH="20"/>)", "<ROW S=\"" + longValue + "\"/>"),
              QVariant(QString(20, QLatin1Char('n'))));
    // 100,000 digits cannot fit in an integer, so they must be reported rather than silently
    // overflow.
    EXPECT_TRUE(readError(packetOf(UsersFields, "<ROW PIN=\"" + QByteArray(100'000, '9') + "\"/>"))
                    .contains(QStringLiteral("not a valid integer")));
}

// Numbers read from a packet are exactly what the C library makes of the same text,
// whichever way the reader takes to them.
TEST(PacketRead, NumbersAreReadExactly)
{
    // The fixed cases include a leading point, a trailing point, an explicit plus sign, leading
    // zeros and values near the edge of double precision.
    QList<QByteArray> floats = {"0",     "-0.5",  ".5",    "5.",   "123456789012345", "0.000000000000001",
                                "999999999999999.9", "1234567890123456", "0.1", "2.675", "1.5E-5", "-7e3",
                                "+3.25", "00012.50"};
    // The integer cases include both ends of the 32-bit range and signed zero.
    QList<QByteArray> integers = {"0", "-0", "7", "-2147483648", "2147483647", "999999999", "1000000000",
                                  "-999999999", "+12", "00000000042"};
    std::mt19937 random(7u);
    for (int i = 0; i < 2000; ++i) {
        QByteArray digits;
        const int length = 1 + int(random() % 17);
        for (int d = 0; d < length; ++d)
            digits += char('0' + random() % 10);
        // point ranges over 0 to length + 1, and only values below length insert a point, so 2 of
        // the length + 2 choices leave integer-looking text; with length 3 and point 1, "427"
        // becomes "4.27", and point 0 gives a leading point.
        const int point = int(random() % (length + 2));
        if (point < length)
            digits.insert(point, '.');
        floats << (random() % 2 ? "-" + digits : digits);
        // Casting a full 32-bit draw to qint32 covers negative values and both ends of the range.
        integers << QByteArray::number(qint32(random()));
    }
    QByteArray rows;
    for (qsizetype i = 0; i < floats.size(); ++i)
        rows += "<ROW R=\"" + floats[i] + "\" I=\"" + integers.value(i, "1") + "\"/>";
    const packet::Content content =
        packet::read(packetOf(R"(<FIELD attrname="R" fieldtype="r8"/><FIELD attrname="I" fieldtype="i4"/>)", rows));
    ASSERT_EQ(content.records.size(), size_t(floats.size()));
    for (qsizetype i = 0; i < floats.size(); ++i) {
        SCOPED_TRACE(floats[i].toStdString());
        // std::strtod is the reference. EXPECT_EQ requires bit equality, and signbit separates -0
        // from 0, which compare equal, so the reader must round every text exactly as the C
        // library does.
        const double expected = std::strtod(floats[i].constData(), nullptr);
        const double got = content.records[size_t(i)][0].toDouble();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(std::signbit(got), std::signbit(expected));
        const QByteArray integer = integers.value(i, "1");
        // The integer is compared through toLongLong against strtoll, so a wrong type or a wrapped
        // value shows up as a mismatch.
        EXPECT_EQ(content.records[size_t(i)][1].toLongLong(), std::strtoll(integer.constData(), nullptr, 10)) << integer.toStdString();
    }
}

TEST(PacketWrite, TheCommonOneLineForm)
{
    // A FieldDef is given by name and type, with the width as a third element; only the text field
    // sets one here.
    const QList<FieldDef> fields = {{"PIN", FieldType::Integer}, {"Name", FieldType::Text, 20}};
    // Fields and records that match UsersPacket must be written back as exactly its bytes.
    EXPECT_EQ(written(fields, {{1234, QStringLiteral("Bay3")}, {42, QStringLiteral("Ann")}}), UsersPacket);
}

TEST(PacketWrite, EveryTypeAndNullsLeftOut)
{
    // The expected output shows that an AutoInc field is written as i4 with readonly and SUBTYPE
    // attributes. Nulls are left out of a ROW rather than written empty. Booleans become TRUE or
    // FALSE, and 0.0 is written as "0". The text "0" is a value and is written. The Other field is
    // written with the fieldtype kept in its packetType.
    const QList<FieldDef> fields = {{"FillNumber", FieldType::AutoInc}, {"Grade", FieldType::Text, 40},
                                    {"Reel", FieldType::Integer},       {"Qty", FieldType::Float},
                                    {"Wait", FieldType::Boolean},       {"When", FieldType::Other, 0, "dateTime"}};
    const std::vector<Record> records = {
        {1, QStringLiteral("ATF"), -3, 2.5, true, QStringLiteral("20240131")},
        {2, QVariant(), QVariant(), QVariant(), false, QVariant()},
        {3, QStringLiteral("0"), 0, 0.0, QVariant(), QVariant()},
    };
    EXPECT_EQ(written(fields, records, 4),
              Declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                            R"(<FIELD attrname="FillNumber" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
                            R"(<FIELD attrname="Grade" fieldtype="string" WIDTH="40"/>)"
                            R"(<FIELD attrname="Reel" fieldtype="i4"/><FIELD attrname="Qty" fieldtype="r8"/>)"
                            R"(<FIELD attrname="Wait" fieldtype="boolean"/><FIELD attrname="When" fieldtype="dateTime"/>)"
                            R"(</FIELDS><PARAMS AUTOINCVALUE="4"/></METADATA><ROWDATA>)"
                            R"(<ROW FillNumber="1" Grade="ATF" Reel="-3" Qty="2.5" Wait="TRUE" When="20240131"/>)"
                            R"(<ROW FillNumber="2" Wait="FALSE"/>)"
                            R"(<ROW FillNumber="3" Grade="0" Reel="0" Qty="0"/>)"
                            R"(</ROWDATA></DATAPACKET>)");
    // Read back, every value and every null is where it was.
    const packet::Content back = packet::read(written(fields, records, 4));
    // Nulls come back as invalid QVariants in the same places, so the records equal the written
    // ones value for value and type for type.
    EXPECT_EQ(back.records, records);
    EXPECT_EQ(back.autoIncValue, 4);
}

TEST(PacketWrite, EscapesAndPlainAscii)
{
    const QList<FieldDef> fields = {{"T", FieldType::Text, 200}};
    // Covers every escaping case: markup characters, an apostrophe, CR LF, tab, DEL, Latin and
    // euro characters, a character beyond the 16-bit range, and a control character.
    const QString tricky = QStringLiteral("a&b<c>d\"e'f\r\ng\th\u007F\u00F6\u20AC") + QString::fromUtf8("\xF0\x9F\x98\x80") +
                           QChar(0x01);
    const QByteArray out = written(fields, {{tricky}});
    // Inside double quotes the apostrophe stays as is, while &, <, > and " become entities. Every
    // other character outside printable ASCII becomes a decimal reference to its code point:
    // U+20AC gives &#8364;, and the surrogate pair gives one reference, &#128512;, not two.
    EXPECT_TRUE(out.contains(R"(T="a&amp;b&lt;c&gt;d&quot;e'f&#13;&#10;g&#9;h&#127;&#246;&#8364;&#128512;&#1;")"))
        << out.toStdString();
    // Every byte must lie between 0x20 and 0x7E, so the output contains no line breaks or high
    // bytes, and the blanks in the declaration are allowed.
    for (const char c : out)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(static_cast<unsigned char>(c));
    EXPECT_EQ(packet::read(out).records.at(0).at(0).toString(), tricky);

    // Half a surrogate pair is no character: it is written as the replacement character.
    const QString broken = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    const QByteArray brokenOut = written(fields, {{broken}});
    // What the writer emits for the lone surrogate is not checked; the value need only read back
    // with U+FFFD in its place.
    EXPECT_EQ(packet::read(brokenOut).records.at(0).at(0).toString(), QStringLiteral("x\uFFFDy"));
}

TEST(PacketWrite, LongTextsOfEveryKindRoundTrip)
{
    // Long values that mix plain characters with every kind of reference make the
    // writer grow its buffer in the middle of a value.
    const QList<FieldDef> fields = {{"T", FieldType::Text, 1'000'000}, {"N", FieldType::Integer}};
    const QString pieces[] = {QStringLiteral("abc"), QStringLiteral("&"), QStringLiteral("\u00E9"),
                              QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("\""), QStringLiteral("\r\n"),
                              QStringLiteral("<>"), QStringLiteral("\u20AC"), QStringLiteral("'")};
    std::vector<Record> records;
    for (int r = 0; r < 20; ++r) {
        QString text;
        for (int i = 0; i < 5000 * (r + 1); ++i)
            text += pieces[(i * 7 + r) % std::size(pieces)];
        // N runs from 0 down to -19, so signed integers are written alongside the long texts.
        records.push_back({text, -r});
    }
    const QByteArray out = written(fields, records);
    for (const char c : out)
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(static_cast<unsigned char>(c));
    EXPECT_EQ(packet::read(out).records, records);
}

TEST(PacketWrite, FloatsRoundTripExactly)
{
    const QList<FieldDef> fields = {{"Q", FieldType::Float}};
    // The values include ones that need 17 significant digits, an exponent-sized value and the
    // largest finite double.
    for (const double value : {0.1, 2.5, 100.0, -0.25, 1.5e-5, 1e21, 123456.789, 1.7976931348623157e308}) {
        SCOPED_TRACE(value);
        const QByteArray out = written(fields, {{value}});
        // A comma would mean the writer used a locale's decimal separator, which the reader
        // refuses.
        EXPECT_FALSE(out.contains(',')) << out.toStdString();
        // The value read back must equal the written double exactly, not just approximately.
        EXPECT_EQ(packet::read(out).records.at(0).at(0).toDouble(), value);
    }
}

TEST(PacketNumbers, StrictConversions)
{
    // parseInteger accepts surrounding blanks, leading zeros and one sign. It refuses everything
    // else, including values one past the 32-bit range on either side, a decimal point,
    // hexadecimal, and a sign followed by a blank.
    const std::vector<std::pair<const char*, std::optional<qint32>>> integers = {
        {"42", 42}, {"0042", 42}, {"-7", -7}, {"+5", 5}, {" 12 ", 12}, {"2147483647", 2147483647},
        {"-2147483648", qint32(-2147483647 - 1)}, {"", std::nullopt}, {"+-1", std::nullopt}, {"1.0", std::nullopt},
        {"12a", std::nullopt}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"0x10", std::nullopt},
        {"- 1", std::nullopt}, {"++1", std::nullopt},
    };
    for (const auto& [text, value] : integers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(packet::parseInteger(text), value);
    }
    // parseFloat accepts an exponent in either case, an explicit sign, blanks and a bare leading
    // point. It refuses a comma, a lone point, a second point, nan, inf, hexadecimal floats, and
    // text such as 1e999 that overflows to infinity.
    const std::vector<std::pair<const char*, std::optional<double>>> floats = {
        {"1.5E-5", 1.5e-5}, {"1.5e-5", 1.5e-5}, {"-0.25", -0.25}, {"3", 3.0}, {"+2.5", 2.5}, {" 7.5 ", 7.5},
        {".5", 0.5}, {"1,5", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"1e999", std::nullopt}, {"0x1p3", std::nullopt}, {"1.5.5", std::nullopt},
    };
    for (const auto& [text, value] : floats) {
        SCOPED_TRACE(text);
        EXPECT_EQ(packet::parseFloat(text), value);
    }
    // parseBoolean accepts TRUE, true and True, as well as FALSE and false, with surrounding
    // blanks; it refuses 1, yes, empty text and trailing letters.
    const std::vector<std::pair<const char*, std::optional<bool>>> booleans = {
        {"TRUE", true}, {"true", true}, {"True", true}, {"FALSE", false}, {"false", false}, {" TRUE ", true},
        {"1", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt}, {"TRUEX", std::nullopt},
    };
    for (const auto& [text, value] : booleans) {
        SCOPED_TRACE(text);
        EXPECT_EQ(packet::parseBoolean(text), value);
    }
}

}  // namespace
