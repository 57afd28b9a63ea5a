#pragma once

// The chain through the dispense journal, so that an edit of a line shows.
//
// Rule: every line of a chained journal ends with a field Chain, 64 lower-case hex
// digits: the SHA-256 of the previous line's Chain followed by this line's bytes as
// written, from its first byte up to and including the comma before its Chain. The
// header line names the column and carries no Chain. A month's first line follows the
// last Chain of the newest earlier month's file of the same workstation beside it, or
// the fixed start value (64 zeros) when there is none.
//
// Invariant: a file is intact exactly when every line's Chain is the hash of its
// predecessor's Chain and its own bytes; so a line changed, deleted, inserted or moved
// makes the first line whose stored Chain no longer follows fail, and that is the line
// of the change (or the line after a deletion). Lines cut off by a crash and set aside
// are no part of the chain: the next line follows the last whole one. A file that still
// ends inside a line (not yet set aside, or a quote opened by an edit) breaks there.
//
// Plain C++ over bytes (OpenSSL's SHA-256, which uses the processor's SHA instructions),
// shared by the client's writer and the report tool.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lb::chain {

inline constexpr std::string_view column = "Chain";
inline constexpr std::size_t hexSize = 64;
// What a month's first line follows when no earlier file of its workstation is there.
inline constexpr std::string_view start = "0000000000000000000000000000000000000000000000000000000000000000";

// The Chain of a line whose bytes before its Chain are `written` (ending with the comma),
// after a line whose Chain is `previous`.
std::string next(std::string_view previous, std::string_view written);

// True when `text` has the form of a Chain: 64 lower-case hex digits.
bool isChain(std::string_view text);

// A journal line split for the chain: its bytes up to and including the comma before the
// last field, and that last field (without the line end). False when the line has no comma.
bool split(std::string_view line, std::string_view& written, std::string_view& chain);

// The Chain of the last whole line of a journal's bytes; empty when the file is not
// chained (its header has no Chain column) or has no line after the header.
std::string lastChain(std::string_view bytes);

// True when the header line of the journal's bytes (after a byte-order mark) ends with
// the Chain column.
bool isChained(std::string_view bytes);

// The check of one journal file.
struct FileCheck {
    bool readable = true;    // false: no journal header
    bool chained = false;    // false: written before the chain (no Chain column)
    long long lines = 0;     // lines after the header (records)
    std::string lastChain;   // of the last record; empty when none
    // Which of the candidate Chains the first record follows; none when it follows none.
    std::optional<std::size_t> follows;
    long long breakLine = 0;  // 1-based line of the file where the chain first fails; 0: none
    bool cutEnd = false;      // the bytes end inside a line: a break until it is set aside
};

// Checks the chain of one journal's bytes. `candidates`: the Chains its first record may
// follow (the start value, the last Chains of earlier files). A first record that follows
// none of them is a break at its line. The lines after the first are hashed on `threads`
// threads (each against the Chain stored in the line before it).
FileCheck check(std::string_view bytes, const std::vector<std::string>& candidates, unsigned threads = 1);

}  // namespace lb::chain
