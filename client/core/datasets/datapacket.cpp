#include "client/core/datasets/datapacket.h"

#include "client/core/datasets/packetnesting.h"

#include "client/core/error.h"
#include "client/core/settings/cp1252.h"

#include <QSet>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lb::packet {

namespace {

char16_t cp1252(unsigned char byte) { return cp1252::toUnicode(byte); }

// Writes a code point at out and returns the position after it.
char16_t* putCodePoint(char16_t* out, char32_t cp)
{
    if (cp >= 0x10000) {
        *out++ = QChar::highSurrogate(cp);
        *out++ = QChar::lowSurrogate(cp);
    } else {
        *out++ = char16_t(cp);
    }
    return out;
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), 0 when it is not one.
int utf8Sequence(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b0 = p[0];
    int len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Equality of two short byte strings, such as field names, without a library call:
// whole words, the last one overlapping the one before rather than a byte at a time.
[[gnu::always_inline]] inline bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    const auto word = [](const char* at) {
        quint64 w;
        std::memcpy(&w, at, 8);
        return w;
    };
    const auto half = [](const char* at) {
        quint32 h;
        std::memcpy(&h, at, 4);
        return h;
    };
    if (n >= 8) {
        for (qsizetype i = 0; i + 8 < n; i += 8) {
            if (word(x + i) != word(y + i))
                return false;
        }
        return word(x + n - 8) == word(y + n - 8);
    }
    if (n >= 4)
        return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

// The common form of a floating-point value, digits with at most one point and no
// exponent, fifteen digits at most: the digits as an integer are exact in a double,
// and so is the power of ten, so one division rounds correctly. Anything else is left
// to the general parser.
std::optional<double> plainDecimalFloat(QByteArrayView text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    qint64 digits = 0;
    int count = 0;
    int decimals = -1;  // digits after the point, -1 without a point
    for (; p < end; ++p) {
        if (*p == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        const unsigned digit = unsigned(*p) - unsigned('0');
        if (digit > 9 || ++count > 15)
            return std::nullopt;
        digits = digits * 10 + digit;
        if (decimals >= 0)
            ++decimals;
    }
    if (count == 0 || decimals == 0)  // no digit, or a point with nothing after it
        return std::nullopt;
    const double value = double(digits) / kPowersOfTen[decimals < 0 ? 0 : decimals];
    return negative ? -value : value;
}

// The common form of an integer, an optional minus and up to nine digits, read without
// the general parser; anything else is left to it.
std::optional<qint32> plainDecimal(QByteArrayView text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    if (p == end || end - p > 9)
        return std::nullopt;
    qint32 value = 0;
    for (; p < end; ++p) {
        const unsigned digit = unsigned(*p) - unsigned('0');
        if (digit > 9)
            return std::nullopt;
        value = value * 10 + qint32(digit);
    }
    return negative ? -value : value;
}

// A text as a value, moved in: the copy QVariant(const QString&) makes costs two atomic
// reference count changes per value, which shows on a batch of ten thousand entries.
QVariant textValue(QString&& text)
{
    QVariant value(QMetaType::fromType<QString>());
    *static_cast<QString*>(value.data()) = std::move(text);
    return value;
}

// Character classes of the bytes, looked up rather than compared: the reader asks for
// them at every byte of a packet.
enum CharClass : unsigned char {
    NameStart = 1,
    NameChar = 2,
    Blank = 4,
    Special = 8,       // in a value: a reference, a control character or a byte above 126
    LessThan = 16,
    DoubleQuote = 32,
    SingleQuote = 64,
};

constexpr std::array<unsigned char, 256> makeCharClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = 0;
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        if (start)
            k |= NameStart | NameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            k |= NameChar;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            k |= Blank;
        if (c == '&' || c < 0x20 || c >= 0x7F)
            k |= Special;
        if (c == '<')
            k |= LessThan;
        if (c == '"')
            k |= DoubleQuote;
        if (c == '\'')
            k |= SingleQuote;
        classes[size_t(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kCharClasses = makeCharClasses();

// Moves past the bytes of a value that need no attention: printable ASCII other than
// the quote, '&' and '<'. Sixteen at a time where the processor can; the bytes left
// over are for the caller's byte-by-byte reading.
inline const unsigned char* skipPlainBytes(const unsigned char* p, const unsigned char* end, unsigned char quote)
{
#if defined(__SSE2__)
    const __m128i quoteBytes = _mm_set1_epi8(char(quote));
    const __m128i ampersands = _mm_set1_epi8('&');
    const __m128i lessThans = _mm_set1_epi8('<');
    const __m128i deletes = _mm_set1_epi8(0x7F);
    const __m128i blanks = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(x, quoteBytes), _mm_cmpeq_epi8(x, ampersands));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, lessThans));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, deletes));
        // Signed: control characters and, as negative numbers, every byte above 127.
        hits = _mm_or_si128(hits, _mm_cmplt_epi8(x, blanks));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits)))
            return p + std::countr_zero(mask);
        p += 16;
    }
#else
    (void)end;
    (void)quote;
#endif
    return p;
}

bool isNameStart(unsigned char c) { return kCharClasses[c] & NameStart; }
bool isNameChar(unsigned char c) { return kCharClasses[c] & NameChar; }
bool isBlank(unsigned char c) { return kCharClasses[c] & Blank; }

