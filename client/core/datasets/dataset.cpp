/*
 * Keeps a client data set in memory: records with typed fields, a current record moved by first,
 * next, prior, last and locate, and an Edit or Insert buffer that post writes back. A tank filter
 * and one active single-field index give a derived order, cached in Impl and rebuilt lazily after
 * each change. Changes raise dataChange or layoutChanged unless controls are disabled. Records
 * come from and go to the XML packet through packet::read and packet::write; on load the required
 * fields are checked and their types enforced. DataSetCursor objects register with the Impl to
 * walk the natural order on their own, and the Impl repairs their positions when rows are removed,
 * cleared or the set is destroyed.
 */
#include "client/core/datasets/dataset.h"

#include "client/core/datasets/datapacket.h"
#include "client/core/datasets/datasetfile.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/error.h"
#include "client/core/settings/atomicfile.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lb {

namespace {

// One record as the data set stores it; Impl::rows, view and every cursor hold raw pointers to Row
// objects, so a Row must keep its address while it is listed in rows.
struct Row {
    Record values;
    bool pooled = false;  // part of the block of a loaded packet, not allocated alone
    RecordId id = 0;      // the record's identity for as long as it lives
};

// Type names used only inside conversion error texts, as in "'abc' is not a valid integer value
// for the field X".
QString typeText(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::AutoInc: return QStringLiteral("auto-increment integer");
    case FieldType::Text: return QStringLiteral("text");
    case FieldType::Float: return QStringLiteral("floating point");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Other: return QStringLiteral("other");
    }
    return {};
}

bool isIntegerType(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::AutoInc;
}

// Uses the default QLocale's separator; a locale whose separator is not exactly one character
// falls back to ".".
QChar decimalPoint()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 ? point.at(0) : QLatin1Char('.');
}

// A number text with the user's decimal separator in place of ".".
QString withLocalePoint(QString text)
{
    const QChar point = decimalPoint();
    // Only "." is swapped, so under a comma locale "1234.5" becomes "1234,5"; the 'g' format
    // writes no group separators that could be confused with it.
    if (point != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), point);
    return text;
}

// Floating point in general format: up to 15 significant digits.
QString generalFloat(double value)
{
    // With 15 significant digits 0.1 shows as "0.1", while 1e20 switches to exponent form "1e+20".
    return withLocalePoint(QString::number(value, 'g', 15));
}

QString booleanText(bool value)
{
    // Text and Other fields also receive these words when a boolean is stored in them (see
    // convertTo).
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A numeric display format of the kind "0.00" or "#,##0.00": the digits after the
// point are fixed, a comma asks for group separators. Others leave the text as is.
std::optional<QString> formatNumber(double value, const QString& format)
{
    // Any character besides 0, #, comma and point makes the format unsupported, so "0.00%" falls
    // back to plain text in displayOf.
    static const QString allowed = QStringLiteral("0#,.");
    for (const QChar c : format) {
        if (!allowed.contains(c))
            return std::nullopt;
    }
    const qsizetype point = format.indexOf(QLatin1Char('.'));
    // Decimals are the characters after the point: "#,##0.00" has its point at 5 and size 8,
    // giving 2; a format without a point gives 0.
    const int decimals = point < 0 ? 0 : int(format.size() - point - 1);
    // The 'f' format rounds to that many decimals and always writes ".", which is swapped for the
    // locale's separator below; a negative zero such as "-0.00" for -0.004 loses its sign in the
    // next step.
    QString text = QString::number(value, 'f', decimals);
    // A value that rounds to zero shows without a minus sign.
    if (text.startsWith(QLatin1Char('-')) && text.mid(1).count(QLatin1Char('0')) + (decimals > 0 ? 1 : 0) == text.size() - 1)
        text.remove(0, 1);
    const QChar sep = decimalPoint();
    // intEnd marks the end of the integer digits, the place from which grouping counts back in
    // threes.
    qsizetype intEnd = text.indexOf(QLatin1Char('.'));
    if (intEnd < 0)
        intEnd = text.size();
    else
        text[intEnd] = sep;
    // Only a comma before the point asks for grouping; a comma after it is ignored.
    if (format.left(point < 0 ? format.size() : point).contains(QLatin1Char(','))) {
        const QString group = QLocale().groupSeparator();
        const qsizetype firstDigit = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        // Inserting from the right leaves the positions still to visit valid: "1234567.89" with
        // intEnd 7 gets a separator at 4, then at 1, giving "1,234,567.89"; for "-1234" the loop
        // stops before the sign, giving "-1,234".
        for (qsizetype i = intEnd - 3; i > firstDigit; i -= 3)
            text.insert(i, group);
    }
    return text;
}

// Spaces around the text are removed only here; the integer and boolean parsers receive the text
// untrimmed. Under a comma locale "3,5" becomes "3.5" before parsing.
std::optional<double> parseUserFloat(QString text)
{
    text = text.trimmed();
    const QChar point = decimalPoint();
    if (point != QLatin1Char('.'))
        text.replace(point, QLatin1Char('.'));
    // Characters beyond ASCII are rejected before toLatin1, so only plain ASCII reaches the strict
    // packet parser.
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    return packet::parseFloat(text.toLatin1());
}

std::optional<qint32> parseUserInteger(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    return packet::parseInteger(text.toLatin1());
}

std::optional<bool> parseUserBoolean(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    return packet::parseBoolean(text.toLatin1());
}

// Never returns; the error names the text as given, the target type's word from typeText and the
// field.
[[noreturn]] void notConvertible(const QString& text, const FieldDef& field)
{
    throw Error(QStringLiteral("'%1' is not a valid %2 value for the field %3").arg(text, typeText(field.type), field.name));
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3; NaN, infinities and values outside
// qint32 give nullopt.
std::optional<qint32> integerOf(double value)
{
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<qint32>::min() ||
        rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(rounded);
}

// Texts count as user input and go through the strict parsers; every other variant is converted by
// its value.
bool isTextVariant(const QVariant& value)
{
    const int id = value.typeId();
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

// The value as the field holds it: the conversions of the client data set.
QVariant convertTo(const FieldDef& field, const QVariant& value)
{
    // Invalid, null and empty-text values all become the null QVariant, whatever the field type.
    if (!value.isValid() || value.isNull())
        return {};
    const int id = value.typeId();
    const bool text = isTextVariant(value);
    const QString asString = text ? value.toString() : QString();
    if (text && asString.isEmpty())
        return {};
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (text) {
            if (const auto v = parseUserInteger(asString))
                return *v;
            notConvertible(asString, field);
        }
        // true is stored as 1 and false as 0.
        if (id == QMetaType::Bool)
            return qint32(value.toBool() ? 1 : 0);
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = value.toDouble();
            // Only whole doubles are taken: 3.0 gives 3, while 3.5 is rounded to 4 by integerOf,
            // fails the equality test and raises an error.
            if (const auto v = integerOf(d); v && double(*v) == d)
                return *v;
            notConvertible(generalFloat(d), field);
        }
        bool ok = false;
        // Any other variant goes through its 64-bit value and is range-checked, so 3000000000
        // raises an error instead of wrapping.
        const qlonglong n = value.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            notConvertible(value.toString(), field);
        return qint32(n);
    }
    case FieldType::Float: {
        if (text) {
            if (const auto v = parseUserFloat(asString))
                return *v;
            notConvertible(asString, field);
        }
        if (id == QMetaType::Bool)
            return value.toBool() ? 1.0 : 0.0;
        bool ok = false;
        const double d = value.toDouble(&ok);
        // NaN and infinities are refused, so no non-finite value is ever stored in a Float field.
        if (!ok || !std::isfinite(d))
            notConvertible(value.toString(), field);
        return d;
    }
    case FieldType::Boolean: {
        if (text) {
            if (const auto v = parseUserBoolean(asString))
                return *v;
            notConvertible(asString, field);
        }
        if (id == QMetaType::Bool)
            return value.toBool();
        bool ok = false;
        // Numbers become booleans by a nonzero test: 0 is false, 0.5 and -1 are true.
        const double d = value.toDouble(&ok);
        if (!ok)
            notConvertible(value.toString(), field);
        return d != 0;
    }
    case FieldType::Text:
    case FieldType::Other: {
        // Booleans and doubles become the same texts textOf would show, with the locale's decimal
        // point.
        QString s;
        if (text)
            s = asString;
        else if (id == QMetaType::Bool)
            s = booleanText(value.toBool());
        else if (id == QMetaType::Double || id == QMetaType::Float)
            s = generalFloat(value.toDouble());
        else
            s = value.toString();
        // A value whose text is empty is stored as null, as an empty input text is.
        if (s.isEmpty())
            return {};
        // Only Text fields are cut to the field's width; Other keeps the whole text.
        return field.type == FieldType::Text ? packet::cutToWidth(s, field.width) : s;
    }
    }
    return {};
}

