/*
 * Computes and checks the SHA-256 chain through journal lines. The writer uses next() for each
 * line, and lastChain() and isChained() to continue the chain of an existing file. check() scans a
 * whole file with the CSV scanner and collects each record's written bytes and Chain up to the
 * first structurally bad line. It then tests the first record against candidate starts and every
 * later one against its predecessor, spread over threads. Each Hasher owns its own OpenSSL
 * contexts, so every thread makes its own.
 */
#include "client/core/journal/journalchain.h"

#include "client/core/journal/csvscan.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace lb::chain {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// One digest context, reused line after line. Each line's hash starts from a copy of a
// context set up once: setting one up anew (fetching the algorithm) costs more than
// hashing a journal line.
class Hasher {
public:
    Hasher() : start_(EVP_MD_CTX_new(), &EVP_MD_CTX_free), context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(start_.get(), EVP_sha256(), nullptr);
    }

    // Writes the 64 hex digits of SHA-256(previous + written) to `out`.
    void hash(std::string_view previous, std::string_view written, char* out)
    {
        // SHA-256 gives 32 bytes, so the loop below writes 64 hex digits; `out` must hold hexSize
        // characters.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_MD_CTX_copy_ex(context_.get(), start_.get());
        EVP_DigestUpdate(context_.get(), previous.data(), previous.size());
        EVP_DigestUpdate(context_.get(), written.data(), written.size());
        EVP_DigestFinal_ex(context_.get(), digest, &size);
        static const char digits[] = "0123456789abcdef";
        for (unsigned i = 0; i < size; ++i) {
            out[2 * i] = digits[digest[i] >> 4];
            out[2 * i + 1] = digits[digest[i] & 15];
        }
    }

    bool follows(std::string_view previous, std::string_view written, std::string_view chain)
    {
        char text[hexSize];
        hash(previous, written, text);
        return chain == std::string_view(text, hexSize);
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> start_;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

// Strips one LF, then one CR, so both CR LF and bare LF endings go; a line without an end comes
// back unchanged.
std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view withoutMark(std::string_view bytes)
{
    return bytes.substr(0, byteOrderMark.size()) == byteOrderMark ? bytes.substr(byteOrderMark.size()) : bytes;
}

struct Line {
    std::string_view written;
    std::string_view chain;
    long long number;
};

}  // namespace

std::string next(std::string_view previous, std::string_view written)
{
    std::string out(hexSize, '0');
    Hasher().hash(previous, written, out.data());
    return out;
}

bool isChain(std::string_view text)
{
    if (text.size() != hexSize)
        return false;
    // No early exit: the loop then runs as vector code, and --verify checks every line.
    bool digits = true;
    for (const char c : text)
        digits &= (static_cast<unsigned char>(c - '0') < 10) | (static_cast<unsigned char>(c - 'a') < 6);
    return digits;
}

bool split(std::string_view line, std::string_view& written, std::string_view& chain)
{
    line = withoutLineEnd(line);
    // The Chain is the last field and unquoted, so rfind leaves any comma inside an earlier quoted
    // field in `written`.
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos)
        return false;
    written = line.substr(0, comma + 1);
    chain = line.substr(comma + 1);
    return true;
}

bool isChained(std::string_view bytes)
{
    bytes = withoutMark(bytes);
    csv::Record record;
    const char* next = nullptr;
    return csv::scanRecord(bytes.data(), bytes.data() + bytes.size(), record, next) == csv::Scan::Record
           && !record.fields.empty() && record.fields.back() == column;
}

std::string lastChain(std::string_view bytes)
{
    if (!isChained(bytes))
        return {};
    // A cut tail is dropped here, so the Chain returned is that of the last whole line.
    bytes = bytes.substr(0, csv::completeRecordsEnd(bytes.data(), bytes.data() + bytes.size()));
    // The last line's Chain is the unquoted field before its line end.
    const std::string_view last = withoutLineEnd(bytes);
    const std::size_t comma = last.rfind(',');
    const std::size_t lineStart = last.find_last_of('\n');
    // The comma must lie on the last line; a comma only on an earlier line means the last line
    // holds no Chain.
    if (comma == std::string_view::npos || (lineStart != std::string_view::npos && comma < lineStart))
        return {};
    const std::string_view chain = last.substr(comma + 1);
    // A file holding only its header ends in "Chain", five letters, so isChain fails and the
    // result is empty.
    return isChain(chain) ? std::string(chain) : std::string();
}