bool isName(QByteArrayView text)
{
    if (text.isEmpty() || !isNameStart(static_cast<unsigned char>(text[0])))
        return false;
    for (const char c : text) {
        if (!isNameChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && isBlank(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.sliced(b, e - b);
}

bool equalsNoCase(QByteArrayView a, const char* b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// The most values (fields times records) one packet may hold. A record costs memory for
// every field, null or not, while `<ROW/>` costs six bytes: without a bound a small
// packet declaring many fields and many empty rows could exhaust memory. The largest
// real packets (a queue of 10,000 entries) hold about 130,000 values.
constexpr qint64 kMaxValues = qint64(1) << 21;

// An error message shows at most this much of an offending value.
QString shown(const QString& value)
{
    constexpr int kMax = 60;
    return value.size() > kMax ? value.left(kMax) + QStringLiteral("...") : value;
}

Error valueError(const QString& value, const char* what, const QString& field)
{
    return Error(QStringLiteral("'%1' is not a valid %2 value for the field %3")
                     .arg(shown(value), QLatin1String(what), field));
}

bool isIntegerType(FieldType type) { return type == FieldType::Integer || type == FieldType::AutoInc; }

struct Open {
    QByteArrayView name;
    Element kind;
};

struct Attribute {
    QByteArrayView name;
    QByteArrayView raw;  // the value between the quotes, undecoded
    bool plain;           // only printable ASCII, no reference: the raw bytes are the value
    bool expected;        // the name is the one the caller expected
};

class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), p_(begin_), end_(begin_ + bytes.size())
    {
    }

    Content run()
    {
        if (trimmed(QByteArrayView(begin_, end_)).isEmpty())
            throw Error(QStringLiteral("The data packet is empty"));
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
        readProlog();
        readElements();
        readEpilog();
        return std::move(content_);
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw Error(QStringLiteral("The data packet is not well-formed XML: %1 (at byte %2)")
                        .arg(what)
                        .arg(p_ - begin_));
    }

    [[noreturn]] void failEnd() const
    {
        throw Error(QStringLiteral("The data packet ends before it is complete (%1 bytes)").arg(end_ - begin_));
    }

    bool at(const char* text) const
    {
        const size_t n = std::strlen(text);
        return size_t(end_ - p_) >= n && std::memcmp(p_, text, n) == 0;
    }

    void need(size_t n) const
    {
        if (size_t(end_ - p_) < n)
            failEnd();
    }

    void skipBlanks()
    {
        while (p_ < end_ && isBlank(*p_))
            ++p_;
    }

    // Moves past the next occurrence of `terminator`.
    void skipPast(const char* terminator)
    {
        const size_t n = std::strlen(terminator);
        const QByteArrayView rest(p_, end_);
        const qsizetype found = rest.indexOf(QByteArrayView(terminator, qsizetype(n)));
        if (found < 0)
            failEnd();
        p_ += found + qsizetype(n);
    }

    // Comments, processing instructions and the XML declaration; false when the next
    // markup is something else.
    bool skipMiscMarkup()
    {
        if (at("<!--")) {
            p_ += 4;
            skipPast("-->");
            return true;
        }
        if (at("<?")) {
            p_ += 2;
            const QByteArrayView target = readName();
            const unsigned char* bodyStart = p_;
            skipPast("?>");
            if (equalsNoCase(target, "xml"))
                readDeclaration(QByteArrayView(bodyStart, p_ - 2));
            return true;
        }
        return false;
    }

    void readDeclaration(QByteArrayView body)
    {
        const qsizetype at = body.indexOf("encoding");
        if (at < 0)
            return;
        QByteArrayView rest = body.sliced(at + 8);
        qsizetype quote = 0;
        while (quote < rest.size() && rest[quote] != '"' && rest[quote] != '\'')
            ++quote;
        if (quote == rest.size())
            return;
        const char quoteChar = rest[quote];
        rest = rest.sliced(quote + 1);
        const qsizetype close = rest.indexOf(quoteChar);
        if (close < 0)
            return;
        const QByteArrayView encoding = rest.first(close);
        // Single-byte declarations of the installations' code page: every high byte is 8-bit text.
        eightBit_ = equalsNoCase(encoding, "windows-1252") || equalsNoCase(encoding, "cp1252") ||
                    equalsNoCase(encoding, "iso-8859-1") || equalsNoCase(encoding, "latin1") ||
                    equalsNoCase(encoding, "iso_8859-1");
    }

    void readProlog()
    {
        for (;;) {
            skipBlanks();
            if (p_ == end_)
                fail(QStringLiteral("there is no DATAPACKET element"));
            if (skipMiscMarkup())
                continue;
            if (at("<!DOCTYPE"))
                fail(QStringLiteral("a document type declaration is not accepted in a data packet"));
            break;
        }
        if (*p_ != '<')
            fail(QStringLiteral("text before the DATAPACKET element"));
    }

    void readEpilog()
    {
        for (;;) {
            skipBlanks();
            // Some writers pad files with NUL bytes.
            while (p_ < end_ && *p_ == 0)
                ++p_;
            if (p_ == end_)
                return;
            if (!skipMiscMarkup())
                fail(QStringLiteral("content after the end of the DATAPACKET element"));
        }
    }

    QByteArrayView readName()
    {
        const unsigned char* start = p_;
        if (p_ == end_)
            failEnd();
        if (!isNameStart(*p_))
            fail(QStringLiteral("a name was expected"));
        while (p_ < end_ && isNameChar(*p_))
            ++p_;
        if (p_ == end_)
            failEnd();
        return QByteArrayView(start, p_ - start);
    }

    // Reads the next attribute of a start tag; false at the end of the tag.
    // `selfClosed` tells which end it was.
    // `expected` is the name the caller thinks comes next; when it does, the name is
    // taken without reading it character by character.
    // Inlined into its callers: a queue batch reads well over a hundred thousand
    // attributes, and the call alone showed.
    [[gnu::always_inline]] inline bool readAttribute(Attribute& attribute, bool& selfClosed,
                                                     QByteArrayView expected = {})
    {
        // A local cursor the compiler keeps in a register; p_ is set from it where the
        // reading leaves this function (an error reports p_ as its position).
        const unsigned char* p = p_;
        const unsigned char* const end = end_;
        const auto blanks = [&] {
            while (p < end && (kCharClasses[*p] & Blank))
                ++p;
        };
        const auto atEnd = [&] {
            p_ = end;
            failEnd();
        };
        const unsigned char* before = p;
        blanks();
        if (p == end)
            atEnd();
        if (*p == '>' || *p == '/') {
            selfClosed = *p == '/';
            ++p;
            if (selfClosed) {
                if (p == end)
                    atEnd();
                if (*p != '>') {
                    p_ = p;
                    fail(QStringLiteral("'>' expected after '/'"));
                }
                ++p;
            }
            p_ = p;
            return false;
        }
        if (p == before) {
            p_ = p;
            fail(QStringLiteral("attributes must be separated by blanks"));
        }
        const qsizetype n = expected.size();
        attribute.expected =
            n > 0 && end - p > n && !(kCharClasses[p[n]] & NameChar) && sameBytes(QByteArrayView(p, n), expected);
        if (attribute.expected) {
            attribute.name = QByteArrayView(p, n);
            p += n;
        } else {
            p_ = p;
            attribute.name = readName();
            p = p_;
        }
        blanks();
        if (p == end)
            atEnd();
        if (*p != '=') {
            p_ = p;
            fail(QStringLiteral("'=' expected after the attribute %1").arg(QString::fromLatin1(attribute.name)));
        }
        ++p;
        blanks();
        if (p == end)
            atEnd();
        const unsigned char quote = *p;
        if (quote != '"' && quote != '\'') {
            p_ = p;
            fail(QStringLiteral("the value of the attribute %1 is not quoted").arg(QString::fromLatin1(attribute.name)));
        }
        readValue(attribute, p + 1, quote);
        return true;
    }

    // Reads a value from `start`, just after its opening quote, to its closing quote.
    [[gnu::always_inline]] inline void readValue(Attribute& attribute, const unsigned char* start, unsigned char quote)
    {
        const unsigned char* const end = end_;
        const auto atEnd = [&] {
            p_ = end;
            failEnd();
        };
        // One pass finds the closing quote and notes what the value holds; the plain
        // bytes skipped first add nothing to what it holds.
        const unsigned char* p = skipPlainBytes(start, end, quote);
        const unsigned char quoteClass = quote == '"' ? DoubleQuote : SingleQuote;
        unsigned char seen = 0;
        if (p == end || *p != quote) {
            while (p < end) {
                const unsigned char k = kCharClasses[*p];
                if (k & quoteClass)
                    break;
                seen |= k;
                ++p;
            }
        }
        if (p == end)
            atEnd();
        if (seen & LessThan) {
            p_ = static_cast<const unsigned char*>(std::memchr(start, '<', size_t(p - start)));
            fail(QStringLiteral("'<' inside the value of the attribute %1").arg(QString::fromLatin1(attribute.name)));
        }
        attribute.raw = QByteArrayView(start, p - start);
        attribute.plain = !(seen & Special);
        p_ = p + 1;
    }

    // The text of an attribute value: references resolved, raw line breaks and tabs
    // as blanks, UTF-8 where valid and Windows-1252 for every other high byte.
    QString decode(const Attribute& attribute) const
    {
        if (attribute.plain)
            return QString::fromLatin1(attribute.raw);
        const auto* p = reinterpret_cast<const unsigned char*>(attribute.raw.data());
        const auto* end = p + attribute.raw.size();
        // No byte yields more than one UTF-16 unit: a reference or UTF-8 sequence that
        // gives two (a surrogate pair) is at least four bytes long.
        QString out(attribute.raw.size(), Qt::Uninitialized);
        char16_t* const first = reinterpret_cast<char16_t*>(out.data());
        char16_t* w = first;
        while (p < end) {
            const unsigned char c = *p;
            if (c == '&') {
                p = readReference(p, end, w, attribute);
            } else if (c == '\r') {
                *w++ = u' ';
                p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
            } else if (c == '\n' || c == '\t') {
                *w++ = u' ';
                ++p;
            } else if (c < 0x80) {
                *w++ = char16_t(c);
                ++p;
            } else {
                char32_t cp = 0;
                const int len = eightBit_ ? 0 : utf8Sequence(p, end, cp);
                if (len > 0) {
                    w = putCodePoint(w, cp);
                    p += len;
                } else {
                    *w++ = cp1252(c);
                    ++p;
                }
            }
        }
        out.truncate(w - first);
        return out;
    }

    const unsigned char* readReference(const unsigned char* p, const unsigned char* end, char16_t*& out,
                                       const Attribute& attribute) const
    {
        const auto* semicolon = static_cast<const unsigned char*>(std::memchr(p, ';', size_t(end - p)));
        // Where the reference stands: an attribute, or (no name) the text between elements.
        const auto attributeName = [&] {
            return attribute.name.isEmpty() ? QStringLiteral("the text between elements")
                                            : QStringLiteral("the attribute ") + QString::fromLatin1(attribute.name);
        };
        if (!semicolon || semicolon - p > 12)
            fail(QStringLiteral("an '&' that starts no reference in %1").arg(attributeName()));
        const QByteArrayView ref(p + 1, semicolon - p - 1);
        static const struct {
            const char* name;
            char value;
        } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& entity : kEntities) {
            if (ref == QByteArrayView(entity.name)) {
                *out++ = char16_t(entity.value);
                return semicolon + 1;
            }
        }
        if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
            quint32 cp = 0;
            const auto [last, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (ec == std::errc() && last == digits.data() + digits.size() && !digits.isEmpty() &&
                std::isxdigit(static_cast<unsigned char>(digits[0])) && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF)) {
                out = putCodePoint(out, cp);
                return semicolon + 1;
            }
            fail(QStringLiteral("the character reference &%1; in %2 is not valid")
                     .arg(QString::fromLatin1(ref), attributeName()));
        }
        fail(QStringLiteral("the entity &%1; in %2 is not known")
                 .arg(QString::fromLatin1(ref), attributeName()));
    }

    // Element structure, iteratively so that deep nesting cannot exhaust the stack.
    void readElements()
    {
        std::vector<Open> stack;
        StrayEndTag stray;
        for (;;) {
            if (stack.empty() && rootDone_)
                return;
            // Character data between elements is of no interest, but must be well-formed.
            const auto* lt = p_ < end_ && *p_ == '<'
                                 ? p_
                                 : static_cast<const unsigned char*>(std::memchr(p_, '<', size_t(end_ - p_)));
            if (!lt) {
                p_ = end_;
                failEnd();
            }
            checkReferences(QByteArrayView(p_, lt - p_));
            p_ = lt;
            need(2);
            if (p_[1] == '/') {
                p_ += 2;
                const QByteArrayView name = readName();
                skipBlanks();
                need(1);
                if (*p_ != '>')
                    fail(QStringLiteral("'>' expected to end </%1").arg(QString::fromUtf8(name)));
                ++p_;
                if (stray.ended(name))
                    continue;
                if (stack.empty() || stack.back().name != name) {
                    fail(QStringLiteral("</%1> does not close <%2>")
                             .arg(QString::fromUtf8(name),
                                  stack.empty() ? QString() : QString::fromUtf8(stack.back().name)));
                }
                endElement(stack.back().kind);
                stack.pop_back();
                if (stack.empty())
                    rootDone();
                continue;
            }
            if (p_[1] == '?' || p_[1] == '!') {
                if (skipMiscMarkup())
                    continue;
                if (at("<![CDATA[")) {
                    p_ += 9;
                    skipPast("]]>");
                    continue;
                }
                fail(QStringLiteral("a declaration inside the packet"));
            }
            ++p_;
            const QByteArrayView name = readName();
            const Element parent = stack.empty() ? Element::Other : stack.back().kind;
            const Element kind = stack.empty() ? rootKind(name) : childKind(parent, name);
            const bool selfClosed = startElement(kind);
            stray.started(kind, selfClosed);
            if (selfClosed) {
                endElement(kind);
                if (stack.empty())
                    rootDone();
            } else {
                stack.push_back({name, kind});
            }
        }
    }

    Element rootKind(QByteArrayView name) const
    {
        if (name != QByteArrayView("DATAPACKET"))
            throw Error(QStringLiteral("The data packet's root element is %1, not DATAPACKET").arg(QString::fromUtf8(name)));
        return Element::DataPacket;
    }

    // Where the root element ended: the reader's verdict on where its packet ends.
    void rootDone()
    {
        rootDone_ = true;
        content_.rootEnd = p_ - begin_;
    }

    // Reads the attributes of a start tag; returns whether the element was self-closed.
    bool startElement(Element kind)
    {
        switch (kind) {
        case Element::Fields:
            if (fieldsSeen_)
                fail(QStringLiteral("the fields are defined twice"));
            fieldsSeen_ = true;
            break;
        case Element::Row:
            return readRow();
        case Element::Field:
            return readField();
        case Element::Params:
            return readParams();
        default:
            break;
        }
        return skipAttributes();
    }

    void endElement(Element kind)
    {
        if (kind == Element::Fields)
            fieldsDone_ = true;
    }

    // An ignored value is read all the same when it holds references, so that a
    // malformed one is reported wherever it stands.
    void checkReferences(const Attribute& attribute) const
    {
        if (!attribute.plain)
            (void)decode(attribute);
    }

    void checkReferences(QByteArrayView text) const
    {
        if (text.contains('&'))
            checkReferences(Attribute{QByteArrayView(), text, false, false});
    }

    bool skipAttributes()
    {
        Attribute attribute;
        bool selfClosed = false;
        while (readAttribute(attribute, selfClosed))
            checkReferences(attribute);
        return selfClosed;
    }

    bool readParams()
    {
        Attribute attribute;
        bool selfClosed = false;
        while (readAttribute(attribute, selfClosed)) {
            checkReferences(attribute);
            if (attribute.name == QByteArrayView("AUTOINCVALUE")) {
                qint64 value = 0;
                const QByteArrayView text = trimmed(attribute.raw);
                const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (ec == std::errc() && last == text.data() + text.size() && !text.isEmpty())
                    content_.autoIncValue = value;
            }
        }
        return selfClosed;
    }

    bool readField()
    {
        if (fieldsDone_)
            fail(QStringLiteral("a FIELD outside the field definitions"));
        Attribute attribute;
        bool selfClosed = false;
        std::optional<QString> name;
        std::optional<QString> type;
        std::optional<QString> width;
        QString subtype;
        while (readAttribute(attribute, selfClosed)) {
            if (attribute.name == QByteArrayView("attrname"))
                name = decode(attribute);
            else if (attribute.name == QByteArrayView("fieldtype"))
                type = decode(attribute);
            else if (attribute.name == QByteArrayView("WIDTH"))
                width = decode(attribute);
            else if (attribute.name == QByteArrayView("SUBTYPE"))
                subtype = decode(attribute);
            else
                checkReferences(attribute);
        }
        if (!name || name->isEmpty())
            fail(QStringLiteral("a FIELD without attrname"));
        if (!type)
            fail(QStringLiteral("the FIELD %1 has no fieldtype").arg(*name));
        const QString folded = name->toCaseFolded();
        if (foldedNames_.contains(folded))
            throw Error(QStringLiteral("The data packet defines the field %1 twice").arg(*name));
        foldedNames_.insert(folded);
        FieldDef field;
        field.name = *name;
        const QString t = type->trimmed();
        if (t.compare(QLatin1String("i4"), Qt::CaseInsensitive) == 0) {
            field.type = subtype.compare(QLatin1String("Autoinc"), Qt::CaseInsensitive) == 0 ? FieldType::AutoInc
                                                                                               : FieldType::Integer;
        } else if (t.compare(QLatin1String("string"), Qt::CaseInsensitive) == 0) {
            field.type = FieldType::Text;
        } else if (t.compare(QLatin1String("r8"), Qt::CaseInsensitive) == 0) {
            field.type = FieldType::Float;
        } else if (t.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0) {
            field.type = FieldType::Boolean;
        } else {
            field.type = FieldType::Other;
            field.packetType = *type;
        }
        if (field.type == FieldType::Text || field.type == FieldType::Other) {
            field.width = field.type == FieldType::Text ? 20 : 0;
            if (width) {
                bool ok = false;
                const int n = width->trimmed().toInt(&ok);
                if (!ok || n <= 0)
                    throw Error(QStringLiteral("The field %1 of the data packet has the invalid WIDTH \"%2\"")
                                    .arg(field.name, shown(*width)));
                field.width = n;
            }
        }
        content_.fields.append(field);
        rawNames_.append(field.name.toUtf8());
        // The bytes of a QByteArray stay where they are when the list grows.
        const QByteArray& raw = rawNames_.back();
        writtenNames_.push_back(isName(raw) ? " " + raw + "=\"" : QByteArray());
        fieldByName_.emplace(std::string_view(raw.constData(), size_t(raw.size())), int(rawNames_.size()) - 1);
        return selfClosed;
    }

    // Peers write the values in field order and leave out the nulls, so the next
    // attribute is nearly always the field after the last one matched or one a few
    // places further on. Only a few are tried: a look-up costs the same however many
    // fields there are.
    static constexpr int kLookAhead = 4;

    // The next attribute when it is one of the next few fields, written as writers put
    // it, ` Name="`: the value is read at once. -1, with nothing read, otherwise.
    [[gnu::always_inline]] inline int readAsWritten(Attribute& attribute, int hint, int count)
    {
        const int last = std::min(count, hint + kLookAhead);
        const qsizetype left = end_ - p_;
        for (int i = hint; i < last; ++i) {
            const QByteArray& written = writtenNames_[size_t(i)];
            const qsizetype w = written.size();
            if (w > 0 && left >= w && sameBytes(QByteArrayView(p_, w), written)) {
                attribute.expected = true;
                attribute.name = rawNames_[i];
                readValue(attribute, p_ + w, '"');
                return i;
            }
        }
        return -1;
    }

    int fieldOfAttribute(QByteArrayView name, int hint) const
    {
        const int last = std::min(int(rawNames_.size()), hint + kLookAhead);
        for (int i = hint; i < last; ++i) {
            if (sameBytes(rawNames_[i], name))
                return i;
        }
        const auto it = fieldByName_.find(std::string_view(name.data(), size_t(name.size())));
        return it == fieldByName_.end() ? -1 : it->second;
    }

    bool readRow()
    {
        if (!fieldsDone_)
            fail(QStringLiteral("a ROW before the field definitions"));
        const int count = int(content_.fields.size());
        if (qint64(content_.records.size() + 1) * qMax(count, 1) > kMaxValues)
            throw Error(QStringLiteral("The data packet holds more than %1 values").arg(kMaxValues));
        if (textCache_.size() != size_t(count))
            textCache_.assign(size_t(count), TextCache());
        if (seenInRow_.size() != size_t(count))
            seenInRow_.assign(size_t(count), 0);
        ++rowNumber_;
        const unsigned char* const rowStart = p_;
        Record record(count);
        QVariant* values = record.data();  // detached once, not at every value
        Attribute attribute;
        bool selfClosed = false;
        int hint = 0;
        std::optional<qint64> rowState;
        // A field whose name is no XML name (a peer may declare "Fill No") has no row
        // attribute: taking its bytes unread would let a malformed row carry its value.
        const auto expectedName = [&]() -> QByteArrayView {
            return hint < count && !writtenNames_[size_t(hint)].isEmpty() ? QByteArrayView(rawNames_[hint])
                                                                           : QByteArrayView();
        };
        for (;;) {
            int i = readAsWritten(attribute, hint, count);
            if (i < 0) {
                if (!readAttribute(attribute, selfClosed, expectedName()))
                    break;
                i = attribute.expected ? hint : fieldOfAttribute(attribute.name, hint);
            }
            if (i < 0) {
                if (attribute.name == QByteArrayView("RowState")) {
                    const QByteArrayView text = trimmed(attribute.raw);
                    qint64 state = 0;
                    const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), state);
                    if (ec != std::errc() || last != text.data() + text.size() || text.isEmpty())
                        fail(QStringLiteral("the RowState \"%1\" is not a number").arg(shown(decode(attribute))));
                    rowState = state;
                } else {
                    checkReferences(attribute);
                }
                continue;  // an attribute no FIELD declares
            }
            if (seenInRow_[size_t(i)] == rowNumber_)
                fail(QStringLiteral("the attribute %1 appears twice in one ROW").arg(content_.fields[i].name));
            seenInRow_[size_t(i)] = rowNumber_;
            hint = i + 1;
            // Built where it belongs: assigning a returned value would move it through
            // temporaries, a cost that shows with hundreds of thousands of values.
            // The slot still holds the null value it was made with (a second value for
            // a field fails above), so it needs no destruction before being built over.
            QVariant* slot = values + i;
            try {
                new (slot) QVariant(convert(i, attribute));
            } catch (...) {
                new (slot) QVariant();
                throw;
            }
        }
        // Change log: bit 2 marks a deleted row, bit 1 alone the original of a modified one.
        const bool current = !rowState || (!(*rowState & 2) && !((*rowState & 1) && !(*rowState & (4 | 8))));
        if (current) {
            if (content_.records.empty())
                reserveRecords(p_ - rowStart, count);
            content_.records.push_back(std::move(record));
        }
        return selfClosed;
    }

    // Room for the records still to come, judged by the first: a batch of ten thousand
    // then fills one array instead of moving its records through a dozen growing ones.
    // Never more than the bytes left could hold at 32 bytes a record, so the room
    // stays smaller than the packet itself.
    void reserveRecords(qsizetype firstRowBytes, int count)
    {
        const qint64 left = end_ - p_;
        const qint64 estimate = left / std::max<qint64>(firstRowBytes, 32) + 1;
        const qint64 allowed = kMaxValues / std::max(count, 1);
        content_.records.reserve(size_t(std::min(estimate, allowed)));
    }

    // The text of a field's value. Grades, tanks and prompts repeat from record to record:
    // a repeated value shares the text read before instead of allocating its own.
    QVariant textOfField(int i, const Attribute& attribute)
    {
        TextCache& cache = textCache_[size_t(i)];
        const std::string_view key(attribute.raw.data(), size_t(attribute.raw.size()));
        if (!cache.off) {
            const auto it = cache.texts.find(key);
            if (it != cache.texts.end()) {
                ++cache.hits;
                return QVariant(it->second);
            }
        }
        const FieldDef& field = content_.fields.at(i);
        QString text = decode(attribute);
        if (field.type == FieldType::Text && text.size() > field.width)
            text = cutToWidth(text, field.width);
        if (!cache.off) {
            if (cache.texts.size() < TextCache::Capacity)
                cache.texts.emplace(key, text);
            else if (cache.hits < TextCache::Capacity)
                cache.off = true;  // mostly distinct values: a look-up for each is wasted
        }
        return textValue(std::move(text));
    }

    QVariant convert(int i, const Attribute& attribute)
    {
        const FieldDef& field = content_.fields.at(i);
        if (field.type == FieldType::Text || field.type == FieldType::Other)
            return textOfField(i, attribute);
        QByteArray decodedBytes;
        QByteArrayView text = attribute.raw;
        if (!attribute.plain) {
            decodedBytes = decode(attribute).toUtf8();
            text = decodedBytes;
        }
        // The forms peers write, read before anything general is tried.
        switch (field.type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (const auto v = plainDecimal(text))
                return *v;
            break;
        case FieldType::Float:
            if (const auto v = plainDecimalFloat(text))
                return *v;
            break;
        case FieldType::Boolean:
            if (sameBytes(text, "TRUE"))
                return true;
            if (sameBytes(text, "FALSE"))
                return false;
            break;
        default:
            break;
        }
        if (trimmed(text).isEmpty())
            return {};
        const char* what = "";
        switch (field.type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (const auto v = parseInteger(text))
                return *v;
            what = "integer";
            break;
        case FieldType::Float:
            if (const auto v = parseFloat(text))
                return *v;
            what = "floating point";
            break;
        case FieldType::Boolean:
            if (const auto v = parseBoolean(text))
                return *v;
            what = "boolean";
            break;
        default:
            break;
        }
        throw valueError(decode(attribute), what, field.name);
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    bool eightBit_ = false;
    bool rootDone_ = false;
    bool fieldsSeen_ = false;
    bool fieldsDone_ = false;
    struct TextCache {
        static constexpr size_t Capacity = 256;
        std::unordered_map<std::string_view, QString> texts;  // raw value in the packet -> text
        size_t hits = 0;
        bool off = false;
    };
    std::vector<TextCache> textCache_;
    QList<QByteArray> rawNames_;
    std::vector<QByteArray> writtenNames_;  // ` Name="` of each field; empty when the name is not an XML name
    std::unordered_map<std::string_view, int> fieldByName_;
    QSet<QString> foldedNames_;
    std::vector<quint64> seenInRow_;
    quint64 rowNumber_ = 0;
    Content content_;
};