// Plain text of a stored value; null gives an empty string, and Integer, AutoInc, Text and Other
// values use QVariant::toString.
QString textOf(const FieldDef& field, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (field.type) {
    case FieldType::Float: return generalFloat(value.toDouble());
    case FieldType::Boolean: return booleanText(value.toBool());
    default: return value.toString();
    }
}

// Values compare by the field's type; null sorts first and equals only null.
int compareValues(const FieldDef& field, const QVariant& a, const QVariant& b)
{
    // Example: null against 5 gives int(false) - int(true) = -1, so null sorts first; two nulls
    // give 0.
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return int(bn) - int(an);
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::AutoInc: {
        const qint32 x = a.toInt(), y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Boolean: return int(a.toBool()) - int(b.toBool());
    case FieldType::Text:
    // Texts compare case-sensitively by UTF-16 code units, not by the locale's collation.
    case FieldType::Other: return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct DataSetCursor::Impl {
    DataSet::Impl* set = nullptr;  // null once the data set is gone
    // The row the cursor stands on, a pointer into the owning set's rows; removeRow and clearRows
    // move or clear it before any row is destroyed.
    Row* current = nullptr;
    bool eof = true;
    bool editing = false;
    // The cursor's own edit copy, apart from the data set's buffer, so a cursor edit and a data
    // set edit can be pending at once.
    Record buffer;
};

// The state behind DataSet: fields, records, order, position, edit buffer and registered cursors;
// q is used to emit the owner's signals and to reach its post.
struct DataSet::Impl {
    explicit Impl(DataSet& owner) : q(owner) {}
    ~Impl() { clearRows(); }

    DataSet& q;
    QString name;
    // The fields the client needs; fields starts as a copy, is replaced by the packet's fields on
    // a load, and falls back to these when a load or a file read fails.
    QList<FieldDef> required;
    QList<FieldDef> fields;
    QHash<QString, QString> formats;    // by lower-case field name
    QHash<QString, QVariant> defaults;  // by lower-case field name
    bool open = false;

    std::vector<Row*> rows;  // natural order; owned
    // The records of a loaded packet live in one block rather than one allocation each.
    std::vector<std::unique_ptr<Row[]>> blocks;

    QHash<QString, QString> indexes;  // lower-case index name -> field
    // Empty means natural order; kept with the case it was set with and looked up lower-cased in
    // indexes.
    QString activeIndex;
    // The text the filter compares with each record's Tank field text.
    QString tank;
    bool filtered = false;
    // Filtered and sorted rows, rebuilt lazily by order(); mutable because const getters call
    // order().
    mutable std::vector<Row*> view;
    mutable bool viewValid = false;

    Row* current = nullptr;
    // Last known index of current in the order: a guess position() checks before searching, and
    // the place it falls back to when current has gone.
    mutable int posHint = -1;
    // Set when next() runs past the last record; eof() also reports true for an empty order.
    bool eofFlag = true;

    State state = State::Inactive;
    Record buffer;

    // Nesting count of disableControls; notifications are dropped while it is above zero.
    int disabled = 0;
    // Set by inserts, edits, deletes and emptying; cleared by a successful load and by
    // mergeChangeLog.
    bool changeLog = false;
    // The number the next append gives each auto-increment field; posting and loading only raise
    // it, and only a load's reset brings it back to 1.
    qint64 nextAutoInc = 1;
    RecordId lastId = 0;  // never reset, so an identity is never given twice
    // Cursors created by cloneCursor; each removes itself on destruction, and the data set's
    // destructor detaches the rest.
    std::vector<DataSetCursor::Impl*> cursors;

    // --- fields ---------------------------------------------------------------------

    int indexOf(const QString& field) const
    {
        // Names match case-insensitively; the first match wins.
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int require(const QString& field) const
    {
        const int i = indexOf(field);
        if (i < 0)
            throw Error(QStringLiteral("The data set %1 has no field %2").arg(name, field));
        return i;
    }

    void requireOpen() const
    {
        if (!open)
            throw Error(QStringLiteral("The data set %1 is closed").arg(name));
    }

    // --- order ----------------------------------------------------------------------

    bool ordered() const { return !activeIndex.isEmpty() || filtered; }

    // The rows the user sees: rows itself when neither filter nor index is active, otherwise the
    // cached view.
    const std::vector<Row*>& order() const
    {
        // A closed set shows no rows; the empty view is returned and marked stale for the next
        // open.
        if (!open)
            return view.clear(), viewValid = false, view;
        if (!ordered())
            return rows;
        if (!viewValid) {
            view.clear();
            // With filtering on and no Tank field every row is skipped, leaving the view empty.
            const int tankField = filtered ? indexOf(ReelField::Tank) : -1;
            for (Row* row : rows) {
                // The Tank value is compared by its plain text, so a null value matches only an
                // empty filter text.
                if (filtered && (tankField < 0 || textOf(fields[tankField], row->values[tankField]) != tank))
                    continue;
                view.push_back(row);
            }
            if (!activeIndex.isEmpty()) {
                // An index whose field no longer exists leaves the rows unsorted rather than
                // failing.
                const int key = indexOf(indexes.value(activeIndex.toLower()));
                if (key >= 0) {
                    const FieldDef& def = fields[key];
                    // stable_sort keeps records with equal keys in natural order, so two records
                    // with the same key stay in the order they were appended.
                    std::stable_sort(view.begin(), view.end(), [&](const Row* a, const Row* b) {
                        return compareValues(def, a->values[key], b->values[key]) < 0;
                    });
                }
            }
            viewValid = true;
        }
        return view;
    }

    void invalidate()
    {
        // Only marks the view stale; the next order() call rebuilds it.
        viewValid = false;
    }

    // Position of the current record in the current order; when the current record left
    // the order (deleted, filtered out), the record now at its old position becomes current.
    int position()
    {
        const auto& o = order();
        if (o.empty()) {
            current = nullptr;
            posHint = -1;
            return -1;
        }
        // The hint is trusted only while it still points at current, so after a reorder the row is
        // searched for instead.
        if (posHint >= 0 && posHint < int(o.size()) && o[size_t(posHint)] == current)
            return posHint;
        if (current) {
            const auto it = std::find(o.begin(), o.end(), current);
            if (it != o.end())
                return posHint = int(it - o.begin());
        }
        // Fallback example: current deleted from position 3 of 5 with posHint 3 leaves 4 rows, and
        // the record now at 3 becomes current; a hint of -1 clamps to 0.
        posHint = std::clamp(posHint, 0, int(o.size()) - 1);
        current = o[size_t(posHint)];
        return posHint;
    }

    // Moves to pos clamped into the order, so -1 lands on the first row and a too-large value on
    // the last.
    void setPosition(int pos)
    {
        const auto& o = order();
        if (o.empty()) {
            current = nullptr;
            posHint = -1;
            return;
        }
        posHint = std::clamp(pos, 0, int(o.size()) - 1);
        current = o[size_t(posHint)];
    }

    // --- notification ---------------------------------------------------------------

    void notifyField(const QString& field)
    {
        // While controls are disabled the change is dropped, not queued; enableControls later
        // emits one general dataChange.
        if (disabled == 0)
            emit q.dataChange(field);
    }

    void notifyLayout()
    {
        // An empty field name in dataChange stands for all fields.
        if (disabled == 0) {
            emit q.layoutChanged();
            emit q.dataChange(QString());
        }
    }

    // --- records --------------------------------------------------------------------

    void clearRows()
    {
        // Rows are destroyed before the blocks are freed, since destroying a pooled row writes
        // into its block.
        for (Row* row : rows)
            destroyRow(row);
        rows.clear();
        blocks.clear();
        invalidate();
        current = nullptr;
        posHint = -1;
        eofFlag = true;
        // Cursors lose their row along with the set's own position, and any pending cursor edit is
        // discarded.
        for (DataSetCursor::Impl* c : cursors) {
            c->current = nullptr;
            c->eof = true;
            c->editing = false;
        }
    }

    // During Edit or Insert reads go to the buffer, so the getters show unposted values.
    const Record* currentValues() const
    {
        if (state == State::Edit || state == State::Insert)
            return &buffer;
        return current ? &current->values : nullptr;
    }

    std::vector<int> autoIncFields() const
    {
        std::vector<int> found;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).type == FieldType::AutoInc)
                found.push_back(i);
        }
        return found;
    }

    // Raises nextAutoInc above each non-null auto-increment value: a record holding 7 makes it at
    // least 8; it never lowers it.
    void takeAutoInc(const Record& values, const std::vector<int>& autoInc)
    {
        for (const int i : autoInc) {
            if (values[i].isValid() && !values[i].isNull())
                nextAutoInc = std::max(nextAutoInc, qint64(values[i].toInt()) + 1);
        }
    }

    void takeAutoInc(const Record& values) { takeAutoInc(values, autoIncFields()); }

    // Leaves Edit or Insert by posting, as moving the cursor does.
    void browse()
    {
        // Moving, appending, locating and changing filter or index call this first, so a pending
        // edit is stored rather than lost.
        if (state == State::Edit || state == State::Insert)
            q.post();
    }

    void removeRow(Row* row)
    {
        // A row that is no longer listed is ignored.
        const auto it = std::find(rows.begin(), rows.end(), row);
        if (it == rows.end())
            return;
        const size_t at = size_t(it - rows.begin());
        rows.erase(it);
        for (DataSetCursor::Impl* c : cursors) {
            if (c->current == row) {
                c->editing = false;
                // A cursor on the removed row moves to the row that now holds the same natural
                // index, or to eof when it was last; removing the second of three rows moves it to
                // the former third.
                c->current = at < rows.size() ? rows[at] : nullptr;
                c->eof = c->current == nullptr;
            }
        }
        // Destruction comes after the cursors are updated, so none keeps a pointer to a freed row.
        destroyRow(row);
        invalidate();
        changeLog = true;
    }

    // A record of a block keeps its place until the block goes, without its values.
    static void destroyRow(Row* row)
    {
        // A pooled row is an element of a block array and cannot be deleted alone; only its values
        // are released, and the Row goes when clearRows drops the blocks.
        if (row->pooled)
            row->values = Record();
        else
            delete row;
    }

    // keys and wanted run in parallel: wanted[k] is compared with field keys[k], and a null
    // matches only a null.
    bool matches(const Row* row, const std::vector<int>& keys, const Record& wanted) const
    {
        for (size_t k = 0; k < keys.size(); ++k) {
            const FieldDef& def = fields[keys[k]];
            const QVariant& have = row->values[keys[k]];
            const bool haveNull = !have.isValid() || have.isNull();
            const bool wantNull = !wanted[qsizetype(k)].isValid() || wanted[qsizetype(k)].isNull();
            if (haveNull != wantNull || (!haveNull && compareValues(def, have, wanted[qsizetype(k)]) != 0))
                return false;
        }
        return true;
    }

    // The key fields and wanted values of a locate, converted to the fields' types.
    // False when no record can hold the wanted values: a text longer than its field is
    // never found by the record that holds its cut beginning (no partial match).
    bool prepareLocate(const QStringList& names, const QVariantList& values, std::vector<int>& keys,
                       Record& wanted) const
    {
        bool holdable = true;
        QStringList split;
        // Each name may list several fields separated by ";", so "A;B" with two values searches
        // two fields.
        for (const QString& n : names)
            split += n.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (split.size() != values.size() || split.isEmpty())
            throw Error(QStringLiteral("Locate on %1 needs one value for each of its %2 fields")
                            .arg(name)
                            .arg(split.size()));
        for (int k = 0; k < split.size(); ++k) {
            const int i = require(split[k].trimmed());
            keys.push_back(i);
            // A value the field cannot hold raises the field's conversion Error from here.
            wanted.append(convertTo(fields[i], values[k]));
            // With a width of 5, "abcdefg" is stored as "abcde"; because the cut is shorter, the
            // locate reports no match instead of finding that record.
            if (fields[i].type == FieldType::Text && isTextVariant(values[k]) &&
                wanted.last().toString().size() < values[k].toString().size())
                holdable = false;
        }
        return holdable;
    }

    // Writes a record's new values and announces the change to whoever shows the data set.
    void commit(Row* row, Record values)
    {
        // Read before the values change; with an order active the edit may move or hide the row,
        // so a layout change is sent instead of a field change.
        const bool affectsOrder = ordered();
        row->values = std::move(values);
        // A changed auto-increment value pushes the next number above it.
        takeAutoInc(row->values);
        changeLog = true;
        if (affectsOrder) {
            invalidate();
            notifyLayout();
        } else {
            notifyField(QString());
        }
    }
};

