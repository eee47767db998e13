// Pixels of the engine variants on the OpenGL back end (Mesa's llvmpipe, headless): texture fills
// read back through LockRect, a mesh clipped on the processor against the same mesh clipped by GL,
// a text-format font line over its background, and a frame of the debug overlay.
// VELLMOOR_DUMP_PIXELS=<dir> keeps every frame as a PNG (relative: inside this test's build directory).

#include "Utils/BufferManager.h"
#include "Utils/DebugInfo.h"
#include "Utils/Font.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "saver/variants/FrustumClipper.h"
#include "saver/variants/TextFormatFont.h"
#include "saver/variants/TextureFill.h"
#include "support/GLPixelTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks engine drawing code against the pixels a 96 × 96 GL target actually receives. Each
// drawing test opens a frame with Begin(clear colour), draws through the device or through the
// engine singletons that wrap it, and takes the finished frame from End() as 32-bit ARGB pixels,
// read one at a time with At(x, y). The clipper test draws one mesh twice, raw and through
// CFrustumClipper, and compares the two frames pixel by pixel. The other tests compare a single
// frame against boxes and colours worked out from the drawing's own inputs.
constexpr UINT kSize = 96;

// Every frame of the fixture is kSize pixels square, so the loops below can run over kSize in both
// directions.
class VariantPixels : public testing_support::GLPixelTest {
protected:
    VariantPixels() : GLPixelTest(kSize, kSize) {}
};

TEST_F(VariantPixels, TextureFillThroughTheBackEndsLocks)
{
    // One texture format, the byte size of its texel, and the packed value that the fill colour
    // (1, 0.5, 0) must leave in it.
    struct Case {
        D3DFORMAT format;
        UINT bytes;
        uint32_t expected;
    };
    // Red full, green about half, blue zero, each in its format's own packing: for R5G6B5, 0xFBE0
    // splits into red 31 of 31, green 31 of 63 and blue 0.
    const Case cases[] = {
        {D3DFMT_A4R4G4B4, 2, 0x7F70}, {D3DFMT_R5G6B5, 2, 0xFBE0}, {D3DFMT_A8R8G8B8, 4, 0x7FFF7F00}};
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        // A level count of 0 asks for the whole mip chain, so the 8 × 8 texture has levels 8, 4, 2
        // and 1 texels wide, and the loop below checks all four.
        ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // The fill function ignores its coordinates, so every texel of every level must end up
        // holding the same colour.
        FillTextureFromFunction(texture, [](uint32_t, uint32_t, uint32_t) { return D3DXVECTOR3(1.0f, 0.5f, 0.0f); });
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            uint32_t last = 0;
            // The last texel of the last row lies (Height − 1) × Pitch + (Width − 1) × bytes into
            // the lock, for example 7 × Pitch + 14 for the 8 × 8 level of a 2-byte format. Reading
            // it checks both that the fill followed the pitch and that it reached the end. Copying
            // only c.bytes into a zeroed uint32_t puts a 2-byte texel into the low half on a
            // little-endian host.
            std::memcpy(&last,
                        static_cast<const uint8_t*>(locked.pBits) + (desc.Height - 1) * locked.Pitch +
                            (desc.Width - 1) * c.bytes,
                        c.bytes);
            texture->UnlockRect(level);
            EXPECT_EQ(last, c.expected) << "format " << c.format << " level " << level;
        }
        texture->Release();
    }
}

// Memory layout for D3DFVF_XYZ | D3DFVF_DIFFUSE: the position comes first, then one packed ARGB
// colour, 16 bytes per vertex.
struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
};

// The eye sits at the origin and, with an identity view, looks down +z. The left-handed projection
// has a 1.2 rad field of view, aspect 1, a near plane at z = 1 and a far plane at z = 20. Both the
// GL transforms and the clipper read this one camera.
class PerspectiveCamera : public ICameraView {
public:
    PerspectiveCamera()
    {
        D3DXMatrixIdentity(&view);
        D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 20.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return {0, 0, 0}; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }
    D3DXMATRIX view, projection;
};