// --- writing ---------------------------------------------------------------------------

// The packet being written: one buffer, grown by doubling and written through a
// pointer, since a batch file has hundreds of thousands of pieces.
class Sink {
public:
    explicit Sink(qsizetype expected)
        : buffer_(std::max<qsizetype>(expected, 256), Qt::Uninitialized), at_(buffer_.data()), end_(at_ + buffer_.size())
    {
    }

    void put(char c)
    {
        room(1);
        *at_++ = c;
    }

    void put(std::string_view text)
    {
        room(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    void number(qint64 value)
    {
        room(24);
        at_ = std::to_chars(at_, end_, value).ptr;
    }

    // The shortest text that reads back as the same value, "." as decimal point.
    void number(double value)
    {
        room(32);
        at_ = std::to_chars(at_, end_, value).ptr;
    }

    // A text as an attribute value: the four characters XML needs escaped as entities,
    // everything outside printable ASCII as a decimal character reference.
    void escaped(QStringView text)
    {
        room(size_t(text.size()));
        const char16_t* p = text.utf16();
        const char16_t* end = p + text.size();
        while (p < end) {
            char32_t c = *p++;
            if (c >= 0x20 && c <= 0x7E && c != '&' && c != '<' && c != '>' && c != '"') {
                *at_++ = char(c);
                continue;
            }
            // Room for the reference, and still for every plain character after it.
            room(size_t(end - p) + 16);
            switch (c) {
            case '&': put("&amp;"); continue;
            case '<': put("&lt;"); continue;
            case '>': put("&gt;"); continue;
            case '"': put("&quot;"); continue;
            default: break;
            }
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                c = QChar::surrogateToUcs4(char16_t(c), *p++);
            else if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;  // half a pair is no character: no reader would take it
            put("&#");
            number(qint64(c));
            put(';');
        }
    }

    QByteArray take()
    {
        buffer_.truncate(at_ - buffer_.constData());
        return std::move(buffer_);
    }

private:
    void room(size_t n)
    {
        if (size_t(end_ - at_) < n)
            grow(n);
    }

    void grow(size_t n)
    {
        const qsizetype used = at_ - buffer_.constData();
        buffer_.resize(std::max(buffer_.size() * 2, used + qsizetype(n) + 256));
        at_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.size();
    }

    QByteArray buffer_;
    char* at_;
    char* end_;
};

// The value as its field's type writes it; the held type is read directly when it is
// the one the field holds, converted otherwise.
void putValue(Sink& out, const FieldDef& field, const QVariant& value, int typeId)
{
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        out.number(typeId == QMetaType::Int ? qint64(*static_cast<const int*>(value.constData())) : value.toLongLong());
        break;
    case FieldType::Float:
        out.number(typeId == QMetaType::Double ? *static_cast<const double*>(value.constData()) : value.toDouble());
        break;
    case FieldType::Boolean: {
        const bool on = typeId == QMetaType::Bool ? *static_cast<const bool*>(value.constData()) : value.toBool();
        out.put(on ? std::string_view("TRUE") : std::string_view("FALSE"));
        break;
    }
    case FieldType::Text:
    case FieldType::Other:
        if (typeId == QMetaType::QString)
            out.escaped(*static_cast<const QString*>(value.constData()));
        else
            out.escaped(value.toString());
        break;
    }
}

}  // namespace

