#pragma once

// The in-memory client data set: typed fields, records, a current-record cursor, a
// second cursor, the "ndx" sort index, the Tank filter, counted suspension of display
// updates and the change log. It travels as an XML data packet (datapacket.h).

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace lb {

enum class FieldType {
    Integer,   // 32-bit signed ("i4")
    AutoInc,   // 32-bit signed, assigned by the data set on append ("i4" readonly Autoinc)
    Text,      // at most `width` 8-bit characters ("string" WIDTH=N)
    Float,     // 64-bit IEEE ("r8")
    Boolean,   // ("boolean")
    Other,     // a type the client does not use; its values are kept as text
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int width = 20;          // Text only
    QString packetType = {};  // Other only: the declared fieldtype, written back as read
};

// A record's values in field order; a null value is an invalid QVariant.
// Integer/AutoInc hold qint32, Float double, Boolean bool, Text and Other QString.
using Record = QList<QVariant>;

// The identity of a record within its data set: given when the record is appended or
// loaded, kept through edits, moves and sorting, never given again (a record loaded anew
// is a new record). It lives only in memory: no packet or file carries it. 0 is none.
using RecordId = quint64;

class DataSetCursor;

class DataSet : public QObject {
    Q_OBJECT
public:
    // `required` is the field list this data set is created with, and what every packet
    // loaded into it must define (matched by name, with the same type; extras are kept).
    DataSet(const QString& name, const QList<FieldDef>& required, QObject* parent = nullptr);
    ~DataSet() override;

    QString name() const;
    const QList<FieldDef>& fields() const;
    int fieldIndex(const QString& field) const;  // -1 when missing; names match without regard to case

    // Field settings owned by the client; they survive every replacement of the records.
    void setDisplayFormat(const QString& field, const QString& format);  // e.g. "0.00"
    void setDefaultValue(const QString& field, const QVariant& value);     // applied by append()

    // Open state. A closed data set has no records visible and no cursor.
    bool isOpen() const;
    void open();
    void close();

    // Records seen through the primary cursor: active index and filter applied.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void next();
    void prior();
    void last();
    bool eof() const;             // past the last record, or no records
    int recNo() const;            // 0-based position in the current order, -1 without records
    void moveTo(int position);    // 0-based position in the current order
    void emptyDataSet();          // removes every record

    // Reading the current record (the edit buffer while editing). Reading a field that
    // does not exist raises an Error naming it.
    QVariant value(const QString& field) const;
    bool isNull(const QString& field) const;
    QString asText(const QString& field) const;     // null: empty; Float in general format, locale separator
    qint32 asInteger(const QString& field) const;   // null: 0; text converted, Error when it does not convert
    double asFloat(const QString& field) const;     // null: 0
    bool asBoolean(const QString& field) const;     // null: false
    QString displayText(const QString& field) const;  // with the field's display format, locale separator
    QVariant valueAt(int position, const QString& field) const;  // by position in the current order
    QString displayTextAt(int position, const QString& field) const;

    // Identities: of the current record (0 without one, and for a record still being
    // appended), of the record at a position in the current order, and the position of
    // the record with an identity (-1 when it is gone or filtered out).
    RecordId recordId() const;
    RecordId recordIdAt(int position) const;
    int positionOfRecord(RecordId id) const;

    // Editing through the primary cursor.
    enum class State { Inactive, Browse, Edit, Insert };
    State state() const;
    void append();   // new record at the end: defaults, next auto-increment value; state Insert
    void edit();     // state Edit on the current record; Error when there is none
    // Converts the value to the field's type: text "0042" into Integer is 42, integer 0 into
    // Text is "0", an empty text leaves the field null, a Text longer than its width is cut.
    // A value that does not convert raises an Error naming the value and the field.
    void setValue(const QString& field, const QVariant& value);
    void post();     // commits the edit buffer; no-op in Browse
    void cancel();   // drops the edit buffer
    void deleteRecord();                     // deletes the current record; Error when there is none
    void appendRecord(const Record& values);  // append, values in field order, post

    // Makes current the first record (in the current order) whose named fields equal the
    // values exactly: no partial key, no case folding. Values are converted to the fields'
    // types first (a text "0042" for an integer field looks for 42); a value that does not
    // convert raises an Error. Returns whether one was found; not found leaves the cursor.
    bool locate(const QStringList& fields, const QVariantList& values);

    // A second cursor over the same records: its own current record, natural order,
    // no filter. Changes made through it are changes of this data set.
    std::unique_ptr<DataSetCursor> cloneCursor();

    // The named index: one field, ascending, case-sensitive, stable, not unique.
    void addIndex(const QString& indexName, const QString& field);
    void deleteIndex(const QString& indexName);  // Error when there is no such index
    void setIndexName(const QString& indexName);  // empty: natural order
    QString indexName() const;
    QString indexFieldName() const;  // field of the active index, empty in natural order

    // The filter "Tank='<grade>'": an exact, case-sensitive comparison, so any grade text works.
    void setTankFilter(const QString& tank);
    void setFiltered(bool on);
    bool filtered() const;

    // Counted suspension of display updates: while the count is above zero no
    // notification is sent; when it returns to zero, controlsEnabled() and a
    // whole-record dataChange() are sent. enableControls() at zero does nothing.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;
    int controlsDisabledCount() const;

    // The log of changes not merged since the last load or merge.
    bool hasChangeLog() const;
    void mergeChangeLog();

    // Replaces fields and records from an XML data packet: closes, loads, opens on the
    // first record. On any failure (not well-formed, another root, a required field
    // missing or of the wrong type, a value that does not convert) raises an Error with
    // a clear text and leaves the data set open and empty with its required fields.
    void loadFromPacket(const QByteArray& packet);
    QByteArray toPacket() const;  // one line of ASCII, no change log
    // As loadFromPacket from the file, read by readDataSetFile (a plain file within its
    // limit); Error names the file when it cannot be read.
    void loadFromFile(const QString& path);
    void saveToFile(const QString& path) const;  // atomic: a failed write leaves the old file whole

signals:
    // field empty: the whole record (move, post, open, delete, reload); otherwise one field.
    void dataChange(const QString& field);
    // Records were added, removed, reordered or replaced: views must re-read everything.
    void layoutChanged();
    void controlsEnabled();

private:
    friend class DataSetCursor;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The second cursor of a data set (see DataSet::cloneCursor).
class DataSetCursor {
public:
    ~DataSetCursor();
    bool locate(const QStringList& fields, const QVariantList& values);
    bool locateRecord(RecordId id);  // the record with that identity; false when it is gone
    bool eof() const;
    void first();
    void next();
    QVariant value(const QString& field) const;
    void edit();
    void setValue(const QString& field, const QVariant& value);
    void post();

private:
    friend class DataSet;
    explicit DataSetCursor(DataSet& set);
    static DataSet::Impl& liveSet(DataSet::Impl* set);  // Error once the data set is gone
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace lb
