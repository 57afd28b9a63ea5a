// The packet reader: whatever it accepts, the writer writes as a packet that reads back
// to the same fields and values.
#include "client/core/datasets/datapacket.h"
#include "client/core/error.h"
#include "fuzzcheck.h"

#include <cmath>
#include <vector>

namespace {

using namespace lb;

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

QString describe(const FieldDef& f)
{
    return QStringLiteral("%1 %2 %3 %4").arg(f.name).arg(int(f.type)).arg(f.width).arg(f.packetType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    packet::Content first;
    try {
        first = packet::read(QByteArrayView(data, qsizetype(size)));
    } catch (const Error&) {
        return 0;  // refused with its text: fine
    }
    std::vector<const Record*> records;
    for (const Record& r : first.records)
        records.push_back(&r);
    const qint64 autoInc = first.autoIncValue.value_or(1);
    const QByteArray written = packet::write(first.fields, records, autoInc);

    packet::Content second;
    try {
        second = packet::read(written);
    } catch (const Error& e) {
        lbfuzz::fail("a written packet does not read back", e.text() + QLatin1Char('\n') + QString::fromLatin1(written));
    }
    lbfuzz::check(second.fields.size() == first.fields.size(), "field count changed");
    bool hasAutoInc = false;
    for (qsizetype i = 0; i < first.fields.size(); ++i) {
        const FieldDef& a = first.fields[i];
        const FieldDef& b = second.fields[i];
        hasAutoInc = hasAutoInc || a.type == FieldType::AutoInc;
        lbfuzz::check(a.name == b.name && a.type == b.type && a.packetType == b.packetType &&
                          (a.type != FieldType::Text || a.width == b.width),
                      "field changed", describe(a) + QStringLiteral(" / ") + describe(b));
    }
    if (hasAutoInc)
        lbfuzz::check(second.autoIncValue == autoInc, "AUTOINCVALUE changed");
    lbfuzz::check(second.records.size() == first.records.size(), "record count changed");
    for (size_t r = 0; r < first.records.size(); ++r) {
        const Record& a = first.records[r];
        const Record& b = second.records[r];
        lbfuzz::check(a.size() == b.size(), "record size changed");
        for (qsizetype i = 0; i < a.size(); ++i)
            lbfuzz::check(sameValue(a[i], b[i]), "value changed",
                          QStringLiteral("record %1 field %2: '%3' / '%4'")
                              .arg(r)
                              .arg(first.fields.value(i).name, a[i].toString(), b[i].toString()));
    }
    return 0;
}