Content read(QByteArrayView bytes)
{
    return Reader(bytes).run();
}

bool readFieldAs(Content& content, int index, FieldType wanted)
{
    FieldDef& field = content.fields[index];
    if (field.type == wanted || (isIntegerType(field.type) && isIntegerType(wanted)))
        return true;
    if (field.type != FieldType::Other)
        return false;
    const QString declared = field.packetType.trimmed();
    const auto declaredOneOf = [&declared](std::initializer_list<const char*> types) {
        return std::any_of(types.begin(), types.end(), [&declared](const char* type) {
            return declared.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
        });
    };
    // The values were kept as the packet's text; each is read as the client's type.
    std::function<QVariant(const QString&)> convert;
    if (isIntegerType(wanted) && declaredOneOf({"i1", "i2", "i8", "ui1", "ui2", "ui4"})) {
        convert = [&field](const QString& text) -> QVariant {
            if (const auto v = parseInteger(text.toUtf8()))
                return *v;
            throw valueError(text, "integer", field.name);
        };
    } else if (wanted == FieldType::Float && declaredOneOf({"r4", "fixed", "fixedFMT"})) {
        convert = [&field](const QString& text) -> QVariant {
            if (const auto v = parseFloat(text.toUtf8()))
                return *v;
            throw valueError(text, "floating point", field.name);
        };
    } else if (wanted == FieldType::Text && declaredOneOf({"string.uni"})) {
        // WIDTH counts bytes, two a character; without one the width is that of "string".
        const int characters = field.width > 0 ? field.width / 2 : 20;
        if (characters < 1)
            return false;
        field.width = characters;
        convert = [characters](const QString& text) -> QVariant { return cutToWidth(text, characters); };
    } else {
        return false;
    }
    for (Record& record : content.records) {
        QVariant& value = record[index];
        if (!value.isValid())
            continue;
        const QString text = value.toString();
        // An empty or blank value of a number field is a null, as for "i4" and "r8".
        value = wanted != FieldType::Text && text.trimmed().isEmpty() ? QVariant() : convert(text);
    }
    field.type = wanted;
    field.packetType.clear();
    return true;
}