TEST_F(VariantPixels, ClippedMeshLooksAsGLClipsIt)
{
    // Triangles reaching past every plane of the frustum, the eye's plane and the far plane included.
    const std::vector<ColouredVertex> vertices = {
        {-30, -4, 6, 0xFFFF0000},  {30, -6, 8, 0xFF00FF00},   {0, 25, 10, 0xFF0000FF},
        {-3, -3, -4, 0xFFFFFF00},  {4, -2, 12, 0xFF00FFFF},   {-1, 4, 40, 0xFFFF00FF},
        {2, 2, 0.5f, 0xFFFFFFFF},  {9, -1, 30, 0xFF804020},   {-6, 9, 3, 0xFF2040C0},
        {-0.5f, -0.5f, 5, 0xFF10E010}, {0.5f, -0.5f, 5, 0xFFE01010}, {0, 0.6f, 5, 0xFF1010E0},
    };
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    PerspectiveCamera camera;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // GL gets the same world, view and projection that the clipper takes from the camera, so both
    // cut against one frustum.
    helper->SetTransform(D3DTS_WORLD, &identity);
    helper->SetTransform(D3DTS_VIEW, &camera.view);
    helper->SetTransform(D3DTS_PROJECTION, &camera.projection);
    // Lighting is off, culling is off so triangles of either winding are drawn, and there is no
    // depth test, so overlaps follow draw order.
    helper->SetRenderState(D3DRS_LIGHTING, FALSE);
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Colour comes straight from the vertex diffuse, with no texture involved.
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(fvf);

    // First frame: GL clips the raw mesh itself.
    Begin(0xFF000000);
    // 12 indices give 4 triangles.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                   indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(ColouredVertex));
    const std::vector<uint32_t> byGL = End();

    // The mesh is copied into engine buffers because the clipper takes buffer objects, not user
    // memory.
    auto vb = CVertexBufferManager::Instance()->CreateBuffer(UINT(vertices.size() * sizeof(ColouredVertex)), fvf,
                                                             D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Mesh");
    std::memcpy(vb->Lock(true), vertices.data(), vertices.size() * sizeof(ColouredVertex));
    auto ib = CIndexBufferManager::Instance()->CreateBuffer(UINT(indices.size() * 2), D3DFMT_INDEX16,
                                                            D3DUSAGE_WRITEONLY, false, "Mesh");
    std::memcpy(ib->Lock(true), indices.data(), indices.size() * 2);
    CFrustumClipper clipper(&camera);
    clipper.Setup(vb, ib);
    // The identity world matrix, the same one that D3DTS_WORLD holds.
    clipper.Clip(identity);
    // Cutting a triangle at a plane adds vertices, so a mesh reaching past the planes must come
    // out with more than its 12.
    ASSERT_GT(clipper.GetVertexCount(), vertices.size()) << "the mesh is cut";
    const auto* clippedVertices = clipper.GetVertexBuffer()->Lock(false);
    const auto* clippedIndices = reinterpret_cast<const uint16_t*>(clipper.GetIndexBuffer()->Lock(false));
    // Second frame: the clipper's output is drawn under the same state.
    Begin(0xFF000000);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, clipper.GetVertexCount(), clipper.GetIndexCount() / 3,
                                   clippedIndices, D3DFMT_INDEX16, clippedVertices, sizeof(ColouredVertex));
    const std::vector<uint32_t> byClipper = End();

    // Equal but on triangle edges, where the two rasterise slightly different triangles.
    const auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    int covered = 0;
    // The outermost ring of pixels is skipped so that each 3 × 3 neighbourhood below stays inside
    // the frame.
    for (UINT y = 1; y + 1 < kSize; ++y) {
        for (UINT x = 1; x + 1 < kSize; ++x) {
            const uint32_t expected = At(byGL, x, y);
            // Counts every pixel of the GL frame that is not the black clear colour.
            covered += expected != 0xFF000000u;
            // A pixel is skipped as an edge when any neighbour lies on the other side of covered
            // versus black. Seams between two coloured triangles are not detected, so they must
            // match within tolerance.
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t n = At(byGL, x + dx, y + dy);
                    edge = edge || (n == 0xFF000000u) != (expected == 0xFF000000u);
                }
            if (edge)
                continue;
            // Blue, green and red (shifts 0, 8 and 16) may differ by at most 3. Alpha is not
            // compared.
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(channel(expected, shift) - channel(At(byClipper, x, y), shift)), 3)
                    << "at " << x << "," << y << std::hex << " GL " << expected << " clipper " << At(byClipper, x, y);
        }
    }
    // More than 96 × 96 / 4 = 2304 covered pixels, so the comparison above cannot pass on a nearly
    // empty frame.
    EXPECT_GT(covered, int(kSize * kSize / 4)) << "the mesh fills much of the view";
}

