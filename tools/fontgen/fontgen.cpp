// fontgen <font.ttf> <out.fnt> <code page 1252|1251> <line height> [<text base>]
//
// Renders every printable character of the code page into a bitmap font file: white glyphs with
// their coverage as alpha in a 32-bit TGA atlas (top-left origin), a cell per glyph as tall as the
// line, the advance and the font's kerning pairs in whole pixels. The output depends only on the
// font file and the arguments, so every build embeds the same bytes.
//
// With a text base, the same glyphs also go to "<text base>.fnt", a BMFont text descriptor, and
// "<text base>.tga", its atlas. The engine's text-format reader takes 6 from the descriptor's base
// and 7 from every y offset (the margins of the fonts it was made for): the descriptor adds them
// back, so that a line of text fills exactly its line height.

#include "Utils/CodePage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Cell {
    unsigned char code;
    char32_t codePoint;
    int offsetX = 0, x = 0, y = 0, width = 0, advance = 0;
    std::vector<uint8_t> coverage;  // width x lineHeight
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(data, 1, size, file) == size;
    return (file ? std::fclose(file) == 0 : false) && written;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "fontgen: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
        return Fail("usage: fontgen <font.ttf> <out.fnt> <code page> <line height> [<text base>]");
    const int codePage = std::atoi(argv[3]);
    const int lineHeight = std::atoi(argv[4]);
    if ((codePage != kCodePageWestern && codePage != kCodePageCyrillic) || lineHeight < 8 || lineHeight > 128)
        return Fail("code page must be 1252 or 1251, line height 8 to 128");

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face))
        return Fail("cannot open the font");
    // The pixel size whose line spacing comes closest to the wanted line height, from below.
    int pixelSize = lineHeight;
    for (; pixelSize > 4; --pixelSize) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
        if ((face->size->metrics.ascender - face->size->metrics.descender + 63) / 64 <= lineHeight)
            break;
    }
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) / 64);

    std::vector<Cell> cells;
    for (int byte = 32; byte < 256; ++byte) {
        if (byte == 127)
            continue;
        const char32_t cp = CodePageToCodePoint(static_cast<unsigned char>(byte), codePage);
        if (cp == 0 || (cp >= 0x80 && cp < 0xA0))
            continue;
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        if (index == 0 && cp != 0x20 && cp != 0xA0)
            continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        Cell cell;
        cell.code = static_cast<unsigned char>(byte);
        cell.codePoint = cp;
        cell.advance = static_cast<int>((slot->advance.x + 32) / 64);
        const int left = slot->bitmap_left;
        const int right = left + static_cast<int>(slot->bitmap.width);
        cell.offsetX = std::min(0, left);
        cell.width = std::max(cell.advance, right) - cell.offsetX;
        cell.coverage.assign(static_cast<size_t>(cell.width) * lineHeight, 0);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
            const int y = ascender - slot->bitmap_top + static_cast<int>(row);
            if (y < 0 || y >= lineHeight)
                continue;
            for (unsigned column = 0; column < slot->bitmap.width; ++column) {
                const int x = left - cell.offsetX + static_cast<int>(column);
                cell.coverage[static_cast<size_t>(y) * cell.width + x] =
                    slot->bitmap.buffer[static_cast<size_t>(row) * slot->bitmap.pitch + column];
            }
        }
        cells.push_back(std::move(cell));
    }

    // Rows two texels apart, cells three apart; the atlas is as tall as the rows need (a power of two).
    const int atlasWidth = lineHeight > 24 ? 512 : 256;
    int x = 0, y = 0;
    for (Cell& cell : cells) {
        if (x + cell.width > atlasWidth) {
            x = 0;
            y += lineHeight + 2;
        }
        cell.x = x;
        cell.y = y;
        x += cell.width + 3;
    }
    int atlasHeight = 64;
    while (atlasHeight < y + lineHeight)
        atlasHeight *= 2;

    std::vector<uint8_t> image(18, 0);
    image[2] = 2;  // uncompressed true colour
    image[12] = static_cast<uint8_t>(atlasWidth);
    image[13] = static_cast<uint8_t>(atlasWidth >> 8);
    image[14] = static_cast<uint8_t>(atlasHeight);
    image[15] = static_cast<uint8_t>(atlasHeight >> 8);
    image[16] = 32;
    image[17] = 0x28;  // 8 alpha bits, top-left origin
    std::vector<uint8_t> alpha(static_cast<size_t>(atlasWidth) * atlasHeight, 0);
    for (const Cell& cell : cells)
        for (int row = 0; row < lineHeight; ++row)
            for (int column = 0; column < cell.width; ++column)
                alpha[static_cast<size_t>(cell.y + row) * atlasWidth + cell.x + column] =
                    cell.coverage[static_cast<size_t>(row) * cell.width + column];
    for (uint8_t a : alpha) {
        image.insert(image.end(), {255, 255, 255});
        image.push_back(a);
    }

    struct Pair {
        char16_t first, second;
        int amount;
    };
    std::vector<Pair> pairs;
    if (FT_HAS_KERNING(face))
        for (const Cell& a : cells)
            for (const Cell& b : cells) {
                FT_Vector kerning{};
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.codePoint), FT_Get_Char_Index(face, b.codePoint),
                                   FT_KERNING_DEFAULT, &kerning) == 0) {
                    const int amount = static_cast<int>(std::lround(kerning.x / 64.0));
                    if (amount != 0)
                        pairs.push_back({static_cast<char16_t>(a.codePoint), static_cast<char16_t>(b.codePoint), amount});
                }
            }

    std::vector<uint8_t> out = {'f', 'n', 't', '0', '0', 0, 0, 0};
    Put32(out, static_cast<uint32_t>(lineHeight));
    Put32(out, static_cast<uint32_t>(atlasWidth));
    Put32(out, static_cast<uint32_t>(atlasHeight));
    Put32(out, static_cast<uint32_t>(image.size()));
    Put32(out, static_cast<uint32_t>(cells.size()));
    Put32(out, static_cast<uint32_t>(pairs.size()));
    for (const Cell& cell : cells) {
        out.insert(out.end(), {cell.code, 0, 0, 0});
        for (int v : {cell.offsetX, 0, cell.x, cell.y, cell.width, lineHeight, cell.advance})
            Put32(out, static_cast<uint32_t>(v));
    }
    for (const Pair& pair : pairs) {
        Put16(out, pair.first);
        Put16(out, pair.second);
        Put32(out, static_cast<uint32_t>(pair.amount));
    }
    out.insert(out.end(), image.begin(), image.end());

    std::string text;
    if (argc == 6) {
        const std::string base = argv[5];
        const std::string atlasName = base.substr(base.find_last_of('/') + 1) + ".tga";
        char line[256];
        std::snprintf(line, sizeof line, "info face=\"%s\" size=%d charset=\"%d\" unicode=0\n", face->family_name,
                      pixelSize, codePage);
        text += line;
        std::snprintf(line, sizeof line, "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1\n", lineHeight,
                      lineHeight + 6, atlasWidth, atlasHeight);
        text += line;
        text += "page id=0 file=\"" + atlasName + "\"\n";
        text += "chars count=" + std::to_string(cells.size()) + "\n";
        for (const Cell& cell : cells) {
            std::snprintf(line, sizeof line,
                          "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=7 xadvance=%d page=0 chnl=15\n",
                          cell.code, cell.x, cell.y, cell.width, lineHeight, cell.offsetX, cell.advance);
            text += line;
        }
        if (!WriteFile(base + ".fnt", text.data(), text.size()) || !WriteFile(base + ".tga", image.data(), image.size()))
            return Fail("cannot write the text descriptor");
    }

    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!WriteFile(argv[2], out.data(), out.size()))
        return Fail("cannot write the output");
    std::printf("fontgen: %s: %zu glyphs, %zu kerning pairs, %d x %d atlas, %d px\n", argv[2], cells.size(),
                pairs.size(), atlasWidth, atlasHeight, pixelSize);
    return 0;
}