// ---------------------------------------------------------------------------------------

DataSet::DataSet(const QString& name, const QList<FieldDef>& required, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(*this))
{
    d->name = name;
    d->required = required;
    // The set starts with the required fields, no rows and no indexes, and stays closed until open
    // or a load.
    d->fields = required;
}

DataSet::~DataSet()
{
    // Cursors that outlive the set see a null set and throw from liveSet instead of reaching the
    // destroyed Impl.
    for (DataSetCursor::Impl* c : d->cursors)
        c->set = nullptr;
}

QString DataSet::name() const { return d->name; }

const QList<FieldDef>& DataSet::fields() const { return d->fields; }

int DataSet::fieldIndex(const QString& field) const { return d->indexOf(field); }

void DataSet::setDisplayFormat(const QString& field, const QString& format)
{
    // Keyed by lower-case name so lookups in any case find it; displayOf applies it to numeric
    // fields only.
    d->formats.insert(field.toLower(), format);
    d->notifyField(QString());
}

void DataSet::setDefaultValue(const QString& field, const QVariant& value)
{
    // Stored unconverted; each append converts it to the field's type, so a bad default fails
    // there.
    d->defaults.insert(field.toLower(), value);
}

bool DataSet::isOpen() const { return d->open; }

void DataSet::open()
{
    // Opening an open set does nothing.
    if (d->open)
        return;
    d->open = true;
    d->state = State::Browse;
    d->invalidate();
    d->setPosition(0);
    d->eofFlag = d->current == nullptr;
    for (DataSetCursor::Impl* c : d->cursors) {
        // Cursors restart at the first record in natural order, whatever filter or index is
        // active.
        c->current = d->rows.empty() ? nullptr : d->rows.front();
        c->eof = c->current == nullptr;
    }
    d->notifyLayout();
}

