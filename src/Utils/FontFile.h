#pragma once
// The "fnt0" bitmap font file: a 32-byte header, 32-byte glyph records, 8-byte kerning records and an
// embedded atlas image (any format the texture loader reads). Little-endian. Version '1' stores
// UTF-16 character codes, any other digit single bytes; codes are mapped to the font's code page.
//
// The header's counts and sizes are checked against the data before anything is read or allocated.

#include <cstddef>
#include <cstdint>
#include <vector>

struct FontFileGlyph {
    unsigned char code = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t cellX = 0, cellY = 0, cellWidth = 0, cellHeight = 0;
    int32_t advance = 0;
};

struct FontFileKerning {
    unsigned char first = 0, second = 0;
    int32_t amount = 0;
};

struct FontFileData {
    uint32_t lineHeight = 0;
    uint32_t atlasWidth = 0;
    uint32_t atlasHeight = 0;
    std::vector<FontFileGlyph> glyphs;
    std::vector<FontFileKerning> kerning;
    const uint8_t* image = nullptr;  // inside the parsed data
    size_t imageSize = 0;
};

inline constexpr size_t kFontHeaderSize = 32;
inline constexpr size_t kFontGlyphSize = 32;
inline constexpr size_t kFontKerningSize = 8;

// False, with a log line naming the fault, for short, foreign or inconsistent data.
bool ParseFontFile(const uint8_t* data, size_t size, int codePage, FontFileData& out);