TEST_F(VariantPixels, TextFormatLineStaysInItsMeasuredBoxOverItsBackground)
{
    TextFormatFont font;
    ASSERT_EQ(font.InitFromFile(device, VARIANTS_TEXT_FONT), S_OK);
    // The whole box check below relies on a line exactly 16 pixels tall.
    ASSERT_EQ(font.GetTextHeight(), 16.0f) << "the descriptor gives a line of the generated height";
    font.SetColor(1, 1, 1, 1);
    // Background channels are red 0x20, green 0x40 and blue 0xA0.
    font.SetBackgroundColor(0xFF2040A0);
    const std::string text = "Vellmoor 49 jg";
    const uint32_t x = 10, y = 30;
    // The width comes from the font's own measure, and the frame is then checked against it.
    const uint32_t width = font.MeasureText(text);
    ASSERT_GT(width, 40u);
    Begin(0xFF000000);
    font.DrawText(x, y, text);
    const std::vector<uint32_t> pixels = End();
    device->SetTexture(0, nullptr);

    // The allowed box is the measured width plus 2 pixels on either side and the 16-pixel line
    // plus 1 above and 1 below, with right and bottom exclusive. With x = 10 and y = 30 it runs
    // from 8 to 12 + width across and from 29 to 46 down.
    const int left = int(x) - 2, top = int(y) - 1, right = int(x + width) + 2, bottom = int(y + 16 + 1);
    int ink = 0;
    for (int py = 0; py < int(kSize); ++py) {
        for (int px = 0; px < int(kSize); ++px) {
            const uint32_t c = At(pixels, UINT(px), UINT(py));
            const bool inside = px >= left && px < right && py >= top && py < bottom;
            if (!inside) {
                ASSERT_EQ(c, 0xFF000000u) << "outside the box at " << px << "," << py;
                continue;
            }
            // Background, white ink, or a blend of the two: red and green rise together above the blue's.
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            // Each threshold lies 4 below the background's channel (0xA0 − 4 = 0x9C, 0x20 − 4 =
            // 0x1C, 0x40 − 4 = 0x3C). Blending toward white only raises channels, so a lower value
            // means the pixel is not over the background.
            ASSERT_GE(b, 0x9C) << "not over the background at " << px << "," << py << std::hex << " " << c;
            ASSERT_GE(r, 0x1C) << px << "," << py;
            ASSERT_GE(g, 0x3C) << px << "," << py;
            // Ink means red and green both above 0xC0, far above the background's 0x20 and 0x40.
            ink += r > 0xC0 && g > 0xC0;
        }
    }
    EXPECT_GT(ink, 40) << "the text is drawn";
}