void DataSet::close()
{
    if (!d->open)
        return;
    // A pending edit is discarded, not posted; fields, formats, defaults and indexes survive the
    // close.
    d->buffer.clear();
    d->clearRows();
    d->open = false;
    d->state = State::Inactive;
    d->notifyLayout();
}

// Counts the visible rows, so the filter lowers it; a closed set counts 0.
int DataSet::recordCount() const { return int(d->order().size()); }

void DataSet::first()
{
    d->browse();
    d->setPosition(0);
    d->eofFlag = d->current == nullptr;
    d->notifyField(QString());
}

void DataSet::next()
{
    d->browse();
    const int pos = d->position();
    // At the last record next keeps the position and sets eof without emitting a change.
    if (pos < 0 || pos + 1 >= recordCount()) {
        d->eofFlag = true;
        return;
    }
    d->setPosition(pos + 1);
    d->eofFlag = false;
    d->notifyField(QString());
}

void DataSet::prior()
{
    d->browse();
    const int pos = d->position();
    // At the first record prior stays, and eof is cleared unless the order is empty.
    if (pos > 0)
        d->setPosition(pos - 1);
    d->eofFlag = d->current == nullptr;
    d->notifyField(QString());
}

void DataSet::last()
{
    d->browse();
    // On an empty set this is setPosition(-1), which leaves no current record.
    d->setPosition(recordCount() - 1);
    d->eofFlag = d->current == nullptr;
    d->notifyField(QString());
}

