#pragma once

// Windows-1252, the code page of the installation's texts (server messages, packets
// written by 8-bit peers, LbRemote.ini). Bytes below 0x80 and from 0xA0 are the Unicode
// code points of the same value.

#include <algorithm>
#include <array>

namespace lb::cp1252 {

// The characters of the bytes 0x80 to 0x9F; the five the code page leaves undefined map
// to the control characters of the same value.
inline constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t toUnicode(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte);
}

// The byte of a character, or -1 when the code page has none for it.
constexpr int fromUnicode(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    const auto* found = std::find(High.begin(), High.end(), u);
    return found == High.end() ? -1 : 0x80 + int(found - High.begin());
}

}  // namespace lb::cp1252
