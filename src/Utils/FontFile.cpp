/*
 * Reads a "fnt0" font into FontFileData. It checks the magic and the header size, then checks that
 * the glyph and kerning counts and the image size fit the data, summing in 64 bits so huge counts
 * cannot wrap. Only then does it fill the records in file order and point at the image that
 * follows them. Wide codes become single bytes of the requested code page.
 */
#include "Utils/FontFile.h"

#include "Foundation/Log.h"
#include "Utils/CodePage.h"
#include "Utils/LittleEndianReader.h"

#include <cstring>

namespace {

// A UTF-16 code as the byte of the code page; '?' for what the page lacks, as the system converter.
unsigned char MapWide(uint16_t code, int codePage)
{
    // Surrogate halves mean no character on their own, so they go to '?', as does any code the
    // page lacks (a negative result).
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
    LittleEndianReader in(data, size);
    // Only a fifth byte of '1' makes glyph codes two bytes wide.
    const bool wide = data[4] == '1';
    const uint32_t glyphCount = in.U32(24);
    const uint32_t kerningCount = in.U32(28);
    const uint32_t imageSize = in.U32(20);
    // For example, 95 glyphs, 10 pairs and a 4,000-byte image need 32 + 3,040 + 80 + 4,000 = 7,152
    // bytes.
    const uint64_t needed = kFontHeaderSize + uint64_t{glyphCount} * kFontGlyphSize +
                            uint64_t{kerningCount} * kFontKerningSize + imageSize;
    if (needed > size) {
        LogPrintf(g_Log, "Font: %u glyphs, %u kerning pairs and a %u-byte image need %llu bytes, the file has %zu\n",
                  glyphCount, kerningCount, imageSize, static_cast<unsigned long long>(needed), size);
        return false;
    }
    FontFileData result;
    result.lineHeight = in.U32(8);
    result.atlasWidth = in.U32(12);
    result.atlasHeight = in.U32(16);
    if (result.atlasWidth == 0 || result.atlasHeight == 0) {
        LogPrintf(g_Log, "Font: atlas of %u x %u texels\n", result.atlasWidth, result.atlasHeight);
        return false;
    }
    size_t at = kFontHeaderSize;
    result.glyphs.resize(glyphCount);
    for (FontFileGlyph& glyph : result.glyphs) {
        glyph.code = wide ? MapWide(in.U16(at), codePage) : in.U8(at);
        glyph.offsetX = in.I32(at + 4);
        glyph.offsetY = in.I32(at + 8);
        glyph.cellX = in.I32(at + 12);
        glyph.cellY = in.I32(at + 16);
        glyph.cellWidth = in.I32(at + 20);
        glyph.cellHeight = in.I32(at + 24);
        glyph.advance = in.I32(at + 28);
        at += kFontGlyphSize;
    }
    result.kerning.resize(kerningCount);
    for (FontFileKerning& pair : result.kerning) {
        pair.first = MapWide(in.U16(at), codePage);
        pair.second = MapWide(in.U16(at + 2), codePage);
        pair.amount = in.I32(at + 4);
        at += kFontKerningSize;
    }
    // The image is not copied, so out.image is usable only while the caller's data lives.
    result.image = data + at;
    result.imageSize = imageSize;
    out = std::move(result);
    return true;
}