// Also true whenever the visible order is empty, even before next has run.
bool DataSet::eof() const { return d->eofFlag || recordCount() == 0; }

// May change the current record when the old one has left the order.
int DataSet::recNo() const { return d->position(); }

void DataSet::moveTo(int position)
{
    d->browse();
    d->setPosition(position);
    d->eofFlag = d->current == nullptr;
    d->notifyField(QString());
}

void DataSet::emptyDataSet()
{
    d->requireOpen();
    // An unposted edit is dropped, not saved; the change log is marked only when records were
    // actually removed.
    cancel();
    if (!d->rows.empty())
        d->changeLog = true;
    d->clearRows();
    d->notifyLayout();
}

QVariant DataSet::value(const QString& field) const
{
    d->requireOpen();
    const int i = d->require(field);
    const bool editing = d->state == State::Edit || d->state == State::Insert;
    // In Edit or Insert the buffer is read, so the current record need not be settled.
    if (!editing)
        d->position();  // the current record may have left the order
    const Record* values = d->currentValues();
    // Without a current record the result is the null QVariant.
    return values ? (*values)[i] : QVariant();
}

bool DataSet::isNull(const QString& field) const
{
    const QVariant v = value(field);
    return !v.isValid() || v.isNull();
}

QString DataSet::asText(const QString& field) const
{
    const QVariant v = value(field);
    // The stored value's plain text, without the display format that displayText applies.
    return textOf(d->fields[d->require(field)], v);
}

qint32 DataSet::asInteger(const QString& field) const
{
    const QVariant v = value(field);
    const FieldDef& def = d->fields[d->require(field)];
    // Null reads as 0, as asFloat reads it as 0 and asBoolean as false.
    if (!v.isValid() || v.isNull())
        return 0;
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::AutoInc: return v.toInt();
    case FieldType::Boolean: return v.toBool() ? 1 : 0;
    case FieldType::Float:
        // Floats are rounded here, so 2.6 reads as 3, although convertTo refuses to store 2.6 in
        // an integer field.
        if (const auto n = integerOf(v.toDouble()))
            return *n;
        // A float outside qint32 raises an integer conversion error; notConvertible never returns,
        // so control never falls into the default case.
        notConvertible(generalFloat(v.toDouble()), FieldDef{def.name, FieldType::Integer});
    default:
        // Text and Other values go through the strict integer parser, so "42" reads as 42.
        if (const auto n = parseUserInteger(v.toString()))
            return *n;
        notConvertible(v.toString(), FieldDef{def.name, FieldType::Integer});
    }
}

double DataSet::asFloat(const QString& field) const
{
    const QVariant v = value(field);
    const FieldDef& def = d->fields[d->require(field)];
    if (!v.isValid() || v.isNull())
        return 0;
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Float: return v.toDouble();
    case FieldType::Boolean: return v.toBool() ? 1 : 0;
    default:
        // Text is parsed with the user's decimal separator, trimmed first.
        if (const auto n = parseUserFloat(v.toString()))
            return *n;
        notConvertible(v.toString(), FieldDef{def.name, FieldType::Float});
    }
}

bool DataSet::asBoolean(const QString& field) const
{
    const QVariant v = value(field);
    const FieldDef& def = d->fields[d->require(field)];
    if (!v.isValid() || v.isNull())
        return false;
    switch (def.type) {
    case FieldType::Boolean: return v.toBool();
    case FieldType::Integer:
    case FieldType::AutoInc: return v.toInt() != 0;
    case FieldType::Float: return v.toDouble() != 0;
    default:
        // Text must be one of the words the packet parser accepts for booleans.
        if (const auto b = parseUserBoolean(v.toString()))
            return *b;
        notConvertible(v.toString(), FieldDef{def.name, FieldType::Boolean});
    }
}

namespace {

QString displayOf(const FieldDef& field, const QVariant& value, const QString& format)
{
    if (!value.isValid() || value.isNull())
        return {};
    // A format applies only to numeric fields; for others, or when formatNumber rejects the
    // format, textOf's plain text is shown.
    if (!format.isEmpty() && (field.type == FieldType::Float || isIntegerType(field.type))) {
        if (const auto text = formatNumber(value.toDouble(), format))
            return *text;
    }
    return textOf(field, value);
}

}  // namespace

QString DataSet::displayText(const QString& field) const
{
    const QVariant v = value(field);
    const int i = d->require(field);
    // The format is looked up by lower-cased field name, matching setDisplayFormat.
    return displayOf(d->fields[i], v, d->formats.value(d->fields[i].name.toLower()));
}

QVariant DataSet::valueAt(int position, const QString& field) const
{
    d->requireOpen();
    const int i = d->require(field);
    const auto& o = d->order();
    // position counts in the visible order, from 0 to recordCount() - 1.
    if (position < 0 || position >= int(o.size()))
        throw Error(QStringLiteral("The data set %1 has no record at position %2").arg(d->name).arg(position));
    return o[size_t(position)]->values[i];
}

QString DataSet::displayTextAt(int position, const QString& field) const
{
    const QVariant v = valueAt(position, field);
    const int i = d->require(field);
    return displayOf(d->fields[i], v, d->formats.value(d->fields[i].name.toLower()));
}

RecordId DataSet::recordId() const
{
    // Identities start at 1 from ++lastId, so 0 means no record here: closed set, pending insert
    // or empty order.
    if (!d->open || d->state == State::Insert || d->position() < 0)
        return 0;
    return d->current->id;
}

RecordId DataSet::recordIdAt(int position) const
{
    d->requireOpen();
    const auto& o = d->order();
    if (position < 0 || position >= int(o.size()))
        throw Error(QStringLiteral("The data set %1 has no record at position %2").arg(d->name).arg(position));
    return o[size_t(position)]->id;
}

int DataSet::positionOfRecord(RecordId id) const
{
    // Searches the visible order, so a record hidden by the filter gives -1.
    if (!d->open || id == 0)
        return -1;
    const auto& o = d->order();
    const auto it = std::find_if(o.begin(), o.end(), [id](const Row* row) { return row->id == id; });
    return it == o.end() ? -1 : int(it - o.begin());
}

