// Pixels of the engine's screen-space helpers, fonts and render targets on the OpenGL back end:
// small frames read back after Present and compared with what Direct3D's formulas give.
// VELLMOOR_DUMP_PIXELS=<dir> keeps every frame as a PNG (relative: inside this test's build directory).

#include "Graphics/RenderToTexture.h"
#include "Utils/BufferManager.h"
#include "Utils/DXUtil.h"
#include "Utils/Font.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/GLBackend.h"
#include "support/CachedDefaults.h"
#include "support/GLPixelTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The frame size that GLPixelTest reads back.
constexpr UINT kWidth = 160;
constexpr UINT kHeight = 64;

// In ARGB, shift 0 gives blue, 8 green and 16 red.
int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Compares blue, green and red only, so alpha never fails a match.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

class DrawingPixels : public testing_support::GLPixelTest {
protected:
    DrawingPixels() : GLPixelTest(kWidth, kHeight) {}
    // A 4x4 texture filled with one colour. Each row starts at rect.Pitch, which can be wider than
    // 16 bytes. The caller releases it.
    IDirect3DTexture9* SolidTexture(D3DCOLOR color)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        texture->LockRect(0, &rect, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch + 4 * x, &color, 4);
        texture->UnlockRect(0);
        return texture;
    }
};

TEST_F(DrawingPixels, TexturedRectOpaqueHalfAndOnTheMidGreyPath)
{
    IDirect3DTexture9* red = SolidTexture(0xFFE02010);
    IDirect3DTexture9* grey = SolidTexture(0xFF7F7F7F);
    const D3DCOLOR background = 0xFF2080C0;
    struct Case {
        const char* name;
        IDirect3DTexture9* texture;
        BYTE alpha;
        D3DBLEND source, destination;
        bool blend;
        uint32_t inside;
    } cases[] = {
        {"opaque", red, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFFE02010},
        // 128/255 of the texture over the background.
        {"alpha 128", red, 128, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0xFF805068},
        // Picture x background doubled: mid-grey leaves the background as it was.
        {"mid-grey DESTCOLOR/SRCCOLOR", grey, 200, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true, background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(background);
        // The right and bottom edges are exclusive: pixels 10..49 and 8..39 are covered, which is
        // what checks at 49,39 and at 50 and 9 expect.
        DXUtil::DrawTexturedRect(device, RECT{10, 8, 50, 40}, c.texture, c.alpha, c.source, c.destination, c.blend,
                                 0xFFFFFFFF);
        const auto pixels = End();
        EXPECT_TRUE(Near(At(pixels, 30, 20), c.inside, 3)) << std::hex << At(pixels, 30, 20);
        EXPECT_TRUE(Near(At(pixels, 10, 8), c.inside, 3)) << "first pixel covered: " << std::hex << At(pixels, 10, 8);
        EXPECT_TRUE(Near(At(pixels, 49, 39), c.inside, 3)) << "last pixel covered: " << std::hex << At(pixels, 49, 39);
        EXPECT_EQ(At(pixels, 50, 20), background) << "right of the rectangle";
        EXPECT_EQ(At(pixels, 9, 20), background) << "left of it";
    }
    red->Release();
    grey->Release();
}

TEST_F(DrawingPixels, DrawRectBlendsTheTextureOverTheOrigin)
{
    IDirect3DTexture9* half = SolidTexture(0x80FFFFFF);
    Begin(0xFF000000);
    DXUtil::DrawRect(device, 32, 16, half);
    const auto pixels = End();
    // Half-alpha white over black gives 0x80. Pixels (32,0) and (0,16) staying black shows the
    // 32x16 size is exclusive.
    EXPECT_TRUE(Near(At(pixels, 0, 0), 0xFF808080, 2)) << std::hex << At(pixels, 0, 0);
    EXPECT_TRUE(Near(At(pixels, 31, 15), 0xFF808080, 2));
    EXPECT_EQ(At(pixels, 32, 0), 0xFF000000u);
    EXPECT_EQ(At(pixels, 0, 16), 0xFF000000u);
    half->Release();
}

TEST_F(DrawingPixels, RenderToTextureRoundTripAlsoAfterADeviceLoss)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Create(device, true, 16, 16, D3DFMT_A8R8G8B8), D3D_OK);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first" : "after a device loss");
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // A different clear colour on each pass: yellow 0xFFFFFF00 first, green 0xFF00FF00 after
        // the reset. A texture left over from before the loss would show the wrong one.
        target.SetClearColor(D3DXCOLOR(pass == 0 ? 1.0f : 0.0f, 1.0f, 0.0f, 1.0f));
        ASSERT_EQ(target.BeginScene(true), D3D_OK);
        ASSERT_EQ(target.EndScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The 16x16 texture is stretched over a 20x20 rectangle, and pixel 10,10 lies well inside
        // it.
        DXUtil::DrawTexturedRect(device, RECT{0, 0, 20, 20}, target.GetTexture(), 255, D3DBLEND_ONE, D3DBLEND_ZERO,
                                 false, 0xFFFFFFFF);
        const auto pixels = End();
        EXPECT_EQ(At(pixels, 10, 10), pass == 0 ? 0xFFFFFF00u : 0xFF00FF00u) << std::hex << At(pixels, 10, 10);
        if (pass == 0) {
            // The device is lost and then reset through CGraphicsDevice with the same parameters,
            // before the second pass uses the same target again.
            ASSERT_TRUE(platform::d3d9::LoseOpenGLDevice(device));
            D3DPRESENT_PARAMETERS pp = Params();
            ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&pp));
        }
    }
}

