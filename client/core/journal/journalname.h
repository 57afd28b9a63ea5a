#pragma once

// The names of the journal files: Journal-YYYY-MM-<workstation>.csv, one file a month and
// workstation, so that workstations sharing one folder never write into the same file.
// Journals written before the workstation was part of the name are Journal-YYYY-MM.csv.
// Plain C++, shared by the client's writer and the report tool.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lb::journalname {

struct Parts {
    int year = 0;
    int month = 0;
    std::string workstation;  // empty: a journal named before workstations were
};

// The computer name made safe for a file name on any system: letters, digits, '-', '_'
// and '.' stay, anything else (blanks, slashes, colons, non-ASCII bytes) becomes '_'; a
// leading dot becomes '_' too; at most 64 characters; "_" when nothing is left.
inline std::string safeWorkstation(std::string_view computer)
{
    std::string safe;
    for (const char c : computer.substr(0, 64)) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                          || (c == '.' && !safe.empty());
        safe += kept ? c : '_';
    }
    return safe.empty() ? std::string("_") : safe;
}

inline std::string make(int year, int month, std::string_view computer)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Journal-%04d-%02d-", year, month);
    return prefix + safeWorkstation(computer) + ".csv";
}

// The parts of a journal's file name (without its folder); none for another name.
inline std::optional<Parts> parse(std::string_view name)
{
    constexpr std::string_view head = "Journal-", tail = ".csv";
    if (name.size() < head.size() + 7 + tail.size() || name.substr(0, head.size()) != head
        || name.substr(name.size() - tail.size()) != tail)
        return std::nullopt;
    const std::string_view rest = name.substr(head.size(), name.size() - head.size() - tail.size());
    const auto digits = [&](std::size_t from, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (rest[i] < '0' || rest[i] > '9')
                return false;
            value = value * 10 + (rest[i] - '0');
        }
        return true;
    };
    Parts parts;
    if (!digits(0, 4, parts.year) || rest[4] != '-' || !digits(5, 2, parts.month) || parts.month < 1 || parts.month > 12)
        return std::nullopt;
    if (rest.size() == 7)
        return parts;
    if (rest[7] != '-' || rest.size() == 8)
        return std::nullopt;
    parts.workstation = std::string(rest.substr(8));
    return parts;
}

}  // namespace lb::journalname
