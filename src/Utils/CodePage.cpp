/*
 * Converts between UTF-8, code points and the two single-byte pages. Bytes below 0x80 map to
 * themselves. Upper bytes decode through a table or a fixed offset. Encoding searches the upper
 * half for the byte that decodes to the code point.
 */
#include "Utils/CodePage.h"

namespace {

// 0x80-0x9F of Windows-1252; 0 where the page defines nothing.
constexpr char16_t kWestern80[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

// 0x80-0xBF of Windows-1251; 0xC0-0xFF are U+0410-U+044F.
constexpr char16_t kCyrillic80[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

}  // namespace

// Any page other than Cyrillic is read as Western. Examples: Cyrillic 0xC0 gives U+0410 and 0xFF
// gives U+044F; Western 0xA0 to 0xFF equal their code point.
char32_t CodePageToCodePoint(unsigned char byte, int codePage)
{
    if (byte < 0x80)
        return byte;
    if (codePage == kCodePageCyrillic)
        return byte >= 0xC0 ? char32_t(0x0410 + (byte - 0xC0)) : char32_t(kCyrillic80[byte - 0x80]);
    return byte >= 0xA0 ? char32_t(byte) : char32_t(kWestern80[byte - 0x80]);
}

// Searching all 128 upper bytes makes encoding the exact inverse of decoding. Bytes that decode to
// 0 are never matched, because code point 0 already returns at the first check.
int CodePointToCodePage(char32_t codePoint, int codePage)
{
    if (codePoint < 0x80)
        return static_cast<int>(codePoint);
    if (codePoint == 0)
        return -1;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (CodePageToCodePoint(static_cast<unsigned char>(byte), codePage) == codePoint)
            return byte;
    return -1;
}

std::string Utf8ToCodePage(const std::string& text, int codePage)
{
    std::string out;
    out.reserve(text.size());
    // Example: "é" is C3 A9. The lead gives 0x03 and the continuation 0x29, so the code point is
    // (0x03 << 6) | 0x29 = 0xE9. That is byte 0xE9 in Western and '?' in Cyrillic.
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        size_t length = 0;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
        }
        // A stray continuation byte or an unknown lead leaves length at 0, and a sequence cut off
        // by the end of the text fails the bounds check.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so the bytes after a bad lead are read again as possible
        // leads.
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        const int byte = CodePointToCodePage(cp, codePage);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
        i += length;
    }
    return out;
}