DataSet::State DataSet::state() const { return d->state; }

void DataSet::append()
{
    d->requireOpen();
    // A pending edit is posted before the new buffer replaces it.
    d->browse();
    Record values(d->fields.size());
    for (int i = 0; i < d->fields.size(); ++i) {
        const FieldDef& def = d->fields[i];
        if (def.type == FieldType::AutoInc) {
            // Numbers beyond qint32 are never given out; once a record holding 2147483647 is
            // posted, the next append throws.
            if (d->nextAutoInc > std::numeric_limits<qint32>::max())
                throw Error(QStringLiteral("The data set %1 has no more numbers for the field %2").arg(d->name, def.name));
            // The number is only reserved in the buffer; nextAutoInc grows at post, so a cancelled
            // append reuses it: with nextAutoInc 5 the buffer holds 5 and posting makes it 6.
            values[i] = qint32(d->nextAutoInc);
            continue;
        }
        const auto it = d->defaults.constFind(def.name.toLower());
        // A default that does not convert throws here, before the buffer or state changes.
        if (it != d->defaults.constEnd())
            values[i] = convertTo(def, *it);
    }
    d->buffer = std::move(values);
    d->state = State::Insert;
    d->notifyField(QString());
}

void DataSet::edit()
{
    d->requireOpen();
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    // position() may settle on another row when the current one left the order; it fails only on
    // an empty order.
    if (d->position() < 0)
        throw Error(QStringLiteral("The data set %1 has no record to edit").arg(d->name));
    // The edit works on a copy, so cancel leaves the record untouched.
    d->buffer = d->current->values;
    d->state = State::Edit;
}

void DataSet::setValue(const QString& field, const QVariant& value)
{
    d->requireOpen();
    const int i = d->require(field);
    if (d->state != State::Edit && d->state != State::Insert)
        throw Error(QStringLiteral("The data set %1 is not in edit or insert mode").arg(d->name));
    // A failed conversion throws and leaves the buffer as it was.
    d->buffer[i] = convertTo(d->fields[i], value);
    // Notified with the field's declared name, whatever case the caller used.
    d->notifyField(d->fields[i].name);
}

void DataSet::post()
{
    if (d->state == State::Insert) {
        // Inserted rows are allocated alone, not pooled, so removeRow deletes them outright.
        auto* row = new Row{std::move(d->buffer)};
        // Identities continue from the last one given, across loads.
        row->id = ++d->lastId;
        d->buffer.clear();
        d->rows.push_back(row);
        d->takeAutoInc(row->values);
        d->state = State::Browse;
        d->changeLog = true;
        d->invalidate();
        d->current = row;
        // Unordered, the new row is last in rows, so its index is known; in an ordered view its
        // place is unknown and position() searches for it.
        d->posHint = d->ordered() ? -1 : int(d->rows.size()) - 1;
        d->position();
        d->eofFlag = false;
        for (DataSetCursor::Impl* c : d->cursors) {
            // A cursor that had run past the end, or started on an empty set, now stands on the
            // new record.
            if (c->current == nullptr && c->eof)
                c->current = row;  // a cursor past the end sees the new last record
        }
        d->notifyLayout();
    } else if (d->state == State::Edit) {
        Row* row = d->current;
        d->state = State::Browse;
        Record values = std::move(d->buffer);
        d->buffer.clear();
        // Without a current record the edited values are dropped.
        if (row)
            d->commit(row, std::move(values));
    }
}

void DataSet::cancel()
{
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    d->buffer.clear();
    d->state = State::Browse;
    d->notifyField(QString());
}

void DataSet::deleteRecord()
{
    d->requireOpen();
    // Deleting a pending insert only discards it; no stored record is removed.
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    // A pending edit of the record is discarded before the record goes.
    cancel();
    const int pos = d->position();
    if (pos < 0)
        throw Error(QStringLiteral("The data set %1 has no record to delete").arg(d->name));
    d->removeRow(d->current);
    d->current = nullptr;
    // The old position becomes the hint, so the record that moves into its place becomes current;
    // deleting at position 2 of three leaves a hint of 2, clamped to the new last position 1.
    d->posHint = pos;
    d->position();
    d->eofFlag = d->current == nullptr;
    d->notifyLayout();
}

void DataSet::appendRecord(const Record& values)
{
    // Fewer values than fields are accepted; the remaining fields keep their defaults or the
    // number append reserved.
    if (values.size() > d->fields.size())
        throw Error(QStringLiteral("The data set %1 has %2 fields, not %3").arg(d->name).arg(d->fields.size()).arg(values.size()));
    append();
    try {
        for (int i = 0; i < values.size(); ++i) {
            // A given auto-increment value replaces the reserved one, and post raises nextAutoInc
            // above it.
            if (d->fields[i].type == FieldType::AutoInc && (!values[i].isValid() || values[i].isNull()))
                continue;  // the data set numbers the record
            d->buffer[i] = convertTo(d->fields[i], values[i]);
        }
    } catch (...) {
        // On any failure the insert is cancelled, so no half-filled record stays pending, and the
        // error goes on to the caller.
        cancel();
        throw;
    }
    post();
}

bool DataSet::locate(const QStringList& fields, const QVariantList& values)
{
    d->requireOpen();
    std::vector<int> keys;
    Record wanted;
    // An unmatchable text returns before browse(), so a pending edit stays pending and the
    // position is unchanged.
    if (!d->prepareLocate(fields, values, keys, wanted))
        return false;
    d->browse();
    const auto& o = d->order();
    // The first match in the visible order wins, so the index decides which of several records is
    // found, and records hidden by the filter are never found.
    for (size_t p = 0; p < o.size(); ++p) {
        if (d->matches(o[p], keys, wanted)) {
            d->setPosition(int(p));
            d->eofFlag = false;
            d->notifyField(QString());
            return true;
        }
    }
    return false;
}

std::unique_ptr<DataSetCursor> DataSet::cloneCursor()
{
    d->requireOpen();
    // The cursor registers itself with the Impl in its constructor, so deletes and clears can
    // repair it.
    std::unique_ptr<DataSetCursor> cursor(new DataSetCursor(*this));
    return cursor;
}

