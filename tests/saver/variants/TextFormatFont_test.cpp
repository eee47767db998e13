// The text-format font on the recording device: the descriptor's quirks and bad lines, sizes and
// colours, and the draws of a line (background, pieces of 200 characters, glyphs by byte).

#include "VariantTestSupport.h"
#include "saver/variants/TextFormatFont.h"
#include "support/LogCount.h"
#include "support/ScopedTestDirs.h"
#include "Utils/Font.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testing_support::LogCount;
using variant_test::DeviceTest;

// Three glyphs are defined: 'A' (65), 0x80 and space. Base 20 and y offset 10 are chosen so that
// the expected values below show 6 taken from the base and 7 from each y offset. The kerning line
// pairs 'A' with itself.
const char* const kDescriptor =
    "info face=\"Test\" size=14\n"
    "common lineHeight=16 base=20 scaleW=256 scaleH=128 pages=1\n"
    "page id=0 file=\"test.tga\"\n"
    "chars count=3\n"
    "char id=65 x=16 y=32 width=8 height=12 xoffset=1 yoffset=10 xadvance=9 page=0 chnl=15\n"
    "char id=128 x=0 y=0 width=4 height=4 xoffset=0 yoffset=7 xadvance=5 page=0 chnl=15\n"
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=7 xadvance=4 page=0 chnl=15\n"
    "kerning first=65 second=65 amount=-1\n";

// ParseDescription reads from a stream, so the text is wrapped in an istringstream.
void Parse(TextFormatFont& font, const std::string& text)
{
    std::istringstream in(text);
    font.ParseDescription(in);
}

TEST(TextFormatFontDescriptor, CommonAndCharLines)
{
    TextFormatFont font;
    Parse(font, kDescriptor);
    EXPECT_EQ(font.GetBase(), 14u) << "base minus 6";
    EXPECT_EQ(font.GetTextHeight(), 14.0f);
    EXPECT_EQ(font.GetLineHeight(), 16u);
    const TextFormatGlyph& a = font.GetGlyph('A');
    // Texture coordinates are pixel positions divided by the common line's scaleW and scaleH: 16 /
    // 256 = 0.0625, and 32 / 128 = 0.25.
    EXPECT_FLOAT_EQ(a.u, 16.0f / 256);
    EXPECT_FLOAT_EQ(a.v, 32.0f / 128);
    EXPECT_FLOAT_EQ(a.du, 8.0f / 256);
    EXPECT_FLOAT_EQ(a.dv, 12.0f / 128);
    EXPECT_EQ(a.yoffset, 3.0f) << "y offset minus 7";
    EXPECT_EQ(a.xadvance, 9.0f);
    EXPECT_EQ(font.GetGlyph(0x80).xadvance, 5.0f);
    // 27 is the sum of the advances 9 + 9 + 5 + 4. The kerning line's -1 for the A-A pair does not
    // show in the measure.
    EXPECT_EQ(font.MeasureText("AA\x80 "), 27u);
    // A height of 28 over the text height of 14 gives scale 2, so the same text measures 54.
    font.SetHeight(28);
    EXPECT_EQ(font.GetScale(), 2.0f);
    EXPECT_EQ(font.MeasureText("AA\x80 "), 54u);

    // The colour is read as ARGB: alpha 0x80 becomes 128 / 255, red 0xFF becomes 1.0, and green
    // and blue become 0.
    font.SetBackgroundColor(0x80FF0000);
    const float* background = font.GetBackgroundColor();
    EXPECT_EQ(background[0], 1.0f);
    EXPECT_EQ(background[1], 0.0f);
    EXPECT_EQ(background[2], 0.0f);
    EXPECT_FLOAT_EQ(background[3], 128.0f / 255);
}