TEST_F(DrawingPixels, CachedDefaultsEqualTheDevicesOwnStatesAfterSetDeviceAndReset)
{
    ExpectCachedDefaultsMatchDevice(device);
    // A state is moved off its default before the loss, so the second check follows a change made
    // through the cache.
    CGraphicsDevice::Instance()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_TRUE(platform::d3d9::LoseOpenGLDevice(device));
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&pp));
    ExpectCachedDefaultsMatchDevice(device);
}

// Ink of the text lies inside the box its measure gives: from the pen position, the measured width
// wide and a line high (one pixel of filtering allowed around it).
TEST_F(DrawingPixels, LatinAndCyrillicLinesInkOnlyInsideTheirMeasuredBox)
{
    struct Case {
        const char* resource;
        const char* text;
    } cases[] = {{"NEWFONT.FNT", "Harbour AV"}, {"RUSFONT.FNT", "\xD0\x9C\xD0\xBE\xD1\x80\xD0\xB5 \xD0\x96"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        Font font;
        ASSERT_TRUE(font.LoadFromResource(c.resource));
        ASSERT_NE(font.GetTexture(), nullptr);
        CachedText text(&font);
        // The returned width sets the box. Requiring more than 40 keeps the box from being
        // trivially small.
        const int width = text.DrawText(c.text, {8.0f, 6.0f}, {1, 1, 1, 1}, 1.0f);
        ASSERT_GT(width, 40);
        Begin(0xFF000000);
        text.FlushBatch();
        const auto pixels = End();
        int inked = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                // The ink is white, so a green channel below 40 counts as background.
                if (Channel(At(pixels, x, y), 8) < 40)
                    continue;
                ++inked;
                // Written as x + 1 >= 8, the unsigned comparison allows one pixel left of the pen
                // without wrapping. The box runs from 7 to 8 + width + 1 across and from 5 to 6 +
                // line height + 1 down.
                EXPECT_TRUE(x + 1 >= 8 && x <= 8u + width + 1 && y + 1 >= 6 && y <= 6u + font.GetLineHeight() + 1)
                    << "ink at " << x << "," << y;
            }
        // Guards against an empty frame passing the box check.
        EXPECT_GT(inked, 100);
    }
}

