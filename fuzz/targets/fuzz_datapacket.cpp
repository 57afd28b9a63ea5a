// The packet reader against a model of its own: the input chooses typed fields and rows
// (integers, decimals, booleans, texts of any characters, missing values), a small writer
// of this target writes them in the forms peers use (either quote, blanks and line ends
// between elements, references for what a value cannot hold raw, UTF-8, attributes in any
// order, the old writer's extra </PARAMS>, comments around the root), and the reader must
// yield exactly the model and end the root where the writer did. The input's own bytes are
// read as a packet too, for robustness only (whatever it holds, the reader refuses it with
// its text or reads it).
#include "client/core/datasets/datapacket.h"
#include "client/core/error.h"
#include "fuzzcheck.h"

#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using lb::FieldType;

class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
    unsigned below(unsigned n) { return n <= 1 ? 0 : (n <= 256 ? byte() % n : (byte() << 8 | byte()) % n); }
    bool empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct ModelField {
    QByteArray name;
    FieldType type;
    int width;  // texts only
};

// A value as the model knows it, and the text the writer puts in the attribute.
struct ModelValue {
    QVariant value;  // null: the attribute is left out
    QByteArray written;
};

// Characters a text may hold, each written raw (UTF-8) or as a reference; the reader
// turns raw line ends and tabs into blanks, so those are always references.
void appendCharacter(Choices& in, QString& text, QByteArray& written)
{
    static const char32_t special[] = {U'&', U'<', U'>', U'"', U'\'', U'\t', U'\r', U'\n', U' ', U'é', U'€', U'日',
                                       U'\U0001F600', U'ÿ', U'—'};
    char32_t c = 0;
    if (in.below(3) == 0)
        c = special[in.below(std::size(special))];
    else
        c = char32_t(0x21 + in.below(0x5E));  // printable ASCII
    const QString s = QString::fromUcs4(&c, 1);
    text += s;
    const bool mustRefer = c == U'&' || c == U'<' || c == U'"' || c == U'\'' || c == U'\t' || c == U'\r' || c == U'\n';
    if (mustRefer || in.below(5) == 0) {
        switch (c) {
        case U'&': written += "&amp;"; return;
        case U'<': written += "&lt;"; return;
        case U'"': written += "&quot;"; return;
        case U'\'': written += "&apos;"; return;
        default:
            written += (in.below(2) ? "&#" + QByteArray::number(quint32(c)) : "&#x" + QByteArray::number(quint32(c), 16))
                       + ";";
            return;
        }
    }
    written += s.toUtf8();
}

ModelValue modelValue(Choices& in, const ModelField& field)
{
    if (in.below(6) == 0)
        return {};
    switch (field.type) {
    case FieldType::Integer: {
        const qint32 v = qint32(quint32(in.byte() << 24 | in.byte() << 16 | in.byte() << 8 | in.byte()));
        return {QVariant(v), QByteArray::number(v)};
    }
    case FieldType::Float: {
        // A decimal text; its value is what the C library makes of it.
        QByteArray text = QByteArray::number(qint32(in.byte() << 16 | in.byte() << 8 | in.byte()) - 8000000);
        if (in.below(2))
            text += "." + QByteArray::number(in.below(1000000));
        return {QVariant(std::strtod(text.constData(), nullptr)), text};
    }
    case FieldType::Boolean: {
        const bool v = in.below(2);
        return {QVariant(v), v ? "TRUE" : "FALSE"};
    }
    default: {
        QString text;
        QByteArray written;
        // Within the width: how a longer text is cut is the reader's business, not this model's.
        for (unsigned n = in.below(unsigned(field.width) + 1); n > 0 && text.size() + 2 <= field.width; --n)
            appendCharacter(in, text, written);
        return {QVariant(text), written};
    }
    }
}

const char* typeText(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "i4";
    case FieldType::Float: return "r8";
    case FieldType::Boolean: return "boolean";
    default: return "string";
    }
}

QByteArray between(Choices& in)
{
    static const char* const kinds[] = {"", "", "\r\n", "\n  ", " ", "<!-- a > b -->", "<?note x?>"};
    return kinds[in.below(std::size(kinds))];
}