void DataSet::addIndex(const QString& indexName, const QString& field)
{
    if (indexName.isEmpty())
        throw Error(QStringLiteral("An index of the data set %1 needs a name").arg(d->name));
    // Index names are unique ignoring case.
    if (d->indexes.contains(indexName.toLower()))
        throw Error(QStringLiteral("The data set %1 already has an index %2").arg(d->name, indexName));
    d->require(field);
    // The field is resolved by name at each sort; loadFromPacket drops indexes whose field has
    // disappeared.
    d->indexes.insert(indexName.toLower(), field);
}

void DataSet::deleteIndex(const QString& indexName)
{
    if (!d->indexes.remove(indexName.toLower()))
        throw Error(QStringLiteral("The data set %1 has no index %2").arg(d->name, indexName));
    // Removing the active index returns the set to natural order with a layout change.
    if (d->activeIndex.compare(indexName, Qt::CaseInsensitive) == 0)
        setIndexName(QString());
}

void DataSet::setIndexName(const QString& indexName)
{
    if (!indexName.isEmpty() && !d->indexes.contains(indexName.toLower()))
        throw Error(QStringLiteral("The data set %1 has no index %2").arg(d->name, indexName));
    d->browse();
    d->position();  // settle the current record before the order changes
    d->activeIndex = indexName;
    d->invalidate();
    // After the reorder the same record is searched for, so the current record stays the same
    // while its position may change.
    d->position();
    d->notifyLayout();
}

QString DataSet::indexName() const { return d->activeIndex; }

QString DataSet::indexFieldName() const
{
    if (d->activeIndex.isEmpty())
        return {};
    // Gives the field's declared name, or empty when the index field no longer exists.
    const int i = d->indexOf(d->indexes.value(d->activeIndex.toLower()));
    return i < 0 ? QString() : d->fields[i].name;
}

void DataSet::setTankFilter(const QString& tank)
{
    // Setting the same text again does nothing.
    if (d->tank == tank)
        return;
    d->browse();
    d->tank = tank;
    // While filtering is off the text is only stored and takes effect at setFiltered(true).
    if (d->filtered) {
        d->invalidate();
        d->setPosition(0);
        d->eofFlag = d->current == nullptr;
        d->notifyLayout();
    }
}

void DataSet::setFiltered(bool on)
{
    if (on == d->filtered)
        return;
    // Turning filtering on without a Tank field throws before any state changes.
    if (on)
        d->require(ReelField::Tank);
    d->browse();
    d->filtered = on;
    d->invalidate();
    // Turning the filter on or off moves to the first visible record.
    d->setPosition(0);
    d->eofFlag = d->current == nullptr;
    d->notifyLayout();
}

bool DataSet::filtered() const { return d->filtered; }

void DataSet::disableControls() { ++d->disabled; }

void DataSet::enableControls()
{
    // Extra enables are ignored, so the counter never goes below zero.
    if (d->disabled == 0)
        return;
    if (--d->disabled == 0) {
        // Every change dropped while disabled is covered by one controlsEnabled and one general
        // dataChange.
        emit controlsEnabled();
        emit dataChange(QString());
    }
}

bool DataSet::controlsDisabled() const { return d->disabled > 0; }

int DataSet::controlsDisabledCount() const { return d->disabled; }

bool DataSet::hasChangeLog() const { return d->changeLog; }

void DataSet::mergeChangeLog()
{
    // A pending edit is posted first so it is part of the merged state.
    d->browse();
    d->changeLog = false;
}

void DataSet::loadFromPacket(const QByteArray& packet)
{
    // The pending buffer is dropped and close clears the rows before the new data is read.
    cancel();
    close();
    // Restores the empty required layout; lastId is left alone, so identities stay unique across
    // loads.
    const auto reset = [this] {
        d->clearRows();
        d->fields = d->required;
        d->nextAutoInc = 1;
        d->changeLog = false;
        d->activeIndex.clear();
    };
    try {
        // Throws for malformed packets and for values that do not convert to their field's type.
        packet::Content content = packet::read(packet);
        // Every field the client relies on must be there, with a type that holds its values.
        for (const FieldDef& need : std::as_const(d->required)) {
            auto it = std::find_if(content.fields.begin(), content.fields.end(), [&](const FieldDef& f) {
                return f.name.compare(need.name, Qt::CaseInsensitive) == 0;
            });
            if (it == content.fields.end())
                throw Error(QStringLiteral("The data packet for %1 lacks the field %2").arg(d->name, need.name));
            // readFieldAs converts the packet's values in place, so a value that does not fit its
            // field throws from here.
            if (!packet::readFieldAs(content, int(it - content.fields.begin()), need.type))
                throw Error(QStringLiteral("The field %1 of the data packet for %2 is of type %3, not %4")
                                .arg(it->name, d->name, packet::typeName(*it), packet::typeName(need)));
            // The client numbers its own records even when a writer dropped the subtype.
            if (need.type == FieldType::AutoInc)
                it->type = FieldType::AutoInc;
        }
        // reset runs only after every required field has passed; the packet's fields are then
        // installed in packet order, extra ones included.
        reset();
        d->fields = content.fields;
        d->rows.reserve(content.records.size());
        const std::vector<int> autoInc = d->autoIncFields();
        if (!content.records.empty()) {
            // One array holds every loaded record; its rows are released together when the block
            // is dropped.
            auto block = std::make_unique<Row[]>(content.records.size());
            for (size_t k = 0; k < content.records.size(); ++k) {
                Row* row = &block[k];
                row->values = std::move(content.records[k]);
                row->pooled = true;
                row->id = ++d->lastId;
                d->takeAutoInc(row->values, autoInc);
                d->rows.push_back(row);
            }
            d->blocks.push_back(std::move(block));
        }
        // Records whose highest auto-increment value is 41 give 42; an AUTOINCVALUE of 50 raises
        // it to 50, while 30 leaves 42.
        if (content.autoIncValue && *content.autoIncValue > d->nextAutoInc)
            d->nextAutoInc = *content.autoIncValue;
        // An index on a field the new packet does not define is dropped.
        for (auto it = d->indexes.begin(); it != d->indexes.end();) {
            if (d->indexOf(it.value()) < 0)
                it = d->indexes.erase(it);
            else
                ++it;
        }
    } catch (...) {
        // Whatever went wrong (out of memory included), the pages need the data set open.
        reset();
        open();
        throw;
    }
    // open positions on the first record and emits a layout change.
    open();
}