QString typeName(const FieldDef& field)
{
    switch (field.type) {
    case FieldType::Integer:
    case FieldType::AutoInc: return QStringLiteral("i4");
    case FieldType::Text: return QStringLiteral("string");
    case FieldType::Float: return QStringLiteral("r8");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Other: return field.packetType;
    }
    return {};
}

QByteArray write(const QList<FieldDef>& fields, std::span<const Record* const> records, qint64 autoIncValue)
{
    Sink out(256 + 64 * fields.size() + qsizetype(records.size()) * (16 + 24 * fields.size()));
    out.put(R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)");
    bool autoInc = false;
    std::vector<QByteArray> names;  // ` Name="` of each field, as a ROW writes it
    for (const FieldDef& field : fields) {
        out.put(R"(<FIELD attrname=")");
        out.escaped(field.name);
        out.put(R"(" fieldtype=")");
        out.escaped(typeName(field));
        out.put('"');
        if (field.type == FieldType::Text || (field.type == FieldType::Other && field.width > 0)) {
            out.put(R"( WIDTH=")");
            out.number(qint64(field.width));
            out.put('"');
        }
        if (field.type == FieldType::AutoInc) {
            out.put(R"( readonly="true" SUBTYPE="Autoinc")");
            autoInc = true;
        }
        out.put("/>");
        Sink name(field.name.size() + 8);
        name.put(' ');
        name.escaped(field.name);
        name.put("=\"");
        names.push_back(name.take());
    }
    out.put("</FIELDS><PARAMS");
    if (autoInc) {
        out.put(R"( AUTOINCVALUE=")");
        out.number(autoIncValue);
        out.put('"');
    }
    out.put("/></METADATA><ROWDATA>");
    const int count = int(fields.size());
    for (const Record* record : records) {
        out.put("<ROW");
        const int values = std::min(count, int(record->size()));
        const QVariant* value = record->constData();
        for (int i = 0; i < values; ++i, ++value) {
            const int typeId = value->metaType().id();
            if (typeId == QMetaType::UnknownType)
                continue;  // null: no attribute
            out.put(std::string_view(names[size_t(i)].constData(), size_t(names[size_t(i)].size())));
            putValue(out, fields[i], *value, typeId);
            out.put('"');
        }
        out.put("/>");
    }
    out.put("</ROWDATA></DATAPACKET>");
    return out.take();
}

