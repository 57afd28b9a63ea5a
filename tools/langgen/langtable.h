#pragma once

// A language library's table: one text a line, "<id><TAB><text>", in UTF-8. Lines that
// are empty or start with "#" are notes. Blanks at either end of a text are part of it,
// as in the client's own table. Every id from 0 to the last one has exactly one text,
// and every character has a byte in Windows-1252, the code page the libraries hand their
// texts over in.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lb::langtable {

struct Table {
    QStringList texts;   // by id, when the table is sound
    QStringList errors;  // "line N: ..." or "id N: ...", in the order found; empty when sound
};

Table parse(const QByteArray& utf8, int lastId);

// The text in Windows-1252; the error names the first character that has no byte there.
QByteArray toCp1252(const QString& text, QString* error);

// The C++ source of the language library: GetString gives the text of an id in
// Windows-1252, and nothing for an id outside the table. `texts` must be encodable.
QByteArray librarySource(const QStringList& texts, const QString& tableName);

}  // namespace lb::langtable
