#pragma once

// A small CSV record scanner over bytes in memory (RFC 4180: quoted fields may hold
// commas, doubled quotes and line ends; a record ends at LF or CR LF). Plain C++ so that
// both the client's journal and the report tool read records the same way, and the tool
// can sum a large journal without building a string per field.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lb::csv {

enum class Scan {
    Record,     // a whole record, its line end included
    Cut,        // the bytes end inside the record: no line end after it
    Malformed,  // a stray quote; the record is skipped up to the end of its first line
};

struct Record {
    std::vector<std::string_view> fields;  // views into the bytes or into `unquoted`
    std::string unquoted;                  // quoted fields with doubled quotes, undoubled
    int lineEnds = 0;                      // line ends consumed, embedded ones included

    // Fields that point into `unquoted`: their views are made once the record is whole,
    // as the text may still move while it grows.
    struct Pending {
        std::size_t field, from, size;
    };
    std::vector<Pending> pending;
};

// Scans the record that starts at `at`; `next` is where the following one starts (for
// Cut: `end`). The record's fields stay valid until the next scan into the same Record.
inline Scan scanRecord(const char* at, const char* end, Record& record, const char*& next)
{
    record.fields.clear();
    record.unquoted.clear();
    record.pending.clear();
    record.lineEnds = 0;
    const char* p = at;
    const auto skipLine = [&] {
        while (p < end && *p != '\n')
            ++p;
        if (p == end) {
            next = end;
            return Scan::Cut;
        }
        record.lineEnds = 1;
        next = p + 1;
        return Scan::Malformed;
    };
    for (;;) {
        if (p < end && *p == '"') {
            // Quoted: runs to the quote not followed by another one.
            ++p;
            const char* start = p;
            bool doubled = false;
            int embedded = 0;
            for (;;) {
                if (p == end) {
                    next = end;
                    return Scan::Cut;
                }
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        doubled = true;
                        p += 2;
                        continue;
                    }
                    if (p + 1 == end) {
                        next = end;
                        return Scan::Cut;
                    }
                    break;
                }
                if (*p == '\n')
                    ++embedded;
                ++p;
            }
            if (doubled) {
                const std::size_t from = record.unquoted.size();
                for (const char* q = start; q < p; ++q) {
                    record.unquoted.push_back(*q);
                    if (*q == '"')
                        ++q;
                }
                record.pending.push_back({record.fields.size(), from, record.unquoted.size() - from});
                record.fields.emplace_back();
            } else {
                record.fields.emplace_back(start, static_cast<std::size_t>(p - start));
            }
            ++p;  // the closing quote
            if (p < end && *p != ',' && *p != '\r' && *p != '\n') {
                p = at;
                return skipLine();
            }
            record.lineEnds += embedded;
        } else {
            const char* start = p;
            while (p < end && *p != ',' && *p != '\n' && *p != '"')
                ++p;
            if (p < end && *p == '"') {
                p = at;
                return skipLine();
            }
            const char* stop = p;
            if (p < end && *p == '\n' && stop > start && stop[-1] == '\r')
                --stop;
            record.fields.emplace_back(start, static_cast<std::size_t>(stop - start));
        }
        if (p == end) {
            next = end;
            return Scan::Cut;
        }
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == '\r') {
            if (p + 1 == end) {
                next = end;
                return Scan::Cut;
            }
            if (p[1] != '\n') {
                p = at;
                return skipLine();
            }
            ++p;
        }
        // *p is the line end
        ++record.lineEnds;
        next = p + 1;
        for (const Record::Pending& field : record.pending)
            record.fields[field.field] = std::string_view(record.unquoted.data() + field.from, field.size);
        return Scan::Record;
    }
}

// Where the complete records end: the offset just after the last record's line end, so
// that anything after it is a record cut off while it was written.
inline std::size_t completeRecordsEnd(const char* begin, const char* end)
{
    Record record;
    const char* at = begin;
    const char* next = begin;
    while (at < end) {
        if (scanRecord(at, end, record, next) == Scan::Cut)
            break;
        at = next;
    }
    return static_cast<std::size_t>(at - begin);
}

}  // namespace lb::csv
