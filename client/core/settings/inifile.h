#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace lb {

// LbRemote.ini with the Windows profile-file rules: section and key names without regard
// to case, values raw (no escapes, surrounding blanks trimmed), everything else in the
// file (other sections, keys, comments, order) kept when a key is written.
// Booleans are "1"/"0"; integers decimal. A missing file reads as empty.
class IniFile {
public:
    explicit IniFile(const QString& path);
    ~IniFile();

    QString path() const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;   // text that is not a number: def
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool hasKey(const QString& section, const QString& key) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void eraseSection(const QString& section);

    // A file with a UTF-8 byte-order mark whose bytes after it are no UTF-8 is read as
    // Windows-1252, the mark kept; this gives the text for the operator saying so, else
    // nothing.
    std::optional<QString> encodingNote() const;

    // The file keeps the encoding it had (UTF-8, else Windows-1252) and its byte-order
    // mark or none; each line keeps its own line end (CR LF, LF or a CR alone), and a
    // written line gets the file's first one. A written value that holds characters a
    // Windows-1252 file lacks is written with "?" in their place; this gives the text for the operator naming the
    // settings concerned, or nothing when no character was lost since the file was read.
    std::optional<QString> lostCharacters() const;

    // Writes the file atomically (a new file, then a rename) when anything was written.
    // Raises lb::Error when it cannot.
    void save();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace lb
