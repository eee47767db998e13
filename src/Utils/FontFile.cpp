#include "Utils/FontFile.h"

#include "Foundation/Log.h"
#include "Utils/CodePage.h"

#include <cstring>

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A UTF-16 code as the byte of the code page; '?' for what the page lacks, as the system converter.
unsigned char MapWide(uint16_t code, int codePage)
{
    const int byte = (code >= 0xD800 && code <= 0xDFFF) ? -1 : CodePointToCodePage(code, codePage);
    return static_cast<unsigned char>(byte < 0 ? '?' : byte);
}

}  // namespace

bool ParseFontFile(const uint8_t* data, size_t size, int codePage, FontFileData& out)
{
    if (data == nullptr || size < kFontHeaderSize || std::memcmp(data, "fnt0", 4) != 0) {
        LogPrintf(g_Log, "Font: not a font file (%zu bytes)\n", size);
        return false;
    }
    const bool wide = data[4] == '1';
    const uint32_t glyphCount = U32(data + 24);
    const uint32_t kerningCount = U32(data + 28);
    const uint32_t imageSize = U32(data + 20);
    const uint64_t needed = kFontHeaderSize + uint64_t{glyphCount} * kFontGlyphSize +
                            uint64_t{kerningCount} * kFontKerningSize + imageSize;
    if (needed > size) {
        LogPrintf(g_Log, "Font: %u glyphs, %u kerning pairs and a %u-byte image need %llu bytes, the file has %zu\n",
                  glyphCount, kerningCount, imageSize, static_cast<unsigned long long>(needed), size);
        return false;
    }
    FontFileData result;
    result.lineHeight = U32(data + 8);
    result.atlasWidth = U32(data + 12);
    result.atlasHeight = U32(data + 16);
    if (result.atlasWidth == 0 || result.atlasHeight == 0) {
        LogPrintf(g_Log, "Font: atlas of %u x %u texels\n", result.atlasWidth, result.atlasHeight);
        return false;
    }
    const uint8_t* p = data + kFontHeaderSize;
    result.glyphs.resize(glyphCount);
    for (FontFileGlyph& glyph : result.glyphs) {
        glyph.code = wide ? MapWide(U16(p), codePage) : p[0];
        glyph.offsetX = I32(p + 4);
        glyph.offsetY = I32(p + 8);
        glyph.cellX = I32(p + 12);
        glyph.cellY = I32(p + 16);
        glyph.cellWidth = I32(p + 20);
        glyph.cellHeight = I32(p + 24);
        glyph.advance = I32(p + 28);
        p += kFontGlyphSize;
    }
    result.kerning.resize(kerningCount);
    for (FontFileKerning& pair : result.kerning) {
        pair.first = MapWide(U16(p), codePage);
        pair.second = MapWide(U16(p + 2), codePage);
        pair.amount = I32(p + 4);
        p += kFontKerningSize;
    }
    result.image = p;
    result.imageSize = imageSize;
    out = std::move(result);
    return true;
}