QByteArray DataSet::toPacket() const
{
    // Only stored rows in natural order are written; the filter, the index and an unposted edit
    // are left out, and a closed set writes its fields with no records.
    std::vector<const Record*> records;
    records.reserve(d->rows.size());
    if (d->open) {
        for (const Row* row : d->rows)
            records.push_back(&row->values);
    }
    // nextAutoInc is written as AUTOINCVALUE, so numbering continues after a reload.
    return packet::write(d->fields, records, d->nextAutoInc);
}

void DataSet::loadFromFile(const QString& path)
{
    QByteArray bytes;
    try {
        // A file that cannot be read leaves the set open and empty with the required fields, and
        // its Error passes through unchanged.
        bytes = readDataSetFile(path);
    } catch (const Error&) {
        cancel();
        close();
        d->fields = d->required;
        open();
        throw;
    }
    try {
        loadFromPacket(bytes);
    } catch (const Error& e) {
        // Packet errors are prefixed with the path in native separators; loadFromPacket has
        // already reset and reopened the set.
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.text()));
    }
}

void DataSet::saveToFile(const QString& path) const
{
    // The whole packet is built in memory before writeFileAtomically is called, so a failure while
    // building writes nothing.
    writeFileAtomically(path, toPacket());
}

// ---------------------------------------------------------------------------------------

DataSetCursor::DataSetCursor(DataSet& set) : d(std::make_unique<Impl>())
{
    d->set = set.d.get();
    d->set->cursors.push_back(d.get());
    // A new cursor starts on the first record in natural order, ignoring the set's filter and
    // index.
    d->current = d->set->rows.empty() ? nullptr : d->set->rows.front();
    d->eof = d->current == nullptr;
}

DataSetCursor::~DataSetCursor()
{
    // Unregisters only while the set exists; a destroyed set has already detached it.
    if (d->set) {
        auto& list = d->set->cursors;
        list.erase(std::remove(list.begin(), list.end(), d.get()), list.end());
    }
}

DataSet::Impl& DataSetCursor::liveSet(DataSet::Impl* set)
{
    // Each cursor operation goes through this, so a cursor used after its set is destroyed raises
    // an Error.
    if (!set)
        throw Error(QStringLiteral("The data set of this cursor no longer exists"));
    return *set;
}

bool DataSetCursor::locate(const QStringList& fields, const QVariantList& values)
{
    DataSet::Impl& set = liveSet(d->set);
    set.requireOpen();
    std::vector<int> keys;
    Record wanted;
    // The wanted values are converted before the pending cursor edit is posted, so a conversion
    // error leaves that edit pending.
    const bool holdable = set.prepareLocate(fields, values, keys, wanted);
    post();
    if (!holdable)
        return false;
    // Searches natural order, ignoring filter and index, and keeps the position when nothing
    // matches.
    for (Row* row : set.rows) {
        if (set.matches(row, keys, wanted)) {
            d->current = row;
            d->eof = false;
            return true;
        }
    }
    return false;
}

bool DataSetCursor::locateRecord(RecordId id)
{
    DataSet::Impl& set = liveSet(d->set);
    set.requireOpen();
    post();
    const auto it = std::find_if(set.rows.begin(), set.rows.end(), [id](const Row* row) { return row->id == id; });
    // 0 never matches, since identities start at 1.
    if (id == 0 || it == set.rows.end())
        return false;
    d->current = *it;
    d->eof = false;
    return true;
}

bool DataSetCursor::eof() const
{
    // True after next ran past the end, when the set is gone or empty, or when the cursor has no
    // row.
    return d->eof || !d->set || d->set->rows.empty() || !d->current;
}

void DataSetCursor::first()
{
    DataSet::Impl& set = liveSet(d->set);
    post();
    d->current = set.rows.empty() ? nullptr : set.rows.front();
    d->eof = d->current == nullptr;
}

void DataSetCursor::next()
{
    DataSet::Impl& set = liveSet(d->set);
    post();
    const auto it = std::find(set.rows.begin(), set.rows.end(), d->current);
    // A cursor whose row is not found, such as one with no current row, is set to eof instead of
    // moving.
    if (it == set.rows.end() || it + 1 == set.rows.end()) {
        d->eof = true;
        return;
    }
    d->current = *(it + 1);
    d->eof = false;
}

QVariant DataSetCursor::value(const QString& field) const
{
    DataSet::Impl& set = liveSet(d->set);
    set.requireOpen();
    const int i = set.require(field);
    // While editing, reads show the cursor's own unposted buffer.
    if (d->editing)
        return d->buffer[i];
    return d->current ? d->current->values[i] : QVariant();
}

void DataSetCursor::edit()
{
    DataSet::Impl& set = liveSet(d->set);
    set.requireOpen();
    if (d->editing)
        return;
    if (!d->current)
        throw Error(QStringLiteral("The data set %1 has no record to edit").arg(set.name));
    // The edit works on a copy, so the stored record changes only at post.
    d->buffer = d->current->values;
    d->editing = true;
}

void DataSetCursor::setValue(const QString& field, const QVariant& value)
{
    DataSet::Impl& set = liveSet(d->set);
    const int i = set.require(field);
    if (!d->editing)
        throw Error(QStringLiteral("The data set %1 is not in edit mode").arg(set.name));
    // A failed conversion throws and leaves the cursor's buffer unchanged.
    d->buffer[i] = convertTo(set.fields[i], value);
}

void DataSetCursor::post()
{
    if (!d->editing)
        return;
    DataSet::Impl& set = liveSet(d->set);
    // The values go through the set's commit, so the change log, auto numbering and notifications
    // work as for a data set edit.
    d->editing = false;
    Record values = std::move(d->buffer);
    d->buffer.clear();
    if (d->current)
        set.commit(d->current, std::move(values));
}

}  // namespace lb