FileCheck check(std::string_view bytes, const std::vector<std::string>& candidates, unsigned threads)
{
    FileCheck result;
    bytes = withoutMark(bytes);
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    const char* next = at;
    csv::Record record;
    if (csv::scanRecord(at, end, record, next) != csv::Scan::Record
        || std::find(record.fields.begin(), record.fields.end(), "Date") == record.fields.end()) {
        result.readable = false;
        return result;
    }
    result.chained = record.fields.back() == column;
    const std::size_t fieldCount = record.fields.size();
    // A record may span several physical lines through quoted line ends, so line numbers count
    // lineEnds, not records.
    long long line = 1 + record.lineEnds;
    at = next;

    std::vector<Line> lines;
    if (result.chained)
        lines.reserve(bytes.size() / 128);  // journal lines are longer: one allocation, mostly
    long long structuralBreak = 0;  // a line that cannot be part of the chain at all
    while (at < end) {
        const long long startLine = line;
        const csv::Scan scan = csv::scanRecord(at, end, record, next);
        line += record.lineEnds;
        if (scan == csv::Scan::Cut) {
            // Cut by a crash (the client sets it aside when it next opens the file), or
            // an edit that left a quote open: either way no whole line, so a break here.
            result.cutEnd = true;
            if (result.chained && !structuralBreak)
                structuralBreak = startLine;
            break;
        }
        ++result.lines;
        const std::string_view raw(at, static_cast<std::size_t>(next - at));
        at = next;
        // Lines are collected only while no structural break was seen, so every hashed line lies
        // before it; later records are just counted.
        if (!result.chained || structuralBreak)
            continue;
        Line l{{}, {}, startLine};
        // A structural break is a scan that is not a whole record, a field count other than the
        // header's, or a last field that is not 64 lower-case hex digits.
        if (scan != csv::Scan::Record || record.fields.size() != fieldCount || !split(raw, l.written, l.chain)
            || !isChain(l.chain)) {
            structuralBreak = startLine;
            continue;
        }
        lines.push_back(l);
    }
    if (!result.chained)
        return result;

    // The first line against the candidates, the others against the line before them.
    if (!lines.empty()) {
        Hasher hasher;
        for (std::size_t c = 0; c < candidates.size() && !result.follows; ++c)
            if (hasher.follows(candidates[c], lines.front().written, lines.front().chain))
                result.follows = c;
    }
    // When no candidate matches, firstBad is 0 and the pairwise pass is skipped: the first record
    // is the break.
    std::size_t firstBad = result.follows || lines.empty() ? lines.size() : 0;
    const std::size_t count = lines.size();
    threads = std::max(1u, std::min(threads, 64u));
    if (firstBad == count && count > 1) {
        std::vector<std::size_t> bad(threads, count);
        const auto checkRange = [&](unsigned part) {
            Hasher hasher;
            // Indices 1..count-1 split into ordered ranges: count 9 on 4 threads gives [1,3),
            // [3,5), [5,7), [7,9). Each line is checked against the Chain stored before it, so
            // ranges need nothing from one another.
            const std::size_t from = 1 + (count - 1) * part / threads;
            const std::size_t to = 1 + (count - 1) * (part + 1) / threads;
            for (std::size_t i = from; i < to; ++i)
                if (!hasher.follows(lines[i - 1].chain, lines[i].written, lines[i].chain)) {
                    bad[part] = i;
                    return;
                }
        };
        std::vector<std::thread> workers;
        for (unsigned part = 1; part < threads; ++part)
            workers.emplace_back(checkRange, part);
        checkRange(0);
        for (std::thread& worker : workers)
            worker.join();
        // The ranges run in line order and an unbroken range keeps count, so the smallest entry is
        // the first failing line.
        firstBad = *std::min_element(bad.begin(), bad.end());
    }
    // A hash failure wins over a structural break because every collected line precedes that
    // break.
    if (firstBad < count)
        result.breakLine = lines[firstBad].number;
    else if (structuralBreak)
        result.breakLine = structuralBreak;
    if (!lines.empty())
        result.lastChain = std::string(lines.back().chain);
    return result;
}

}  // namespace lb::chain