namespace {

// The number text without surrounding blanks and without one leading plus sign; empty
// when nothing number-like is left ("+-1" is not a number).
QByteArrayView numberText(QByteArrayView text)
{
    text = trimmed(text);
    if (text.startsWith('+')) {
        text = text.sliced(1);
        if (text.startsWith('-') || text.startsWith('+'))
            return {};
    }
    return text;
}

}  // namespace

std::optional<qint32> parseInteger(QByteArrayView text)
{
    text = numberText(text);
    qint32 value = 0;
    const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.isEmpty() || ec != std::errc() || last != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseFloat(QByteArrayView text)
{
    text = numberText(text);
    double value = 0;
    const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "inf" and "nan" parse, but no peer writes them and no quantity is one.
    if (text.isEmpty() || ec != std::errc() || last != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> parseBoolean(QByteArrayView text)
{
    // The upper-case forms are what peers write; any other case is read as well.
    if (sameBytes(text, "TRUE"))
        return true;
    if (sameBytes(text, "FALSE"))
        return false;
    text = trimmed(text);
    if (equalsNoCase(text, "TRUE"))
        return true;
    if (equalsNoCase(text, "FALSE"))
        return false;
    return std::nullopt;
}

QString cutToWidth(const QString& text, int width)
{
    if (width < 0 || text.size() <= width)
        return text;
    qsizetype n = width;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

}  // namespace lb::packet
