/*
 * Checks Font and CachedText against fonts built in memory by TinyFont and against the fonts
 * shipped as resources. ParseFnt reads the header, glyph records, kerning pairs and a TGA atlas,
 * and must reject corrupt input with a "Font: " log line. CachedText::DrawText queues runs and
 * returns their width. FlushBatch builds quads and issues draws on the recording device, and
 * ClearBatch empties the queue. The later tests cover pixel snapping, trimming quads to ink,
 * splitting long text for 16-bit indices, code-page mapping, and glyph coverage of the screensaver
 * texts.
 */
#include "Utils/Font.h"

#include "Foundation/Log.h"
#include "Utils/CodePage.h"
#include "Utils/FontFile.h"
#include "platform/d3d9/RecordingObjects.h"
#include "platform/system/Resources.h"
#include "support/RecordingDeviceHolder.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using platform::system::MakeRegex;
using platform::system::RegexSearchAll;

namespace {

// A small font file: glyphs 'A' and 'V' (and, in version '1', U+0416 by its UTF-16 code), one
// kerning pair A-V, and a 4x4 white TGA.
std::vector<uint8_t> TinyFont(char version = '0', int kerning = -2)
{
    // Magic and version padded to 8 bytes. Six little-endian 32-bit fields follow at offsets 8 to
    // 28: line height, atlas width and height, image size, glyph count and kerning count.
    std::vector<uint8_t> out = {'f', 'n', 't', '0', static_cast<uint8_t>(version), 0, 0, 0};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // An 18-byte TGA header: image type 2 at byte 2, 4x4 size at bytes 12 and 14, 32 bits per
    // texel at byte 16. Then 64 bytes of opaque white.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 32;
    tga[17] = 0x28;
    tga.insert(tga.end(), 4 * 4 * 4, 0xFF);
    const uint16_t codes[3] = {'A', 'V', 0x0416};
    const int glyphs = version == '1' ? 3 : 2;
    put32(10);  // line height
    put32(4);
    put32(4);
    put32(static_cast<uint32_t>(tga.size()));
    put32(static_cast<uint32_t>(glyphs));
    put32(1);
    // Each glyph record is 32 bytes: a 2-byte code, 2 zero bytes, and seven 32-bit values. Glyph
    // 'A' therefore starts at offset 32, right after the header.
    for (int g = 0; g < glyphs; ++g) {
        out.push_back(static_cast<uint8_t>(codes[g]));
        out.push_back(version == '1' ? static_cast<uint8_t>(codes[g] >> 8) : 0);
        out.push_back(0);
        out.push_back(0);
        for (int v : {g, 1, 0, 0, 2, 2, 7 + g})  // offset x = g, offset y = 1, 2x2 cell, advance 7 + g
            put32(static_cast<uint32_t>(v));
    }
    // The kerning entry is two 2-byte codes followed by a signed 32-bit adjustment.
    out.insert(out.end(), {'A', 0, 'V', 0});
    put32(static_cast<uint32_t>(kerning));
    out.insert(out.end(), tga.begin(), tga.end());
    return out;
}

TEST(FontTest, CorruptFilesAreRejectedWithoutReadingOutsideTheData)
{
    RecordingDeviceHolder holder;
    const std::vector<uint8_t> good = TinyFont();
    // Each case either writes value over the 32-bit field at offset, or, when cut is set,
    // truncates the file to offset bytes. Three glyphs claimed with only two records is already
    // too many.
    struct Case {
        const char* name;
        size_t offset;  // a 32-bit field to overwrite, or the size to cut to
        uint32_t value;
        bool cut;
    } cases[] = {
        {"huge glyph count", 24, 0x10000000, false},
        {"glyph count one too many", 24, 3, false},
        {"huge kerning count", 28, 0xFFFFFFFF, false},
        {"image larger than the file", 20, 0x7FFFFFFF, false},
        {"zero atlas width", 12, 0, false},
        {"wrong magic", 0, 0x30746E67, false},
        {"cut inside the image", good.size() - 1, 0, true},
        {"cut inside the header", 20, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.cut)
            bytes.resize(c.offset);
        else
            std::memcpy(bytes.data() + c.offset, &c.value, 4);
        // An exact-size heap copy, so AddressSanitizer sees any read past the end.
        auto exact = std::make_unique<uint8_t[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        // The log position is taken before parsing, so only lines from this parse are searched.
        const size_t logStart = g_Log.Position();
        Font font;
        EXPECT_FALSE(font.ParseFnt(exact.get(), bytes.size()));
        // A rejected file leaves no glyph defined.
        EXPECT_FALSE(font.GetGlyph('A').defined);
        EXPECT_NE(g_Log.TextSince(logStart).find("Font: "), std::string::npos) << "a log line names the fault";
    }
    Font font;
    // The unmodified file parses, so each failure above comes from its single change.
    EXPECT_TRUE(font.ParseFnt(good.data(), good.size()));
}

TEST(FontTest, KerningSnappingAndMeasuring)
{
    RecordingDeviceHolder holder;
    const std::vector<uint8_t> bytes = TinyFont();
    Font font;
    ASSERT_TRUE(font.ParseFnt(bytes.data(), bytes.size()));
    CachedText text(&font);
    // 'A' advances 7, 'V' 8, and the A-V kerning is -2: 7 - 2 + 8 = 13.
    EXPECT_EQ(text.MeasureText("AV", 1.0f), 7 - 2 + 8);
    EXPECT_EQ(text.MeasureText("AV", 2.0f), 2 * (7 - 2 + 8));
    EXPECT_EQ(text.MeasureText("A?V", 1.0f), 7 + 8) << "a byte without a glyph adds nothing and breaks the pair";
    // 10.2 snaps to floor 10 + 0.5. The returned width is 13, as measured.
    EXPECT_EQ(text.DrawText("AV", {10.2f, 3.9f}, {1, 1, 1, 1}, 1.0f), 13);
    text.DrawText("A", {10.9f, 3.0f}, {1, 1, 1, 1}, 1.0f);
    text.DrawText("xyz", {0, 0}, {1, 1, 1, 1}, 1.0f);  // no glyphs: no quads, but counted
    // 2 + 1 + 3 characters queued, yet only three quads result, since 'x', 'y' and 'z' have no
    // glyph.
    EXPECT_EQ(text.GetQueuedCharacters(), 6u);

    holder.device->BeginScene();
    text.FlushBatch();
    holder.device->EndScene();
    EXPECT_EQ(text.GetQuadCount(), 3u);
    ASSERT_EQ(holder.device->Draws().size(), 1u);
    const auto& draw = holder.device->Draws()[0];
    // Stream 0 is a recording buffer, so the built vertices can be read at the draw's offset.
    auto* vb = static_cast<platform::d3d9::RecordingVertexBuffer*>(draw.Streams[0]);
    struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
        float u, v;
    } quads[12];
    std::memcpy(quads, vb->Bytes().data() + draw.StreamOffsets[0], sizeof quads);
    EXPECT_EQ(quads[0].x, 10.5f) << "snapped to floor + 0.5";
    // y snaps from 3.9 to 3.5, plus the glyph's offset y of 1.
    EXPECT_EQ(quads[0].y, 4.5f);
    EXPECT_EQ(quads[4].x, 10.5f + 7 - 2 + 1) << "V starts after A's advance, the kerning and its own offset";
    EXPECT_EQ(quads[8].x, 10.5f) << "10.2 and 10.9 both start at 10.5";
    // u reaches 0.5 at the right edge of a 2-texel cell in the 4-texel atlas.
    EXPECT_EQ(quads[2].u, 0.5f);
}

TEST(FontTest, QuadsCoverTheInkWithOneTexelOfMarginOrTheInkAloneAtScaleOne)
{
    RecordingDeviceHolder holder;
    // 'A' gets the whole 4x4 atlas as its cell, with ink in texel (1, 2) only; 'V' keeps its 2x2
    // cell in the top-left corner, which then holds no ink.
    std::vector<uint8_t> bytes = TinyFont();
    // Overwrites a little-endian 32-bit field in place.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Fields +20 and +24 of 'A''s record are its cell width and height, set to the whole 4 texels.
    put32(32 + 20, 4);
    put32(32 + 24, 4);
    const size_t texels = bytes.size() - 4 * 4 * 4;
    for (size_t i = 0; i < 16; ++i)
        bytes[texels + i * 4 + 3] = i == 2 * 4 + 1 ? 0xFF : 0x00;
    Font font;
    ASSERT_TRUE(font.ParseFnt(bytes.data(), bytes.size()));

    const Font::Glyph& a = font.GetGlyph('A');
    EXPECT_EQ(a.offsetX, 0.0f) << "the ink's left margin is the cell's edge";
    // The quad adds one texel of margin around the ink. Ink at column 1, row 2 gives a 3x3 quad
    // from column 0 and row 1, shifted by the glyph's offset y of 1.
    EXPECT_EQ(a.offsetY, 1.0f + 1.0f);
    EXPECT_EQ(a.cellWidth, 3.0f);
    EXPECT_EQ(a.cellHeight, 3.0f);
    EXPECT_EQ(a.uv, (std::array<float, 8>{0.0f, 0.25f, 0.75f, 0.25f, 0.75f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(font.GetGlyph('V').cellWidth, 0.0f) << "a cell without ink draws nothing";

    EXPECT_TRUE(font.IsTexelExact());
    // The ink-only quad is 1x1 at column 1 and row 2 plus offset y 1, with uv 0.25..0.5 and
    // 0.5..0.75.
    EXPECT_EQ(a.ink.offsetX, 1.0f);
    EXPECT_EQ(a.ink.offsetY, 1.0f + 2.0f);
    EXPECT_EQ(a.ink.width, 1.0f);
    EXPECT_EQ(a.ink.height, 1.0f);
    EXPECT_EQ(a.ink.uv, (std::array<float, 8>{0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f, 0.75f}));

    // At scale 1 the ink alone is drawn (texel to pixel), scaled text keeps the filtering margin.
    struct Case {
        std::vector<float> scales;  // one run of "AVA" each, at 0,0
        size_t draws;               // a draw per change between the two
        float secondQuadX;          // the first run's second A, after the blank V
    } cases[] = {
        {{1.0f}, 1, 0.5f + 7 - 2 + 8 + 1},
        {{2.0f}, 1, 0.5f + (7 - 2 + 8) * 2.0f},
        {{1.0f, 2.0f, 1.0f}, 3, 0.5f + 7 - 2 + 8 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scales.size() << " runs, the first at " << c.scales[0]);
        CachedText text(&font);
        for (float scale : c.scales)
            EXPECT_EQ(text.DrawText("AVA", {0, 0}, {1, 1, 1, 1}, scale), static_cast<int>((7 - 2 + 8 + 7) * scale))
                << "blank glyphs still advance";
        holder.device->ClearDraws();
        holder.device->BeginScene();
        text.FlushBatch();
        holder.device->EndScene();
        // Two quads per run, since the inkless V draws none.
        EXPECT_EQ(text.GetQuadCount(), 2u * c.scales.size());
        ASSERT_EQ(holder.device->Draws().size(), c.draws);
        const auto& draw = holder.device->Draws()[0];
        auto* vb = static_cast<platform::d3d9::RecordingVertexBuffer*>(draw.Streams[0]);
        float x = 0;  // the second quad's first vertex (28-byte vertices)
        // 4 * 28 bytes skips the first quad's four vertices.
        std::memcpy(&x, vb->Bytes().data() + draw.StreamOffsets[0] + 4 * 28, sizeof x);
        EXPECT_EQ(x, c.secondQuadX);
    }
}

TEST(FontTest, RunsQueuedAfterAFlushWaitForTheNextClear)
{
    RecordingDeviceHolder holder;
    const std::vector<uint8_t> bytes = TinyFont();
    Font font;
    ASSERT_TRUE(font.ParseFnt(bytes.data(), bytes.size()));
    CachedText text(&font);
    holder.device->BeginScene();
    text.FlushBatch();
    EXPECT_TRUE(holder.device->Draws().empty()) << "nothing queued: nothing drawn or built";
    EXPECT_FALSE(text.IsBuilt());
    text.DrawText("A", {0, 0}, {1, 1, 1, 1}, 1.0f);
    text.FlushBatch();
    text.DrawText("VVV", {0, 20}, {1, 1, 1, 1}, 1.0f);
    text.FlushBatch();
    // Text queued after a flush is not added to the built batch, so the count stays at the one
    // 'A'.
    EXPECT_EQ(text.GetQuadCount(), 1u);
    text.ClearBatch();
    text.DrawText("VVV", {0, 20}, {1, 1, 1, 1}, 1.0f);
    text.FlushBatch();
    // After ClearBatch the same text builds its three quads.
    EXPECT_EQ(text.GetQuadCount(), 3u);
    holder.device->EndScene();
}

TEST(FontTest, LongTextIsDrawnInChunksThatSixteenBitIndicesReach)
{
    RecordingDeviceHolder holder;
    const std::vector<uint8_t> bytes = TinyFont();
    Font font;
    ASSERT_TRUE(font.ParseFnt(bytes.data(), bytes.size()));
    CachedText text(&font);
    text.DrawText(std::string(20000, 'A').c_str(), {0, 0}, {1, 1, 1, 1}, 1.0f);
    holder.device->BeginScene();
    text.FlushBatch();
    holder.device->EndScene();
    const auto& draws = holder.device->Draws();
    // 16-bit indices reach 65536 vertices, which is 16384 four-vertex quads, so 20000 quads take
    // two draws.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].PrimitiveCount, 2u * 16384u);
    EXPECT_EQ(draws[1].PrimitiveCount, 2u * (20000u - 16384u));
    // The second draw starts at vertex 4 * 16384 = 65536. Its indices restart from 0, with 2 *
    // 3616 triangles.
    EXPECT_EQ(draws[1].BaseVertexIndex, 4 * 16384);
    EXPECT_LE(draws[1].NumVertices, 65536u);
    // Deletes the buffer manager singletons so later tests start with fresh ones.
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
}

TEST(FontTest, WideFontsAndTextMapToTheCodePage)
{
    RecordingDeviceHolder holder;
    const std::vector<uint8_t> bytes = TinyFont('1');
    Font font;
    font.SetCodePage(kCodePageCyrillic);
    ASSERT_TRUE(font.ParseFnt(bytes.data(), bytes.size()));
    EXPECT_TRUE(font.GetGlyph(0xC6).defined) << "U+0416 is byte 0xC6 of Windows-1251";
    CachedText text(&font);
    // UTF-8 D0 96 is U+0416, whose glyph advances 7 + 2 = 9.
    EXPECT_EQ(text.MeasureText("\xD0\x96", 1.0f), 9.0f) << "UTF-8 text is mapped to the same byte";
    EXPECT_EQ(Utf8ToCodePage("\xE2\x82\xAC\xC3\xA9", kCodePageWestern), "\x80\xE9");
    // A character outside the code page and a stray byte each become one '?'.
    EXPECT_EQ(Utf8ToCodePage("\xE4\xB8\x80\xFF", kCodePageWestern), "??");
}

// The fonts the build renders: the Latin and Cyrillic lines of the loading screen have glyphs, and
// every text of the "Screensaver" block has glyphs in the font of its language.
TEST(FontTest, EmbeddedFontsCoverTheScreensaverTexts)
{
    RecordingDeviceHolder holder;
    Font latin, cyrillic, small;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));
    // The main storage resolves this name, unlike the direct resource loads above.
    ASSERT_TRUE(small.Load("SmallFont.fnt")) << "found through the main storage's resources";
    ASSERT_NE(latin.GetTexture(), nullptr);
    EXPECT_EQ(latin.GetLineHeight(), 43);
    EXPECT_EQ(cyrillic.GetLineHeight(), 43);
    EXPECT_LT(small.GetLineHeight(), 43);
    EXPECT_EQ(cyrillic.GetCodePage(), kCodePageCyrillic);
    for (int c = 32; c < 127; ++c)
        EXPECT_TRUE(latin.GetGlyph(static_cast<unsigned char>(c)).defined && small.GetGlyph(static_cast<unsigned char>(c)).defined) << c;
    for (int c = 0xC0; c <= 0xFF; ++c)
        EXPECT_TRUE(cyrillic.GetGlyph(static_cast<unsigned char>(c)).defined) << c;
    size_t kerned = 0;
    for (int c = 0; c < 256; ++c)
        kerned += latin.GetGlyph(static_cast<unsigned char>(c)).kerning.size();
    EXPECT_GT(kerned, 100u);

    std::ifstream file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/Languages.xml");
    std::stringstream content;
    content << file.rdbuf();
    const std::string xml = content.str();
    const size_t start = xml.find("<TextBlock Tag=\"Screensaver\">");
    ASSERT_NE(start, std::string::npos);
    // The block runs from its opening tag up to its first closing tag.
    const std::string block = xml.substr(start, xml.find("</TextBlock>", start) - start);
    const std::regex entry = MakeRegex("<String Lang=\"([a-z]+)\" Text=\"([^\"]*)\"");
    size_t checked = 0;
    for (const std::smatch& found : RegexSearchAll(block, entry)) {
        const std::string language = found[1];
        std::string text = found[2];
        // Entities are replaced in this order, with "&amp;" last, so "&amp;lt;" becomes "&lt;" and
        // is not decoded a second time into "<". A newline entity becomes a space.
        for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"},
                                            {"&gt;", ">"}, {"&apos;", "'"}, {"&#10;", " "}, {"&amp;", "&"}})
            for (size_t at; (at = text.find(entity)) != std::string::npos;)
                text.replace(at, entity.size(), plain);
        const Font& font = language == "ru" ? cyrillic : latin;
        const std::string bytes = Utf8ToCodePage(text, font.GetCodePage());
        // Question marks already in the text are counted, so any extra '?' after mapping marks a
        // character the code page lacks.
        const size_t questions = std::count(text.begin(), text.end(), '?');
        EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '?')), questions)
            << language << ": \"" << text << "\" has a character outside the code page";
        for (unsigned char c : bytes)
            EXPECT_TRUE(font.GetGlyph(c).defined) << language << ": no glyph for byte " << int(c) << " in \"" << text << "\"";
        ++checked;
    }
    // More than ten entries must be seen, so a regex matching nothing cannot pass.
    EXPECT_GT(checked, 10u);
}

}  // namespace