// At scale 1 on whole pixels each atlas texel must land on exactly one pixel, unblurred: the frame
// equals the glyph's texels (white ink over black: the texel's alpha), under one shift for all runs.
TEST_F(DrawingPixels, TextAtItsAtlasSizeShowsEachTexelOnOnePixel)
{
    Font font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT atlas{};
    ASSERT_EQ(font.GetTexture()->LockRect(0, &atlas, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint8_t> alpha(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            alpha[y * desc.Width + x] = static_cast<const uint8_t*>(atlas.pBits)[y * atlas.Pitch + 4 * x + 3];
    font.GetTexture()->UnlockRect(0);

    struct Run {
        const char* glyph;
        float x, y;
    } runs[] = {{"A", 4.0f, 2.0f}, {"g", 40.7f, 4.2f}, {"W", 80.0f, 1.9f}, {"%", 124.5f, 3.0f}};
    CachedText text(&font);
    for (const Run& r : runs)
        text.DrawText(r.glyph, {r.x, r.y}, {1, 1, 1, 1}, 1.0f);
    Begin(0xFF000000);
    text.FlushBatch();
    const auto pixels = End();

    // The expected picture of one run placed with its top-left texel at (left, top).
    auto matches = [&](const Run& r, int dx, int dy, std::string* why) {
        const Font::Glyph& g = font.GetGlyph(static_cast<unsigned char>(r.glyph[0]));
        // The glyph's normalised top-left texture coordinate is scaled by the atlas size and
        // rounded to a whole texel.
        const int u0 = static_cast<int>(std::lround(g.uv[0] * desc.Width));
        const int v0 = static_cast<int>(std::lround(g.uv[1] * desc.Height));
        const int left = static_cast<int>(std::floor(r.x) + g.offsetX) + dx;
        const int top = static_cast<int>(std::floor(r.y) + g.offsetY) + dy;
        if (left < 0 || top < 0 || left + g.cellWidth > kWidth || top + g.cellHeight > kHeight) {
            if (why)
                *why = "the glyph leaves the frame";
            return false;
        }
        for (int y = 0; y < static_cast<int>(g.cellHeight); ++y)
            for (int x = 0; x < static_cast<int>(g.cellWidth); ++x) {
                const int want = alpha[static_cast<size_t>(v0 + y) * desc.Width + u0 + x];
                const uint32_t got = At(pixels, static_cast<UINT>(left + x), static_cast<UINT>(top + y));
                // want * 0x010101 puts the alpha into all three channels: the white ink's grey
                // over black.
                if (!Near(got, static_cast<uint32_t>(want * 0x010101), 1)) {
                    if (why)
                        *why = "pixel " + std::to_string(left + x) + "," + std::to_string(top + y) + " is " +
                               std::to_string(Channel(got, 8)) + ", the texel " + std::to_string(want);
                    return false;
                }
            }
        return true;
    };
    // 9 marks "not found", since real shifts are -1..1. The break only leaves the inner loop, and
    // the outer condition then stops the search.
    int shiftX = 9, shiftY = 9;
    for (int dy = -1; dy <= 1 && shiftX == 9; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (matches(runs[0], dx, dy, nullptr)) {
                shiftX = dx;
                shiftY = dy;
                break;
            }
    ASSERT_NE(shiftX, 9) << "the first glyph's texels are nowhere one to one on the pixels";
    // The single shift found for "A" must then fit every run.
    for (const Run& r : runs) {
        std::string why;
        EXPECT_TRUE(matches(r, shiftX, shiftY, &why)) << r.glyph << " at " << r.x << "," << r.y << ": " << why;
    }
}

TEST_F(DrawingPixels, TuningEditorDrawsWithTheRealFont)
{
    Font font;
    ASSERT_TRUE(font.LoadFromResource("SMALLFONT.FNT"));
    CachedText text(&font);
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("Water.Level 0.5 0.01 <0, 1>\nWater.Waves 3 (int)\nSky.Stars 1 (bool)\n"));
    // 116 is the F5 key code, which opens every branch of the tree.
    tuning.OnKeyDown(116);  // F5: everything open
    tuning.SelectPath({"Water", "Level"}, -1);
    TuningDrawSettings settings;
    settings.posX = 4;
    settings.posY = 24;
    settings.linesShown = 1;
    settings.backgroundOn = true;
    settings.background = {0.0f, 0.0f, 1.0f, 0.5f};
    // Draws all text in white, so the "white" count below finds the lines.
    settings.branches = settings.leaves = settings.values = settings.activeAdd = {1, 1, 1, 1};
    Begin(0xFF000000);
    tuning.Draw(text, settings);
    text.FlushBatch();
    const auto pixels = End();
    int white = 0, blue = 0;
    for (uint32_t p : pixels) {
        // "White" counts pixels whose red and green are both above 128. "Blue" counts the
        // half-alpha blue panel over black, about 128 blue with little red.
        white += Channel(p, 16) > 128 && Channel(p, 8) > 128;
        blue += Channel(p, 0) > 100 && Channel(p, 16) < 40;
    }
    EXPECT_GT(white, 60) << "the lines' text";
    EXPECT_GT(blue, 200) << "the background panels";
}

}  // namespace
