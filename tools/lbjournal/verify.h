#pragma once

// lbjournal --verify: the chain of each journal checked, what each file's chain starts
// from, and the first line where it breaks.

#include "client/core/journal/journalchain.h"

#include <functional>
#include <string>
#include <vector>

namespace lbjournal {

struct FileVerdict {
    std::string file;
    std::string readError;        // the file could not be read
    lb::chain::FileCheck check;
    std::string startsFrom;       // "the start value", or the file whose last Chain it follows; empty: none known
    bool cutAside = false;        // a FILE.cut beside it holds lines set aside after a crash
    bool broken() const;          // unreadable, no header, or the chain fails somewhere
};

struct Verification {
    std::vector<FileVerdict> files;  // in the order checked: by workstation, then month
    bool broken() const;
    // The newest chained file (its line count and last Chain are the ones to write down);
    // -1 when no file is chained.
    int newest = -1;
};

// Reads a file's bytes: false with the reason in `error` when it cannot be read.
using ReadFile = std::function<bool(const std::string& path, const std::function<void(std::string_view)>& use, std::string& error)>;

// Checks the files. A file's first line may follow the start value or the last Chain of
// an earlier file of its workstation, given or beside it in its folder.
Verification verify(std::vector<std::string> files, const ReadFile& read, unsigned threads);

// The report as lines of text.
std::string formatVerification(const Verification& verification);

// Reads with FileBytes (memory-mapped).
bool readMapped(const std::string& path, const std::function<void(std::string_view)>& use, std::string& error);

}  // namespace lbjournal