QByteArray attribute(Choices& in, const QByteArray& name, const QByteArray& value)
{
    const char quote = in.below(2) ? '"' : '\'';
    const QByteArray blank = in.below(4) == 0 ? " " : "";
    return " " + name + blank + "=" + blank + quote + value + quote;
}

bool sameValue(const QVariant& model, const QVariant& read)
{
    if (model.isNull() || read.isNull())
        return model.isNull() && read.isNull();
    if (model.metaType() != read.metaType())
        return false;
    return model == read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)lb::packet::read(QByteArrayView(data, qsizetype(size)));
    } catch (const lb::Error&) {
    }

    Choices in(data, size);
    std::vector<ModelField> fields;
    for (unsigned n = 1 + in.below(5); n > 0; --n) {
        static const FieldType types[] = {FieldType::Integer, FieldType::Text, FieldType::Float, FieldType::Boolean};
        fields.push_back({"F" + QByteArray::number(qulonglong(fields.size())) + QByteArray(int(in.below(3)), 'x'),
                          types[in.below(4)], int(2 + in.below(60))});
    }
    std::vector<std::vector<ModelValue>> rows(in.below(6));
    for (auto& row : rows)
        for (const ModelField& field : fields)
            row.push_back(modelValue(in, field));

    QByteArray packet;
    if (in.below(2))
        packet += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + between(in);
    packet += "<DATAPACKET Version=\"2.0\">" + between(in) + "<METADATA>" + between(in) + "<FIELDS>";
    for (const ModelField& f : fields) {
        packet += "<FIELD" + attribute(in, "attrname", f.name) + attribute(in, "fieldtype", typeText(f.type));
        if (f.type == FieldType::Text)
            packet += attribute(in, "WIDTH", QByteArray::number(f.width));
        packet += "/>" + between(in);
    }
    packet += "</FIELDS>" + between(in) + (in.below(3) == 0 ? "<PARAMS/>" + between(in) + "</PARAMS>" : "<PARAMS/>");
    packet += between(in) + "</METADATA>" + between(in) + "<ROWDATA>";
    for (const auto& row : rows) {
        std::vector<size_t> order(fields.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (in.below(3) == 0)
            std::reverse(order.begin(), order.end());
        packet += between(in) + "<ROW";
        for (size_t i : order)
            if (!row[i].value.isNull() || row[i].written.size() > 0)
                packet += attribute(in, fields[i].name, row[i].written);
        packet += "/>";
    }
    packet += between(in) + "</ROWDATA>" + between(in) + "</DATAPACKET>";
    const qsizetype rootEnd = packet.size();
    if (in.below(3) == 0)
        packet += "<!-- saved\r\n81 by x -->";

    const auto detail = [&] { return QString::fromUtf8(packet); };
    lb::packet::Content content;
    try {
        content = lb::packet::read(packet);
    } catch (const lb::Error& e) {
        lbfuzz::fail("the reader refuses a sound packet", e.text() + QLatin1Char('\n') + detail());
    }
    lbfuzz::check(content.rootEnd == rootEnd, "the reader ends the root elsewhere", detail());
    lbfuzz::check(content.fields.size() == qsizetype(fields.size()), "the field count differs", detail());
    for (size_t i = 0; i < fields.size(); ++i) {
        const lb::FieldDef& f = content.fields[qsizetype(i)];
        lbfuzz::check(f.name == QString::fromLatin1(fields[i].name) && f.type == fields[i].type
                          && (f.type != FieldType::Text || f.width == fields[i].width),
                      "a field differs", detail());
    }
    lbfuzz::check(content.records.size() == rows.size(), "the record count differs", detail());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < fields.size(); ++i) {
            const QVariant& read = content.records[r][qsizetype(i)];
            // An empty value of a number or boolean field is read as missing.
            const QVariant& model = rows[r][i].value;
            const bool emptyNonText = fields[i].type != FieldType::Text && rows[r][i].written.isEmpty();
            lbfuzz::check(emptyNonText ? read.isNull() : sameValue(model, read), "a value differs",
                          QStringLiteral("row %1 field %2: model '%3', read '%4'\n%5")
                              .arg(r)
                              .arg(i)
                              .arg(model.toString(), read.toString(), detail()));
        }
    return 0;
}