TEST(TextFormatFontDescriptor, BadLinesAreIgnored)
{
    struct Case {
        const char* what;
        std::string text;
        // This is whether 'A' ends up with its advance of 9; a glyph that was never set reads an
        // advance of 0.
        bool glyphA;
    };
    const std::string common = "common lineHeight=16 base=20 scaleW=256 scaleH=128 pages=1\n";
    const std::string charA = "char id=65 x=16 y=32 width=8 height=12 xoffset=1 yoffset=10 xadvance=9 page=0\n";
    // Rejected: char lines before the common line, ids outside 0 to 255, a chars line, a char line
    // cut off before its advance, and a zero texture width. Overlong lines and a missing final
    // line end do not cost a valid 'A'.
    const Case cases[] = {
        {"plain", common + charA, true},
        {"char line before the common line", charA + common, false},
        {"negative id", common + "char id=-65 x=16 y=32 width=8 height=12 xoffset=1 yoffset=10 xadvance=9 page=0\n",
         false},
        {"id past 255", common + "char id=321 x=16 y=32 width=8 height=12 xoffset=1 yoffset=10 xadvance=9 page=0\n",
         false},
        {"chars line", common + "chars count=65\n", false},
        {"truncated char line", common + "char id=65 x=16 y=32 width=8 heig", false},
        {"texture size 0", "common lineHeight=16 base=20 scaleW=0 scaleH=128 pages=1\n" + charA, false},
        {"a line of 5,000 characters first", common + std::string(5000, 'q') + "\n" + charA, true},
        {"a char line with 5,000 characters after its fields", common + charA.substr(0, charA.size() - 1) +
                                                                    std::string(5000, ' ') + "chnl=15\n",
         true},
        {"no line end at all", common + charA.substr(0, charA.size() - 1), true},
    };
    for (const Case& c : cases) {
        TextFormatFont font;
        Parse(font, c.text);
        EXPECT_EQ(font.GetGlyph('A').xadvance, c.glyphA ? 9.0f : 0.0f) << c.what;
    }
    // Two char lines before the common line raise the count by one, so the message is logged once
    // per parse, not once per line.
    const size_t before = LogCount("TextFormatFont: char lines before the common line ignored\n");
    TextFormatFont font;
    Parse(font, charA + charA + common);
    EXPECT_EQ(LogCount("TextFormatFont: char lines before the common line ignored\n"), before + 1);
}

// A descriptor and a blank 32-bit atlas on disk, loaded as set-up does.
class TextFormatFontDraw : public DeviceTest {
protected:
    // Header bytes follow the TGA layout: type 2, width 256 in bytes 12 and 13 low byte first,
    // height 128, 32 bits per pixel and descriptor 0x28. Zeroed pixels follow. The descriptor's
    // page line names test.tga.
    TextFormatFontDraw()
    {
        std::ofstream(dir / "test.fnt", std::ios::binary) << kDescriptor;
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 0;
        tga[13] = 1;  // 256 wide
        tga[14] = static_cast<char>(128);
        tga[16] = 32;
        tga[17] = 0x28;
        tga.append(256 * 128 * 4, '\0');
        std::ofstream(dir / "test.tga", std::ios::binary) << tga;
        EXPECT_EQ(font.InitFromFile(holder.device, dir / "test"), S_OK);
        EXPECT_NE(font.GetTexture(), nullptr);
        // Clearing drops the load's calls, so the tests count only their own draws.
        holder.device->ClearCalls();
    }
    // This body runs before DeviceTest's destructor deletes the buffer managers, so the shared
    // buffers are released while those managers still exist.
    ~TextFormatFontDraw() override
    {
        // The draws leave the font's texture bound, as every draw does.
        holder.device->SetTexture(0, nullptr);
        Font::ReleaseSharedBuffers();
    }
    // The primitive counts of the draws, indexed draws and others apart.
    std::vector<long> Draws(const std::string& kind) const
    {
        // The count is the number after the last comma of each call whose text starts with the
        // kind and an opening parenthesis.
        std::vector<long> counts;
        for (const std::string& call : holder.device->Calls())
            if (call.rfind(kind + "(", 0) == 0)
                counts.push_back(std::stol(call.substr(call.find_last_of(',') + 1)));
        return counts;
    }
    size_t AllDraws() const
    {
        const auto& calls = holder.device->Calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Draw", 0) == 0; }));
    }

    // The font is declared after the directory, so it is destroyed first.
    testing_support::ScratchDir dir;
    TextFormatFont font;
};

TEST_F(TextFormatFontDraw, OneDrawPerPieceOfTwoHundredAndTheBackgroundOnce)
{
    holder.device->BeginScene();
    font.DrawText(10, 20, "AAA");
    // Three glyphs give 6 primitives, two triangles each.
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), std::vector<long>{6});
    EXPECT_EQ(AllDraws(), 1u) << "no background while its alpha is 0";

    holder.device->ClearCalls();
    font.DrawText(10, 20, std::string(450, 'A'));
    // 450 characters split into pieces of 200, 200 and 50, which give 400, 400 and 100 triangles.
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), (std::vector<long>{400, 400, 100}));

    holder.device->ClearCalls();
    font.SetBackgroundColor(0x80000000);
    font.DrawText(10, 20, "");
    EXPECT_EQ(AllDraws(), 1u) << "an empty text still gets its background";
    // A state level of 0 shows that the draws closed every state level they opened.
    EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);
    holder.device->EndScene();
}

TEST(TextFormatFontFiles, MissingFilesFailWithBuffersInPlace)
{
    RecordingDeviceHolder holder;
    {
        // The inner scope destroys the font before the buffer managers are deleted by hand; this
        // test has no DeviceTest to do that.
        TextFormatFont font;
        EXPECT_TRUE(FAILED(font.InitFromFile(holder.device, "/nonexistent/font")));
        EXPECT_TRUE(FAILED(font.InitFromResource(holder.device, 60001, 60002)));
    }
    CIndexBufferManager::DeleteInstance();
    CVertexBufferManager::DeleteInstance();
}

}  // namespace