// Every pixel the overlay changes lies in a box computed from what it was given, and each element
// puts ink in its own box.
TEST_F(VariantPixels, DebugOverlayInksOnlyWhereItsElementsLie)
{
    // A named rectangle whose four edges all count as inside.
    struct Box {
        const char* element;
        int left, top, right, bottom;  // inclusive
        bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    };
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SetTransform(D3DTS_VIEW, &identity);
    helper->SetTransform(D3DTS_PROJECTION, &identity);
    CDebugInfo* info = CDebugInfo::Instance();
    // Clear drops anything an earlier test left in the singleton overlay.
    info->Clear();
    // The console is placed at pixel (56, 60); the box and backdrop checks below are built on that
    // corner.
    info->SetConsoleLayout(56, 60, 10);

    // With identity transforms world x, y are clip coordinates: pixel = (x + 1) x 48, (1 - y) x 48.
    info->AddLine({-0.9f, 0.9f, 0.5f}, {-0.1f, 0.9f, 0.5f}, {1, 0, 0, 1});
    // The corners land at (52.8, 43.2), (91.2, 43.2) and (52.8, 4.8), hence the triangle's box
    // from 51 to 93 across and 3 to 45 down.
    info->AddTriangle({0.1f, 0.1f, 0.5f}, {0.9f, 0.1f, 0.5f}, {0.1f, 0.9f, 0.5f}, {0, 1, 0, 1});
    // Three values are pushed in order, so 4 is the oldest and 2 the newest.
    for (float value : {4.0f, 8.0f, 2.0f})
        info->AddGraphValue("g", value);
    // The graph sits at pixel (4, 50) and is 40 wide and 30 tall. Its box, 3 to 45 across and 49
    // to 81 down, adds a pixel of margin.
    info->DrawGraph(4, 50, 40, 30, "g", 1.0f, {0, 0, 1, 1}, {1, 1, 0, 1});
    const int consoleWidth = info->PrintLine("Hi");
    // A label at pixel (10, 84): the point's projection floors to it.
    info->AddLabel({10.5f / 48.0f - 1.0f, 1.0f - 2.0f * 84.5f / 96.0f, 0.5f}, "ab", {1, 0, 1, 1}, 1.0f);
    // The label's and the console's boxes are sized from the overlay's own measures.
    const int labelWidth = info->MeasureText("ab"), lineHeight = info->GetLineHeight();
    ASSERT_GT(lineHeight, 0) << "the overlay's font";
    ASSERT_GT(consoleWidth, 0);

    // A grey clear colour, so that both dark and bright ink differ from it.
    Begin(0xFF404040);
    info->Render();
    const std::vector<uint32_t> pixels = End();
    // The overlay is a singleton, so its contents and device resources are dropped before any
    // later test runs.
    info->Clear();
    info->ReleaseDeviceResources();

    const Box boxes[] = {
        {"3D line", 3, 3, 45, 7},
        {"triangle", 51, 3, 93, 45},
        {"graph", 3, 49, 45, 81},
        {"console", 50, 54, 56 + consoleWidth + 6, std::max(73, 60 + lineHeight) + 1},
        {"label", 9, 83, 10 + labelWidth + 1, 84 + lineHeight + 1},
    };
    std::vector<int> ink(std::size(boxes));
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            // A pixel is background when its RGB equals the clear colour; alpha is ignored.
            if ((At(pixels, x, y) & 0xFFFFFF) == 0x404040)
                continue;
            bool placed = false;
            for (size_t b = 0; b < std::size(boxes); ++b)
                if (boxes[b].Holds(int(x), int(y))) {
                    ++ink[b];
                    placed = true;
                }
            // Every changed pixel must fall inside at least one box.
            EXPECT_TRUE(placed) << "ink at " << x << ", " << y << ": " << std::hex << At(pixels, x, y);
        }
    for (size_t b = 0; b < std::size(boxes); ++b)
        EXPECT_GT(ink[b], 0) << boxes[b].element;

    // The line lies at y = 4.8, which rasterises onto row 4 or row 5.
    EXPECT_TRUE(At(pixels, 20, 4) == 0xFFFF0000u || At(pixels, 20, 5) == 0xFFFF0000u) << "the 3D line's row";
    // Pixel (58, 38) is world (0.219, 0.198); both coordinates exceed 0.1 and their sum is below
    // 1, so it lies inside the triangle.
    EXPECT_EQ(At(pixels, 58, 38), 0xFF00FF00u) << "inside the triangle";
    // The backdrop from (x - 5, y - 5) = (51, 55), opaque; its colour is the unbound texture stage's.
    EXPECT_NE(At(pixels, 51, 55), 0xFF404040u) << "the backdrop's first pixel";
    // The backdrop is one flat colour.
    EXPECT_EQ(At(pixels, 52, 56), At(pixels, 51, 55));
    EXPECT_EQ(At(pixels, 50, 56), 0xFF404040u) << "left of the backdrop";
    EXPECT_EQ(At(pixels, 52, 54), 0xFF404040u) << "above it";
    // Counts the pixels of one RGB colour within an inclusive rectangle.
    auto inkOf = [&](uint32_t colour, int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                count += (At(pixels, UINT(x), UINT(y)) & 0xFFFFFF) == colour;
        return count;
    };
    // The newest value 2 at x + width - 2 = 42 rises from the centre row 65; the oldest, 4, at 40.
    EXPECT_GT(inkOf(0x0000FF, 41, 62, 43, 66), 0) << "newest bar";
    EXPECT_GT(inkOf(0x0000FF, 39, 60, 41, 66), 0) << "oldest bar";
    // Columns 16 to 38 lie left of the three bars at 40 to 42.
    EXPECT_EQ(inkOf(0x0000FF, 16, 56, 38, 79), 0) << "no bar where no value is (the name stands at the left)";
    // Rows 79 to 81 cover the graph's lower edge, y + height − 1 = 79, and its margin.
    EXPECT_GT(inkOf(0xFFFF00, 3, 79, 45, 81), 0) << "the frame's bottom edge";
}

}  // namespace
