#pragma once

// The XML data packet in which every client data set travels: field definitions
// followed by the records. The reader accepts what the peers write (line breaks,
// encoding declarations, upper-case type names, unknown field types, change logs,
// raw 8-bit text); the writer produces the common one-line ASCII form.

#include "client/core/datasets/dataset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <span>
#include <vector>

namespace lb::packet {

// The current content of a packet: field definitions in packet order and the records
// in packet order, each value already converted to its field's type.
struct Content {
    QList<FieldDef> fields;
    std::vector<Record> records;
    std::optional<qint64> autoIncValue;  // PARAMS AUTOINCVALUE, when given and numeric
    qsizetype rootEnd = 0;  // the offset just after the root element's end
};

// Reads a packet. Raises an Error with a clear text when the bytes are not a
// well-formed data packet or a value does not convert to its field's type.
Content read(QByteArrayView bytes);

// Writes the packet of the given fields and records as one line of ASCII.
// `autoIncValue` is written as AUTOINCVALUE when the fields hold an auto-increment field.
QByteArray write(const QList<FieldDef>& fields, std::span<const Record* const> records, qint64 autoIncValue);

// Strict conversions of a value text as packets carry it ("." decimal point, TRUE/FALSE).
std::optional<qint32> parseInteger(QByteArrayView text);
std::optional<double> parseFloat(QByteArrayView text);
std::optional<bool> parseBoolean(QByteArrayView text);

// Makes field `index` of the content a field of type `wanted` when its declared type can
// hold such values: the same type, an "i4" for an auto-increment field and back, or a
// compatible type that newer writers declare ("i1", "i2", "i8", "ui1", "ui2", "ui4" for an
// integer, "r4", "fixed", "fixedFMT" for floating point, "string.uni" for text, whose
// WIDTH counts two bytes a character). Its values are converted; a value that does not
// fit raises the value's Error. False, with nothing changed, for a type that cannot hold
// them. The field is then written back with the client's own type.
bool readFieldAs(Content& content, int index, FieldType wanted);

// The fieldtype text a packet declares for a field ("i4", "string", ...).
QString typeName(const FieldDef& field);

// A text cut to at most `width` characters, never splitting a surrogate pair.
QString cutToWidth(const QString& text, int width);

}  // namespace lb::packet
