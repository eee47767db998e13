// Pixel tests of the OpenGL back end: small draws on tiny targets, compared with values computed
// on the CPU from Direct3D's formulas. VELLMOOR_DUMP_PIXELS=<dir> writes every checked picture as
// a PNG (a relative directory is taken inside the build directory of these tests).

#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "support/HeadlessGLPixels.h"
#include "tests/platform/gl/GLTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace platform::d3d9;

namespace {

// Side of the square back buffer, in pixels. Pixel indices below are y*kSize + x, and the expected
// coverages assume 32.
constexpr UINT kSize = 32;

struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z;
    float nx, ny, nz;
};

// Direct3D takes float render states such as fog start or depth bias as their bit pattern in a
// DWORD. memcpy copies the bits without breaking aliasing rules.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The byte at shift in an ARGB word: 24 is alpha, 16 red, 8 green, 0 blue.
int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Colours as floats 0..1 in r, g, b, a order, for the CPU side of the checks.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

// Each byte divided by 255, so 0x80 becomes about 0.502.
Color FromArgb(D3DCOLOR c)
{
    return {Channel(c, 16) / 255.f, Channel(c, 8) / 255.f, Channel(c, 0) / 255.f, Channel(c, 24) / 255.f};
}

// Clamps each channel to 0..1 before rounding, so formula results outside the range saturate
// instead of wrapping. 0.502 * 255 rounds to 128, giving back 0x80.
uint32_t ToArgb(Color c)
{
    auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Orthographic projection that shows x and y in [-extent, extent] and depth 0..far.
D3DMATRIX Ortho(float extent, float far)
{
    // Scales x and y by 1/extent and z by 1/far, with w staying 1. With extent 1.2, x = 1.2
    // reaches clip 1, the right edge; with far 10, z = 5 gets depth 0.5.
    D3DMATRIX m = Identity();
    m._11 = m._22 = 1.f / extent;
    m._33 = 1.f / far;
    return m;
}

// Left-handed perspective projection with a 90 degree field of view.
D3DMATRIX Perspective(float nearZ, float farZ)
{
    // Row-vector convention: _34 = 1 copies view z into w, so x/w shrinks with depth, and with _11
    // = 1 a point at x = z lands on the edge. _33 and _43 send z = near to depth 0 and z = far to
    // 1. With near 0.5 and far 20, z = 0.5 gives (0.5*20/19.5 - 10/19.5)/0.5 = 0.
    D3DMATRIX m{};
    m._11 = m._22 = 1.f;
    m._33 = farZ / (farZ - nearZ);
    m._34 = 1.f;
    m._43 = -nearZ * farZ / (farZ - nearZ);
    return m;
}

// Registered once as a global gtest environment. Its statics hold the one device that every test
// in these files shares through SharedGLDevice.
class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The Direct3D object comes back through d3d so TearDown can release it after the device.
        device = testing_support::CreateHeadlessGLDevice(kSize, true, &d3d);
    }
    // The device is released before the Direct3D object that made it. Both pointers are cleared,
    // so SharedGLDevice returns null afterwards.
    void TearDown() override
    {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        device = nullptr;
        d3d = nullptr;
    }
    static IDirect3D9* d3d;
    static IDirect3DDevice9* device;
};
IDirect3D9* GLEnvironment::d3d = nullptr;
IDirect3DDevice9* GLEnvironment::device = nullptr;
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

}  // namespace

// Null when the headless device could not be created; every fixture asserts on this.
IDirect3DDevice9* SharedGLDevice() { return GLEnvironment::device; }

// A fresh copy on each call, for Reset calls that take the parameters by non-const pointer.
D3DPRESENT_PARAMETERS SharedGLParameters() { return testing_support::HeadlessGLParameters(kSize, true); }

namespace {

class GLPixels : public ::testing::Test {
protected:
    // Baseline comes before BeginScene, and TearDown ends the scene. A test that calls EndScene
    // itself, for Present or Reset, has to begin a scene again before it returns.
    void SetUp() override
    {
        dev = GLEnvironment::device;
        ASSERT_NE(dev, nullptr) << "no OpenGL device";
        Baseline();
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        if (dev)
            dev->EndScene();
    }

    // The states these tests change, back to Direct3D's defaults.
    void Baseline()
    {
        // Rebinds the back buffer as target 0, undoing any render target a previous test left
        // bound. The Release drops only the reference GetBackBuffer added.
        IDirect3DSurface9* back = nullptr;
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        dev->SetRenderTarget(0, back);
        back->Release();
        IDirect3DSurface9* depth = nullptr;
        dev->GetDepthStencilSurface(&depth);
        // Only the reference GetDepthStencilSurface added is dropped; the depth surface itself is
        // not changed here.
        if (depth)
            depth->Release();
        // Depth test, lighting and culling are turned off, so pre-transformed quads of either
        // winding draw with their vertex colour. Blending is set to one and zero, and the whole
        // colour mask is on.
        const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
            {D3DRS_ZENABLE, FALSE}, {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
            {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_FOGENABLE, FALSE},
            {D3DRS_FOGTABLEMODE, D3DFOG_NONE}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_LIGHTING, FALSE},
            {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_STENCILENABLE, FALSE}, {D3DRS_CLIPPLANEENABLE, 0},
            {D3DRS_DEPTHBIAS, 0}, {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
            {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
            {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_AMBIENT, 0},
        };
        for (const auto& s : states)
            dev->SetRenderState(s.first, s.second);
        // Stage 0 passes the diffuse colour and alpha through, and stages 1-7 are disabled, which
        // ends the chain after stage 0. Every stage reads its own coordinate set and samples by
        // point with clamping, so texel values come back exactly.
        for (DWORD stage = 0; stage < 8; ++stage) {
            dev->SetTexture(stage, nullptr);
            dev->SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            dev->SetTextureStageState(stage, D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            dev->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            dev->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            dev->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            dev->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            dev->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
            dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
            dev->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        // Identity transforms, no shaders and the whole target as viewport. Tests that change
        // these rely on the next SetUp to restore them.
        const D3DMATRIX id = Identity();
        dev->SetTransform(D3DTS_WORLD, &id);
        dev->SetTransform(D3DTS_VIEW, &id);
        dev->SetTransform(D3DTS_PROJECTION, &id);
        dev->SetVertexShader(nullptr);
        dev->SetPixelShader(nullptr);
        const D3DVIEWPORT9 vp = {0, 0, kSize, kSize, 0.f, 1.f};
        dev->SetViewport(&vp);
        dev->SetFVF(kTLFvf);
    }

    // Corners are in screen pixels with rhw 1, drawn as a two-triangle strip. Pixel centres lie on
    // integers, so 2..6 covers pixels 2..5. By default u and v span the whole texture.
    void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f, float u0 = 0.f,
                  float v0 = 0.f, float u1 = 1.f, float v1 = 1.f)
    {
        const TLVertex quad[4] = {{x0, y0, z, 1.f, color, u0, v0},
                                  {x1, y0, z, 1.f, color, u1, v0},
                                  {x0, y1, z, 1.f, color, u0, v1},
                                  {x1, y1, z, 1.f, color, u1, v1}};
        // Set again because a test may have switched the FVF between two rects.
        dev->SetFVF(kTLFvf);
        // An ASSERT in this helper ends only the helper; the calling test carries on.
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
    }

    // Pixels of a colour target as 0xAARRGGBB, top row first; dumped as PNG on request.
    std::vector<uint32_t> Read(IDirect3DSurface9* target = nullptr, const std::string& name = "")
    {
        // A null target reads the back buffer. No surface description is fetched in that case, so
        // Width is preset to kSize, and the height follows from the pixel count.
        std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(dev, target);
        D3DSURFACE_DESC desc{};
        desc.Width = kSize;  // the back buffer's
        if (target)
            target->GetDesc(&desc);
        // A zero width gives height 0 instead of dividing by zero.
        Dump(pixels, desc.Width, desc.Width ? static_cast<UINT>(pixels.size() / desc.Width) : 0, name);
        return pixels;
    }

    // Reads the whole back buffer (and dumps it when asked) on every call, then indexes one pixel.
    // This is cheap at 32x32.
    uint32_t PixelAt(int x, int y, const std::string& name = "")
    {
        return Read(nullptr, name)[static_cast<size_t>(y) * kSize + x];
    }

    // Does nothing unless the variable is set and not empty. Files are named after the current
    // test plus an optional suffix, so two dumps with the same name in one test overwrite each
    // other.
    static void Dump(const std::vector<uint32_t>& pixels, UINT width, UINT height, const std::string& name)
    {
        const char* dir = std::getenv("VELLMOOR_DUMP_PIXELS");
        if (!dir || !*dir)
            return;
        std::filesystem::path path(dir);
        if (path.is_relative())
            path = std::filesystem::path(VELLMOOR_TEST_BINARY_DIR) / path;
        std::filesystem::create_directories(path);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string file = std::string(info->name()) + (name.empty() ? "" : "_" + name) + ".png";
        // stb takes bytes in R, G, B, A order, so each ARGB word is split into that order.
        std::vector<uint8_t> rgba(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
            rgba[i * 4 + 0] = static_cast<uint8_t>(Channel(pixels[i], 16));
            rgba[i * 4 + 1] = static_cast<uint8_t>(Channel(pixels[i], 8));
            rgba[i * 4 + 2] = static_cast<uint8_t>(Channel(pixels[i], 0));
            rgba[i * 4 + 3] = static_cast<uint8_t>(Channel(pixels[i], 24));
        }
        // The row stride is width*4 bytes, and rows go top first, as Read returns them.
        stbi_write_png((path / file).string().c_str(), static_cast<int>(width), static_cast<int>(height), 4,
                       rgba.data(), static_cast<int>(width * 4));
    }

    IDirect3DTexture9* SolidTexture(D3DCOLOR color, UINT size = 1, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        // Every texel of a size-by-size level is the one colour.
        return PatternTexture(size, size, format, [color](UINT, UINT) { return color; });
    }

    // One managed level. Each row is built as ARGB words and encoded into the target format at the
    // locked pitch, so the same callback serves 16-, 24- and 32-bit formats.
    IDirect3DTexture9* PatternTexture(UINT width, UINT height, D3DFORMAT format,
                                      const std::function<D3DCOLOR(UINT, UINT)>& texel)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(dev->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y) {
            std::vector<uint32_t> row(width);
            for (UINT x = 0; x < width; ++x)
                row[x] = texel(x, y);
            EncodePixels(format, row.data(), static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, width);
        }
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }

    IDirect3DDevice9* dev = nullptr;
};

// Checks all four channels, alpha included, each within tolerance. Each channel that is off gives
// its own failure line.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& what)
{
    for (int shift : {16, 8, 0, 24}) {
        EXPECT_NEAR(Channel(actual, shift), Channel(expected, shift), tolerance)
            << what << ": got " << std::hex << actual << ", expected " << expected;
    }
}

// ---- Frame, targets and the half-pixel rule ------------------------------------------------------

TEST_F(GLPixels, ClearFillsTheViewportAndRectangles)
{
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.f, 0), D3D_OK);
    // D3DRECT is x1, y1, x2, y2 with exclusive right and bottom, so only pixels x 4..5, y 8..9
    // turn red.
    const D3DRECT rect = {4, 8, 6, 10};
    ASSERT_EQ(dev->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
    const auto pixels = Read(nullptr, "clear");
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const bool inside = x >= 4 && x < 6 && y >= 8 && y < 10;
            ASSERT_EQ(pixels[y * kSize + x], inside ? 0xFFFF0000u : 0xFF204060u) << x << "," << y;
        }
}

TEST_F(GLPixels, PreTransformedQuadCoversPixelCentresTopLeftRule)
{
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    // Pixel centres lie on integers: a quad from 2 to 6 covers pixels 2..5, and one from 9.5 to
    // 12.5 covers the centres 10, 11, 12.
    DrawRect(2.f, 2.f, 6.f, 6.f, 0xFFFFFFFF);
    // 20.5..23.5 likewise covers rows 21, 22 and 23.
    DrawRect(9.5f, 20.5f, 12.5f, 23.5f, 0xFF00FF00);
    const auto pixels = Read(nullptr, "edges");
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            uint32_t expected = 0xFF000000;
            if (x >= 2 && x < 6 && y >= 2 && y < 6)
                expected = 0xFFFFFFFF;
            if (x >= 10 && x <= 12 && y >= 21 && y <= 23)
                expected = 0xFF00FF00;
            ASSERT_EQ(pixels[y * kSize + x], expected) << x << "," << y;
        }
}

TEST_F(GLPixels, TexelsMapOneToOneWithHalfPixelOffsetAndTopRowFirst)
{
    // Every texel distinct: its coordinates in red and green.
    IDirect3DTexture9* texture =
        PatternTexture(8, 8, D3DFMT_A8R8G8B8, [](UINT x, UINT y) { return D3DCOLOR_ARGB(255, x * 30, y * 30, 7); });
    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // The edges at 3.5..11.5 put pixel 4's centre at u = 0.5/8, the middle of texel 0. With point
    // sampling, pixel 4+x then shows texel x, and row 4 shows the texture's top row.
    DrawRect(4.f - 0.5f, 4.f - 0.5f, 12.f - 0.5f, 12.f - 0.5f, 0xFFFFFFFF);
    const auto pixels = Read(nullptr, "texels");
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[(y + 4) * kSize + x + 4], D3DCOLOR_ARGB(255, x * 30, y * 30, 7)) << x << "," << y;
    texture->Release();
}

// An unscaled StretchRect copies (glCopyImageSubData), a scaled one draws: the copy keeps every
// texel and the rows' order, for the whole surface and for a rectangle put elsewhere.
TEST_F(GLPixels, AnUnscaledStretchRectCopiesTexelsExactly)
{
    IDirect3DTexture9 *source = nullptr, *copy = nullptr;
    for (IDirect3DTexture9** texture : {&source, &copy})
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture, nullptr),
                  D3D_OK);
    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    source->GetSurfaceLevel(0, &from);
    copy->GetSurfaceLevel(0, &to);
    // The copy's target is cleared black first, so pixels outside the copied rectangle can be
    // checked.
    ASSERT_EQ(dev->SetRenderTarget(0, to), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    ASSERT_EQ(dev->SetRenderTarget(0, from), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);  // bottom half green
    DrawRect(0.f, 0.f, 16.f, 8.f, 0xFFFF0000);                   // top half red
    DrawRect(0.f, 0.f, 4.f, 16.f, 0xFF0000FF);                   // left quarter blue
    DrawRect(5.f, 3.f, 6.f, 4.f, 0xFF123456);                    // one texel
    // Target 0 goes back to the back buffer. The two surfaces are then read and copied only as
    // plain surfaces.
    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    dev->SetRenderTarget(0, back);
    back->Release();
    const auto drawn = Read(from, "copy_source");

    // Exclusive right and bottom: a 6x8 block from the source's top left lands at x 10..15, y
    // 8..15. The size is the same, so the copy is unscaled.
    const RECT part{0, 0, 6, 8}, place{10, 8, 16, 16};
    ASSERT_EQ(dev->StretchRect(from, &part, to, &place, D3DTEXF_NONE), D3D_OK);
    auto copied = Read(to, "copy_part");
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            const bool inside = x >= 10 && y >= 8;
            // Destination (x, y) inside the placed block must equal source (x-10, y-8) exactly;
            // everything else keeps the black clear.
            ASSERT_EQ(copied[y * 16 + x], inside ? drawn[(y - 8) * 16 + x - 10] : 0xFF000000u) << x << "," << y;
        }
    // Null rectangles copy the whole 16x16 surface, overwriting the partial copy, and the result
    // must equal the source word for word.
    ASSERT_EQ(dev->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(Read(to, "copy_whole"), drawn);
    from->Release();
    to->Release();
    source->Release();
    copy->Release();
}

TEST_F(GLPixels, RenderTargetRoundTripKeepsTopLeftOriginAndProjectiveSampling)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);  // bottom half green
    DrawRect(0.f, 0.f, 16.f, 8.f, 0xFFFF0000);                   // top half red
    DrawRect(0.f, 0.f, 4.f, 16.f, 0xFF0000FF);                   // left quarter blue
    const auto rtPixels = Read(surface, "target");
    // Row 1 is red, row 12 green and column 1 blue, so the texture's first row is the top of the
    // drawn picture.
    EXPECT_EQ(rtPixels[1 * 16 + 10], 0xFFFF0000u);
    EXPECT_EQ(rtPixels[12 * 16 + 10], 0xFF00FF00u);
    EXPECT_EQ(rtPixels[12 * 16 + 1], 0xFF0000FFu);

    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    dev->SetRenderTarget(0, back);
    back->Release();
    // The texture that was just a render target is now sampled by stage 0.
    dev->SetTexture(0, target);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // Projected coordinates (u*q, v*q, q) with varying q sample as (u, v).
    struct ProjVertex {
        float x, y, z, rhw;
        float s, t, q;
    } quad[4];
    // A different q at each corner. Dividing (u*q, v*q) by q returns each corner's own u and v,
    // which run 0..1 across the 32 pixels.
    const float q[4] = {1.f, 2.f, 0.5f, 4.f};
    const float xy[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    for (int i = 0; i < 4; ++i) {
        const float u = xy[i][0] / 32.f, v = xy[i][1] / 32.f;
        quad[i] = {xy[i][0] - 0.5f, xy[i][1] - 0.5f, 0.5f, 1.f, u * q[i], v * q[i], q[i]};
    }
    // TEXCOORDSIZE3(0) makes set 0 three floats, matching s, t, q. COUNT3 | PROJECTED has the
    // stage divide by the third.
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ProjVertex)), D3D_OK);
    const auto pixels = Read(nullptr, "sampled");
    // The three points fall in the red top half, the green bottom half and the blue left quarter
    // of the target.
    EXPECT_EQ(pixels[2 * kSize + 20], 0xFFFF0000u);   // top
    EXPECT_EQ(pixels[28 * kSize + 20], 0xFF00FF00u);  // bottom
    EXPECT_EQ(pixels[28 * kSize + 2], 0xFF0000FFu);   // left
    dev->SetTexture(0, nullptr);
    surface->Release();
    target->Release();
}

// The device remembers which sets of targets GL found complete; going back to a set seen before
// must still draw into that set's own surfaces, whatever was bound in between.
TEST_F(GLPixels, TargetsBoundAgainAfterOthersGetTheirOwnDraws)
{
    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    IDirect3DTexture9* textures[2] = {};
    IDirect3DSurface9* targets[2] = {};
    // Two different sizes, so the two target sets differ.
    const UINT sizes[2] = {16, 8};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(dev->CreateTexture(sizes[i], sizes[i], 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     &textures[i], nullptr),
                  D3D_OK);
        textures[i]->GetSurfaceLevel(0, &targets[i]);
    }
    // Each step binds a target (0, 1 or the back buffer) and fills a rectangle of its own colour.
    struct Step {
        IDirect3DSurface9* target;
        float x0, x1;
        D3DCOLOR color;
    };
    // The first pass fills the top four rows of each target in one colour. The second pass draws a
    // narrower rect in a new colour. Points inside the narrow rect show the second colour, points
    // outside still show the first: targets[0] has yellow at x 2 and red at x 10.
    const Step steps[] = {{targets[0], 0.f, 16.f, 0xFFFF0000}, {targets[1], 0.f, 8.f, 0xFF00FF00},
                          {back, 0.f, 32.f, 0xFF0000FF},      {targets[0], 0.f, 4.f, 0xFFFFFF00},
                          {targets[1], 0.f, 2.f, 0xFF00FFFF}, {back, 0.f, 8.f, 0xFFFFFFFF}};
    for (const Step& s : steps) {
        ASSERT_EQ(dev->SetRenderTarget(0, s.target), D3D_OK);
        DrawRect(s.x0, 0.f, s.x1, 4.f, s.color);
    }
    const auto first = Read(targets[0], "first");
    const auto second = Read(targets[1], "second");
    const auto shown = Read(nullptr, "back");
    EXPECT_EQ(first[1 * 16 + 2], 0xFFFFFF00u);
    EXPECT_EQ(first[1 * 16 + 10], 0xFFFF0000u);
    EXPECT_EQ(second[1 * 8 + 1], 0xFF00FFFFu);
    EXPECT_EQ(second[1 * 8 + 5], 0xFF00FF00u);
    EXPECT_EQ(shown[1 * kSize + 4], 0xFFFFFFFFu);
    EXPECT_EQ(shown[1 * kSize + 20], 0xFF0000FFu);
    // The back buffer is rebound before the targets are released, so none of them is current when
    // it goes.
    dev->SetRenderTarget(0, back);
    back->Release();
    for (int i = 0; i < 2; ++i) {
        targets[i]->Release();
        textures[i]->Release();
    }
}

TEST_F(GLPixels, PresentShowsTheFrameForReadBack)
{
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
    DrawRect(0.f, 0.f, 8.f, 4.f, 0xFFFFFF00);
    // Present needs the scene ended. The test begins a new scene before it returns, because
    // TearDown ends one.
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    UINT w = 0, h = 0;
    std::vector<uint32_t> frame;
    // The frame as the last Present showed it, kSize pixels square.
    ASSERT_TRUE(ReadPresentedFrame(dev, &w, &h, &frame));
    ASSERT_EQ(w, kSize);
    ASSERT_EQ(h, kSize);
    // (1,1) lies inside the 8x4 rect, and (20,20) is background.
    EXPECT_EQ(frame[1 * kSize + 1], 0xFFFFFF00u);
    EXPECT_EQ(frame[20 * kSize + 20], 0xFF336699u);
    dev->BeginScene();
}

TEST_F(GLPixels, FramesPresentedInALoopReachTheWindowAndTheReadBackWhole)
{
    // Back to back, as a frame loop presents: a frame may reach the window only at the next draw,
    // while the next frame is already being drawn into the back buffer.
    const D3DCOLOR rects[] = {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00};
    const D3DCOLOR backgrounds[] = {0xFF336699, 0xFF996633, 0xFF202020, 0xFFC0C0C0};
    const size_t count = std::size(rects);
    // Frame i: its own background, with an 8x4 rect in its own colour at the top left.
    auto drawFrame = [&](size_t i) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, backgrounds[i], 1.f, 0);
        DrawRect(0.f, 0.f, 8.f, 4.f, rects[i]);
    };
    auto present = [&] {
        dev->EndScene();
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        dev->BeginScene();
    };
    // Checks the frame both as read back and as the window shows it. The window may be wider than
    // kSize, so it is indexed with the returned width. Its alpha is forced opaque, so only colour
    // is compared.
    auto expectPresented = [&](size_t i) {
        UINT w = 0, h = 0;
        std::vector<uint32_t> frame, shown;
        ASSERT_TRUE(ReadPresentedFrame(dev, &w, &h, &frame));
        EXPECT_EQ(frame[1 * kSize + 1], rects[i]);
        EXPECT_EQ(frame[20 * kSize + 20], backgrounds[i]);
        ASSERT_TRUE(ReadWindowPixels(dev, &w, &h, &shown));
        ASSERT_GE(w, 24u);
        EXPECT_EQ(shown[1 * w + 1] | 0xFF000000u, rects[i]);
        EXPECT_EQ(shown[20 * w + 20] | 0xFF000000u, backgrounds[i]);
    };
    // Frame 0 is drawn before the loop. Each pass presents frame i, then draws frame i+1 over the
    // back buffer before checking that frame i is still whole in both reads.
    drawFrame(0);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        present();
        UINT w = 0, h = 0;
        std::vector<uint32_t> frame;
        ASSERT_TRUE(ReadPresentedFrame(dev, &w, &h, &frame));
        EXPECT_EQ(frame[1 * kSize + 1], rects[i]);
        // After the last frame there is none to draw next.
        if (i + 1 == count)
            break;
        drawFrame(i + 1);  // drawn over: the presented frame must stay whole
        expectPresented(i);
        EXPECT_EQ(PixelAt(1, 1), rects[i + 1]) << "the back buffer holds the next frame";
        EXPECT_EQ(PixelAt(20, 20), backgrounds[i + 1]);
    }
    // Presented again with nothing drawn: the same picture, as the testing mode's screenshots do.
    for (int again = 0; again < 2; ++again) {
        // Nothing new is drawn between these presents, so both must still show the last frame.
        present();
        expectPresented(count - 1);
    }
}

TEST_F(GLPixels, TheGammaRampChangesTheWindowsPictureButNotTheReadBack)
{
    D3DGAMMARAMP identity{}, ramp{};
    for (int i = 0; i < 256; ++i) {
        // i*257 spreads 0..255 over 0..65535 (255*257 = 65535), the identity ramp.
        identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<WORD>(i * 257);
        ramp.red[i] = static_cast<WORD>((255 - i) * 257);  // inverted
        ramp.green[i] = identity.green[i];
        // Integer halving: blue 0x99 (153) becomes 76, which is 0x4C.
        ramp.blue[i] = static_cast<WORD>(i / 2 * 257);  // halved
    }
    auto present = [&](const D3DGAMMARAMP& gamma, D3DCOLOR rect) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
        DrawRect(0.f, 0.f, 8.f, 4.f, rect);
        dev->EndScene();
        // Set after EndScene and before Present. The ramp applies to what the window shows.
        dev->SetGammaRamp(0, 0, &gamma);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        dev->BeginScene();
    };
    // Expected window colours under the ramp: background 0x336699 becomes red 255-0x33 = 0xCC,
    // green 0x66 kept, blue 0x4C, giving 0xFFCC664C. The rect 0xFFFFFF00 becomes 0xFF00FF00.
    struct Case {
        const D3DGAMMARAMP* gamma;
        D3DCOLOR rect;
        uint32_t shownRect, shownBackground;
    } cases[] = {
        {&ramp, 0xFFFFFF00, 0xFF00FF00, 0xFFCC664C},
        {&identity, 0xFF00FFFF, 0xFF00FFFF, 0xFF336699},  // the draws after the ramp's pass are right
        {&ramp, 0xFF000000, 0xFFFF0000, 0xFFCC664C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "rect " << c.rect);
        present(*c.gamma, c.rect);
        UINT w = 0, h = 0;
        std::vector<uint32_t> shown, frame;
        ASSERT_TRUE(ReadWindowPixels(dev, &w, &h, &shown));
        ASSERT_GE(w, 24u);
        ASSERT_GE(h, 24u);
        EXPECT_EQ(shown[1 * w + 1], c.shownRect);
        EXPECT_EQ(shown[20 * w + 20], c.shownBackground);
        ASSERT_TRUE(ReadPresentedFrame(dev, &w, &h, &frame));
        EXPECT_EQ(frame[1 * kSize + 1], c.rect) << "the presented frame stays without the ramp";
        EXPECT_EQ(frame[20 * kSize + 20], 0xFF336699u);
    }
    // The identity ramp is restored, so later window reads are not inverted.
    dev->SetGammaRamp(0, 0, &identity);
}

// ---- Texture stages -----------------------------------------------------------------------------

struct CombinerCase {
    const char* Name;
    DWORD Op;
    // Arg0 is used only by three-argument operations such as LERP. Expected receives the texture,
    // diffuse and factor colours in that order.
    DWORD Arg1, Arg2, Arg0;
    std::function<Color(Color t, Color d, Color f)> Expected;  // texture, diffuse, factor
};

// Applies op to each of the four channel pairs, alpha included.
Color Map(Color a, Color b, const std::function<float(float, float)>& op)
{
    return {op(a.r, b.r), op(a.g, b.g), op(a.b, b.b), op(a.a, b.a)};
}

// Clamps each channel to 0..1; the second argument is ignored.
Color Saturate(Color c)
{
    return Map(c, c, [](float v, float) { return std::clamp(v, 0.f, 1.f); });
}

// a*s + b*(1-s) per channel, alpha included: s = 1 gives a, s = 0 gives b.
Color Blend(Color a, Color b, float s) { return {a.r * s + b.r * (1 - s), a.g * s + b.g * (1 - s), a.b * s + b.b * (1 - s), a.a * s + b.a * (1 - s)}; }

TEST_F(GLPixels, TextureStageOperationsMatchTheirFormulas)
{
    // The three alphas (0x80, 0x40, 0xC0) are all different, so an operation weighted by the wrong
    // alpha gives a different colour.
    const D3DCOLOR texColor = 0x80C04020, diffuse = 0x40608090, factor = 0xC0305070;
    const Color T = FromArgb(texColor), D = FromArgb(diffuse), F = FromArgb(factor);
    auto mul = [](float a, float b) { return a * b; };
    // For example, BLENDDIFFUSEALPHA in red: 0.753 * 0.251 + 0.188 * 0.749 = 0.330, which is 84.
    // DOTPRODUCT3 here sums about -0.056, which times 4 is -0.22 and saturates to 0.
    const CombinerCase cases[] = {
        {"selectarg1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](Color t, Color, Color) { return t; }},
        {"selectarg2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [](Color, Color d, Color) { return d; }},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, [&](Color t, Color d, Color) { return Map(t, d, mul); }},
        {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Map(t, d, [](float a, float b) { return 2 * a * b; }); }},
        {"modulate4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](Color t, Color, Color f) { return Map(t, f, [](float a, float b) { return 4 * a * b; }); }},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Map(t, d, [](float a, float b) { return a + b; }); }},
        {"addsigned", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Map(t, d, [](float a, float b) { return a + b - 0.5f; }); }},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Map(t, d, [](float a, float b) { return a - b; }); }},
        {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](Color t, Color d, Color f) { return Blend(t, f, d.a); }},
        {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color f) { return Blend(f, d, t.a); }},
        {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color f) { return Blend(t, d, f.a); }},
        {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](Color t, Color d, Color f) { return Blend(t, f, d.a); }},  // current is the diffuse at stage 0
        {"modulatealpha_addcolor", D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Map(t, d, [&](float a, float b) { return a + t.a * b; }); }},
        {"lerp", D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR,
         [](Color t, Color d, Color f) {
             // Per channel, the factor (Arg0) weights the texture (Arg1) against the diffuse
             // (Arg2).
             return Color{f.r * t.r + (1 - f.r) * d.r, f.g * t.g + (1 - f.g) * d.g, f.b * t.b + (1 - f.b) * d.b,
                          f.a * t.a + (1 - f.a) * d.a};
         }},
        {"dotproduct3", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) {
             // The dot product of the colours taken as vectors around 0.5, times 4, repeated into
             // every channel.
             const float v = 4 * ((t.r - .5f) * (d.r - .5f) + (t.g - .5f) * (d.g - .5f) + (t.b - .5f) * (d.b - .5f));
             return Color{v, v, v, v};
         }},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0,
         [](Color t, Color, Color) { return Color{1 - t.r, 1 - t.g, 1 - t.b, 1 - t.a}; }},
        {"alphareplicate", D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0,
         [](Color t, Color d, Color) { return Color{t.a * d.r, t.a * d.g, t.a * d.b, t.a * d.a}; }},
    };
    // A single texel, so every pixel samples the same colour whatever its coordinates.
    IDirect3DTexture9* texture = SolidTexture(texColor);
    dev->SetTexture(0, texture);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    for (const CombinerCase& c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.Op);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.Op);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.Arg1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.Arg2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG0, c.Arg0);
        // ALPHAREPLICATE modifies colour arguments only, so it is stripped from the alpha
        // argument. COMPLEMENT stays on both.
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.Arg1 & ~D3DTA_ALPHAREPLICATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.Arg2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG0, c.Arg0);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        DrawRect(0.f, 0.f, 8.f, 8.f, diffuse);
        // Saturated like the stage output. For example, MODULATE4X in red: 4 * 0.753 * 0.188 =
        // 0.567.
        Color expected = Saturate(c.Expected(T, D, F));
        if (c.Op == D3DTOP_DOTPRODUCT3)
            expected.a = expected.r;
        ExpectNear(PixelAt(3, 3, c.Name), ToArgb(expected), 2, c.Name);
    }
    texture->Release();
}

TEST_F(GLPixels, StagesChainThroughCurrentAndTemp)
{
    IDirect3DTexture9* t0 = SolidTexture(0xFF808080);
    IDirect3DTexture9* t1 = SolidTexture(0xFF4080C0);
    dev->SetTexture(0, t0);
    dev->SetTexture(1, t1);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
    // Stage 0: texture * diffuse into TEMP; stage 1: texture + TFACTOR into CURRENT (still the
    // diffuse); stage 2: CURRENT modulated by TEMP.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Stage 0 still selects the diffuse for alpha (from Baseline), and that goes to TEMP with the
    // colour.
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TEMP);
    dev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFFFFFF80);
    const Color d = FromArgb(0xFFFFFF80), a = FromArgb(0xFF808080), b = FromArgb(0xFF4080C0), f = FromArgb(0xFF102030);
    const Color temp = {a.r * d.r, a.g * d.g, a.b * d.b, 1.f};
    // Stage 1's ADD saturates. Its alpha selects CURRENT, which is still the diffuse because stage
    // 0 wrote to TEMP.
    const Color cur = Saturate({b.r + f.r, b.g + f.g, b.b + f.b, d.a});
    // Worked in red: temp is 0.502 * 1 = 0.502, cur is 0.251 + 0.063 = 0.314, and the product
    // 0.158 rounds to 40 (0x28).
    const Color expected = {cur.r * temp.r, cur.g * temp.g, cur.b * temp.b, d.a};
    ExpectNear(PixelAt(2, 2, "chain"), ToArgb(expected), 2, "chain");
    t0->Release();
    t1->Release();
}

TEST_F(GLPixels, AlphaTestComparesWithTheReference)
{
    struct Case {
        DWORD Func;
        DWORD Ref;
        bool Drawn;  // alpha of the drawn colour is 0x80
    } const cases[] = {
        {D3DCMP_GREATER, 0x7F, true}, {D3DCMP_GREATER, 0x80, false}, {D3DCMP_GREATEREQUAL, 0x80, true},
        {D3DCMP_LESS, 0x80, false},   {D3DCMP_LESS, 0x81, true},     {D3DCMP_EQUAL, 0x80, true},
        {D3DCMP_NOTEQUAL, 0x80, false}, {D3DCMP_NEVER, 0x00, false}, {D3DCMP_ALWAYS, 0xFF, true},
    };
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.Func);
        dev->SetRenderState(D3DRS_ALPHAREF, c.Ref);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        DrawRect(0.f, 0.f, 4.f, 4.f, 0x80FFFFFF);
        // With blending off and stage 0 passing the diffuse, a drawn rect reads back unchanged; a
        // rejected one leaves the black clear.
        EXPECT_EQ(PixelAt(1, 1) == 0x80FFFFFFu, c.Drawn) << "func " << c.Func << " ref " << c.Ref;
    }
}

TEST_F(GLPixels, BlendingFollowsFactorsAndOperations)
{
    // The two alphas differ (0x60 and 0xA0), so a case using the wrong alpha shows up.
    const D3DCOLOR dest = 0x60406080, src = 0xA0C08040;
    const Color S = FromArgb(src), Dst = FromArgb(dest);
    // Alpha blending in red as a worked example: 0.753 * 0.627 + 0.251 * 0.373 = 0.566, which is
    // 144 (0x90).
    struct Case {
        const char* Name;
        DWORD Src, Dest, Op;
        std::function<Color()> Expected;
    } const cases[] = {
        {"alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, [&] { return Blend(S, Dst, S.a); }},
        {"additive", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD,
         [&] { return Saturate(Map(S, Dst, [](float a, float b) { return a + b; })); }},
        {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
         [&] { return Map(S, Dst, [](float a, float b) { return a * b; }); }},
        {"srccolor", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD,
         [&] { return Map(S, Dst, [](float a, float b) { return a * b; }); }},
        {"revsubtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
         [&] { return Saturate(Map(Dst, S, [](float a, float b) { return a - b; })); }},
        {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT,
         [&] { return Saturate(Map(S, Dst, [](float a, float b) { return a - b; })); }},
        {"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN,
         [&] { return Map(S, Dst, [](float a, float b) { return std::min(a, b); }); }},
        {"max", D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX,  // factors do not apply to MIN and MAX
         [&] { return Map(S, Dst, [](float a, float b) { return std::max(a, b); }); }},
        {"invdestalpha", D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD,
         [&] { return Blend(Dst, S, Dst.a); }},
    };
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const auto& c : cases) {
        dev->SetRenderState(D3DRS_SRCBLEND, c.Src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.Dest);
        dev->SetRenderState(D3DRS_BLENDOP, c.Op);
        // Clearing to dest before each draw gives every case the same destination colour and
        // alpha.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, dest, 1.f, 0);
        DrawRect(0.f, 0.f, 4.f, 4.f, src);
        ExpectNear(PixelAt(1, 1, c.Name), ToArgb(c.Expected()), 2, c.Name);
    }
}

TEST_F(GLPixels, ColorWriteMaskKeepsMaskedChannels)
{
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.f, 0);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
    DrawRect(0.f, 0.f, 4.f, 4.f, 0xAABBCCDD);
    // Red and alpha come from the draw (AA, BB); green and blue stay from the clear (33, 44).
    EXPECT_EQ(PixelAt(1, 1), 0xAABB3344u);
}

// ---- Transform, lighting, fog, clipping ----------------------------------------------------------

struct LightCase {
    const char* Name;
    D3DLIGHT9 Light;
};

// Direct3D's per-vertex lighting for one light, at camera-space point p with normal n. n enters
// the dot products as given, with no normalizing. Point and spot lights attenuate by 1/(a0 + a1*d
// + a2*d²) and go dark beyond Range. Specular is added only where n·L > 0.
Color D3DLighting(const D3DLIGHT9& l, const D3DMATERIAL9& m, D3DCOLOR globalAmbient, const float p[3],
                  const float n[3])
{
    float L[3], att = 1.f, spot = 1.f;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
        const float len = std::sqrt(l.Direction.x * l.Direction.x + l.Direction.y * l.Direction.y +
                                    l.Direction.z * l.Direction.z);
        L[0] = -l.Direction.x / len;
        L[1] = -l.Direction.y / len;
        L[2] = -l.Direction.z / len;
    } else {
        const float v[3] = {l.Position.x - p[0], l.Position.y - p[1], l.Position.z - p[2]};
        const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            L[i] = v[i] / d;
        // For the point light seen from (0,0,4): v = (-2, 1.5, -2) and d = 3.2, so att = 1/(0.4 +
        // 0.32 + 0.2048) = 1.081.
        att = d > l.Range ? 0.f : 1.f / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
        if (l.Type == D3DLIGHT_SPOT) {
            const float len = std::sqrt(l.Direction.x * l.Direction.x + l.Direction.y * l.Direction.y +
                                        l.Direction.z * l.Direction.z);
            const float rho = -(l.Direction.x * L[0] + l.Direction.y * L[1] + l.Direction.z * L[2]) / len;
            const float ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
            // Full strength inside half of Theta, none outside half of Phi, and (rho-cp)/(ct-cp)
            // to the power Falloff in between. With Theta 0.15 and Phi 0.35, ct = 0.9972 and cp =
            // 0.9847.
            spot = rho > ct ? 1.f : rho <= cp ? 0.f : std::pow((rho - cp) / (ct - cp), l.Falloff);
        }
    }
    const float nl = std::max(0.f, n[0] * L[0] + n[1] * L[1] + n[2] * L[2]);
    const Color ga = FromArgb(globalAmbient);
    Color c;
    // Emissive, plus material ambient times the global ambient and the light's attenuated ambient,
    // plus diffuse scaled by n·L.
    c.r = m.Emissive.r + m.Ambient.r * (ga.r + att * spot * l.Ambient.r) + m.Diffuse.r * att * spot * nl * l.Diffuse.r;
    c.g = m.Emissive.g + m.Ambient.g * (ga.g + att * spot * l.Ambient.g) + m.Diffuse.g * att * spot * nl * l.Diffuse.g;
    c.b = m.Emissive.b + m.Ambient.b * (ga.b + att * spot * l.Ambient.b) + m.Diffuse.b * att * spot * nl * l.Diffuse.b;
    // Alpha is the material's diffuse alpha alone.
    c.a = m.Diffuse.a;
    if (nl > 0.f) {
        // Specular with the local viewer: half vector between the light and the eye at the origin.
        const float plen = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        float h[3] = {L[0] - p[0] / plen, L[1] - p[1] / plen, L[2] - p[2] / plen};
        const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        const float nh = std::max(0.f, (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hl);
        const float s = att * spot * std::pow(nh, m.Power);
        c.r += m.Specular.r * s * l.Specular.r;
        c.g += m.Specular.g * s * l.Specular.g;
        c.b += m.Specular.b * s * l.Specular.b;
    }
    // Clamps all four channels, as the device's colour output is clamped.
    return Saturate(c);
}

TEST_F(GLPixels, LitSphereMatchesTheDirect3DLightingFormula)
{
    D3DLIGHT9 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {0.8f, 0.6f, 0.4f, 1.f};
    directional.Specular = {0.5f, 0.5f, 0.5f, 1.f};
    directional.Ambient = {0.1f, 0.2f, 0.1f, 1.f};
    directional.Direction = {1.f, -1.f, 1.f};
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1.f, 0.9f, 0.5f, 1.f};
    point.Specular = {0.3f, 0.3f, 0.6f, 1.f};
    point.Position = {-2.f, 1.5f, 2.f};
    point.Range = 100.f;
    point.Attenuation0 = 0.4f;
    point.Attenuation1 = 0.1f;
    point.Attenuation2 = 0.02f;
    D3DLIGHT9 spot = point;
    spot.Type = D3DLIGHT_SPOT;
    spot.Position = {0.f, 0.f, 0.f};
    spot.Direction = {0.f, 0.f, 1.f};
    spot.Theta = 0.15f;
    spot.Phi = 0.35f;
    spot.Falloff = 1.f;
    spot.Attenuation0 = 1.f;
    spot.Attenuation1 = spot.Attenuation2 = 0.f;
    const LightCase cases[] = {{"directional", directional}, {"point", point}, {"spot", spot}};

    D3DMATERIAL9 material{};
    material.Diffuse = {0.9f, 0.8f, 0.7f, 1.f};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.f};
    material.Specular = {1.f, 1.f, 1.f, 1.f};
    material.Emissive = {0.05f, 0.f, 0.f, 0.f};
    material.Power = 12.f;
    const D3DCOLOR globalAmbient = 0xFF202020;
    // A unit sphere at z 5 under a view of ±1.2 fits with a margin on every side.
    const float extent = 1.2f, centerZ = 5.f;
    const D3DMATRIX projection = Ortho(extent, 10.f);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, globalAmbient);
    dev->SetMaterial(&material);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    for (const LightCase& c : cases) {
        dev->SetLight(0, &c.Light);
        dev->LightEnable(0, TRUE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        // Small patches on a unit sphere at z = 5, one per checked pixel, each with the sphere's
        // normal at its centre.
        std::vector<std::pair<int, int>> samples;
        // A 5x5 grid of sample pixels at 6, 11, 16, 21, 26 in each direction.
        for (int py = 6; py < 28; py += 5)
            for (int px = 6; px < 28; px += 5)
                samples.push_back({px, py});
        std::vector<uint32_t> expected;
        for (auto [px, py] : samples) {
            // Pixel px's centre lies at clip x = px/16 - 1, scaled by extent into view space. For
            // px 6: (0.375 - 1) * 1.2 = -0.75.
            const float x = (static_cast<float>(px) / 16.f - 1.f) * extent;
            const float y = (1.f - static_cast<float>(py) / 16.f) * extent;
            const float r2 = x * x + y * y;
            // The near side of the sphere. max(0) handles grid corners outside its outline: px 6,
            // py 6 gives r² = 1.125, so z stays 5.
            const float p[3] = {x, y, centerZ - std::sqrt(std::max(0.f, 1.f - r2))};
            // The normal is p minus the centre, which has length 1 only for points on the sphere.
            const float n[3] = {p[0], p[1], p[2] - centerZ};
            const float e = 0.015f;  // a fifth of a pixel: lighting barely varies across it
            const LitVertex patch[4] = {{x - e, y + e, p[2], n[0], n[1], n[2]},
                                        {x + e, y + e, p[2], n[0], n[1], n[2]},
                                        {x - e, y - e, p[2], n[0], n[1], n[2]},
                                        {x + e, y - e, p[2], n[0], n[1], n[2]}};
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, patch, sizeof(LitVertex)), D3D_OK);
            // The expected colour is computed at the same p and n the patch carries.
            expected.push_back(ToArgb(D3DLighting(c.Light, material, globalAmbient, p, n)));
        }
        const auto pixels = Read(nullptr, c.Name);
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto [px, py] = samples[i];
            ExpectNear(pixels[static_cast<size_t>(py) * kSize + px], expected[i], 3,
                       std::string(c.Name) + " at " + std::to_string(px) + "," + std::to_string(py));
        }
    }
    // Baseline does not touch lights, so light 0 is switched off here.
    dev->LightEnable(0, FALSE);
}

TEST_F(GLPixels, FogModesBlendTowardsTheFogColour)
{
    struct Case {
        const char* Name;
        bool Table;
        DWORD Mode;
        float Depth;
    } const cases[] = {
        {"vertex_linear", false, D3DFOG_LINEAR, 4.f}, {"vertex_exp", false, D3DFOG_EXP, 3.f},
        {"vertex_exp2", false, D3DFOG_EXP2, 3.f},     {"table_linear", true, D3DFOG_LINEAR, 6.f},
        {"table_exp", true, D3DFOG_EXP, 2.f},         {"table_exp2", true, D3DFOG_EXP2, 5.f},
    };
    // Worked values: linear fog at depth 4 keeps (8-4)/6 = 0.667 of the colour; EXP at depth 3
    // keeps e^-0.6 = 0.549; EXP2 at depth 3 keeps e^-0.36 = 0.698.
    const float start = 2.f, end = 8.f, density = 0.2f;
    const D3DCOLOR fogColor = 0xFF2080FF, color = 0xFFFF4000;
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, fogColor);
    dev->SetRenderState(D3DRS_FOGSTART, Bits(start));
    dev->SetRenderState(D3DRS_FOGEND, Bits(end));
    dev->SetRenderState(D3DRS_FOGDENSITY, Bits(density));
    const D3DMATRIX projection = Perspective(0.5f, 20.f);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    struct Vertex {
        float x, y, z;
        D3DCOLOR c;
    };
    for (const Case& c : cases) {
        // Exactly one of table and vertex fog is active per case; the other is NONE.
        dev->SetRenderState(D3DRS_FOGTABLEMODE, c.Table ? c.Mode : DWORD{D3DFOG_NONE});
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, c.Table ? DWORD{D3DFOG_NONE} : c.Mode);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        const float s = c.Depth;  // fills the 90 degree view at this depth
        // Each corner sits at x, y = ±depth at that depth, so through the 90° projection the quad
        // covers the whole view.
        const Vertex quad[4] = {{-s, s, c.Depth, color}, {s, s, c.Depth, color}, {-s, -s, c.Depth, color},
                                {s, -s, c.Depth, color}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        // The same formula is expected for vertex and table modes, evaluated at the quad's view
        // depth.
        float f = 1.f;
        if (c.Mode == D3DFOG_LINEAR)
            f = (end - c.Depth) / (end - start);
        else if (c.Mode == D3DFOG_EXP)
            f = std::exp(-c.Depth * density);
        else
            f = std::exp(-(c.Depth * density) * (c.Depth * density));
        // f = 1 keeps the object colour, f = 0 gives the fog colour. f is clamped because linear
        // fog outside start..end leaves 0..1.
        const Color expected = Blend(FromArgb(color), FromArgb(fogColor), std::clamp(f, 0.f, 1.f));
        // Alpha is expected opaque; only the colour channels come from the fog blend.
        ExpectNear(PixelAt(16, 16, c.Name), (ToArgb(expected) & 0x00FFFFFF) | 0xFF000000, 2, c.Name);
    }
}

TEST_F(GLPixels, UserClipPlaneCutsInWorldSpace)
{
    const D3DMATRIX projection = Ortho(1.f, 10.f);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATRIX world = Identity();
    // Object x = 0.25 is world x = 0.5, so the plane cuts the object at x 0.25.
    world._41 = 0.25f;  // the plane holds in world space, after this shift
    dev->SetTransform(D3DTS_WORLD, &world);
    const float plane[4] = {1.f, 0.f, 0.f, -0.5f};  // keeps x >= 0.5
    // A point is kept where a*x + b*y + c*z + d >= 0.
    dev->SetClipPlane(0, plane);
    dev->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    struct Vertex {
        float x, y, z;
        D3DCOLOR c;
    } const quad[4] = {{-2, 2, 1, 0xFFFFFFFF}, {2, 2, 1, 0xFFFFFFFF}, {-2, -2, 1, 0xFFFFFFFF}, {2, -2, 1, 0xFFFFFFFF}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    const auto pixels = Read(nullptr, "clip");
    // World x = 0.5 is pixel column 24 (x maps -1..1 to 0..32).
    EXPECT_EQ(pixels[16 * kSize + 23], 0xFF000000u);
    EXPECT_EQ(pixels[16 * kSize + 25], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[16 * kSize + 4], 0xFF000000u);
}

TEST_F(GLPixels, TexGenAndTextureTransformsFeedTheStage)
{
    // A 2x1 texture: left texel red, right texel green. The camera-space normal (-1 or +1 in x)
    // scaled and shifted by the texture matrix picks a texel; COUNT2 uses (x', y').
    IDirect3DTexture9* texture =
        PatternTexture(2, 1, D3DFMT_A8R8G8B8, [](UINT x, UINT) { return x == 0 ? 0xFFFF0000u : 0xFF00FF00u; });
    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Coordinates come from the camera-space normal; with identity world and view, that is the
    // vertex normal.
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX m{};
    m._11 = 0.5f;
    // u = 0.5*nx + 0.5 and v = 0.5. nx = -1 gives u = 0, the red texel; nx = +1 gives u = 1, which
    // clamp addressing and point sampling turn into the green texel.
    m._41 = 0.5f;  // u = 0.5 * nx + 0.5
    m._42 = 0.5f;
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    const D3DMATRIX projection = Ortho(1.f, 10.f);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // The left half spans x -1..0, pixel columns 0..15; the right half spans 16..31.
    const LitVertex left[4] = {{-1, 1, 1, -1, 0, 0}, {0, 1, 1, -1, 0, 0}, {-1, -1, 1, -1, 0, 0}, {0, -1, 1, -1, 0, 0}};
    const LitVertex right[4] = {{0, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, {0, -1, 1, 1, 0, 0}, {1, -1, 1, 1, 0, 0}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(LitVertex));
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(LitVertex));
    const auto pixels = Read(nullptr, "texgen");
    EXPECT_EQ(pixels[16 * kSize + 4], 0xFFFF0000u);
    EXPECT_EQ(pixels[16 * kSize + 28], 0xFF00FF00u);
    texture->Release();
}

// ---- Culling ------------------------------------------------------------------------------------

// Direct3D's front faces turn clockwise on the screen (y down): D3DCULL_CCW drops the ones turning
// the other way, D3DCULL_CW the clockwise ones. Checked for pre-transformed corners and for corners
// through a left-handed view and perspective, on the back buffer and on a render target texture.
TEST_F(GLPixels, CullModesDropTrianglesByTheirTurnOnTheScreen)
{
    struct ColorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
        float x, y, z;
        D3DCOLOR diffuse;
    };
    // Lower left, top, lower right: clockwise as the picture shows it.
    const TLVertex screen[3] = {{8, 24, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {16, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {24, 24, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Through the perspective at z 4 these land on the same screen corners as the pre-transformed
    // triangle: (-2,-2,4) gives clip x and y of -0.5, which is screen (8,24).
    const ColorVertex world[3] = {{-2, -2, 4, 0xFFFFFFFF}, {0, 2, 4, 0xFFFFFFFF}, {2, -2, 4, 0xFFFFFFFF}};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                 nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    const D3DMATRIX projection = Perspective(0.5f, 10.f);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    // Back buffer, then texture; pre-transformed or not; both windings; all three cull modes: 24
    // draws in all.
    for (IDirect3DSurface9* target : {static_cast<IDirect3DSurface9*>(nullptr), surface})
        for (const bool transformed : {true, false})
            for (const bool clockwise : {true, false})
                for (const DWORD cull : {DWORD(D3DCULL_NONE), DWORD(D3DCULL_CW), DWORD(D3DCULL_CCW)}) {
                    // For the back buffer, the loop relies on the Baseline call at the end of the
                    // previous pass to have bound it.
                    if (target)
                        dev->SetRenderTarget(0, target);
                    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
                    dev->SetRenderState(D3DRS_CULLMODE, cull);
                    // Swapping the last two corners reverses the turn.
                    const int order[2][3] = {{0, 1, 2}, {0, 2, 1}};
                    const int* corners = order[clockwise ? 0 : 1];
                    if (transformed) {
                        const TLVertex tri[3] = {screen[corners[0]], screen[corners[1]], screen[corners[2]]};
                        dev->SetFVF(kTLFvf);
                        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex)), D3D_OK);
                    } else {
                        const ColorVertex tri[3] = {world[corners[0]], world[corners[1]], world[corners[2]]};
                        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ColorVertex)), D3D_OK);
                    }
                    // CCW culling keeps clockwise triangles and CW keeps counter-clockwise ones. A
                    // clockwise triangle under D3DCULL_CW gives (false) == true, so it is dropped.
                    const bool drawn = cull == D3DCULL_NONE || (cull == D3DCULL_CCW) == clockwise;
                    const std::vector<uint32_t> pixels = Read(target);
                    // At row 18 the triangle spans x 11..21, so pixel 16 is well inside.
                    const uint32_t centre = pixels[18 * kSize + 16];
                    EXPECT_EQ(centre, drawn ? 0xFFFFFFFFu : 0xFF000000u)
                        << (target ? "render target, " : "back buffer, ")
                        << (transformed ? "pre-transformed, " : "through view and projection, ")
                        << (clockwise ? "clockwise" : "counter-clockwise") << " on the screen, cull mode " << cull;
                    // Baseline rebinds the back buffer and resets the transforms, so the
                    // projection is set again after it.
                    Baseline();
                    dev->SetTransform(D3DTS_PROJECTION, &projection);
                }
    surface->Release();
    texture->Release();
}

// ---- Depth and stencil --------------------------------------------------------------------------

TEST_F(GLPixels, DepthTestAndBias)
{
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Depth is cleared to 1, so the first rect's 0.5 passes LESS everywhere.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    DrawRect(0.f, 0.f, 16.f, 16.f, 0xFFFF0000, 0.5f);
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFF00FF00, 0.7f);   // behind: hidden
    DrawRect(8.f, 8.f, 16.f, 16.f, 0xFF0000FF, 0.3f);  // in front: shown
    DrawRect(0.f, 8.f, 8.f, 16.f, 0xFFFFFF00, 0.5f);   // equal depth fails LESS
    // The bias goes in as float bits. -0.001 moves the magenta rect to about 0.499, which passes
    // LESS against the stored 0.5.
    dev->SetRenderState(D3DRS_DEPTHBIAS, Bits(-0.001f));
    DrawRect(8.f, 0.f, 16.f, 8.f, 0xFFFF00FF, 0.5f);   // pulled forward by the bias
    dev->SetRenderState(D3DRS_DEPTHBIAS, 0);
    const auto pixels = Read(nullptr, "depth");
    EXPECT_EQ(pixels[2 * kSize + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[12 * kSize + 12], 0xFF0000FFu);
    // The yellow rect tied at 0.5 and failed, so red remains there.
    EXPECT_EQ(pixels[12 * kSize + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[2 * kSize + 12], 0xFFFF00FFu);
}

TEST_F(GLPixels, StencilMasksLaterDraws)
{
    // Stencil is cleared to 0 along with the colour.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 0);
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev->SetRenderState(D3DRS_STENCILREF, 1);
    // With colour writes off, the first rect only marks stencil 1 over columns 0..15.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawRect(0.f, 0.f, 16.f, 32.f, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // EQUAL against ref 1 passes only where the first rect marked.
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    DrawRect(0.f, 0.f, 32.f, 32.f, 0xFF00FFFF);
    const auto pixels = Read(nullptr, "stencil");
    EXPECT_EQ(pixels[5 * kSize + 4], 0xFF00FFFFu);
    EXPECT_EQ(pixels[5 * kSize + 20], 0xFF000000u);
}

// ---- Resources ----------------------------------------------------------------------------------

TEST_F(GLPixels, CubeMapFacesAreSampledByDirection)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // Edge 4 and one level. Faces 0..5 are +X, -X, +Y, -Y, +Z, -Z, in Direct3D's order.
    ASSERT_EQ(dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    const D3DCOLOR colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colors[face];
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    dev->SetTexture(0, cube);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    // In each direction the largest component picks the face with the same index.
    const float directions[6][3] = {{1, 0.1f, 0.2f}, {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                    {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1}, {0.1f, 0.2f, -1}};
    struct Vertex {
        float x, y, z, rhw, s, t, r;
    };
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    for (int face = 0; face < 6; ++face) {
        // Face n's quad fills pixels x 4n..4n+3, rows 0..3, and is sampled at its centre.
        const float x0 = static_cast<float>(face * 4);
        const float* d = directions[face];
        const Vertex quad[4] = {{x0, 0, 0.5f, 1, d[0], d[1], d[2]}, {x0 + 4, 0, 0.5f, 1, d[0], d[1], d[2]},
                                {x0, 4, 0.5f, 1, d[0], d[1], d[2]}, {x0 + 4, 4, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    const auto pixels = Read(nullptr, "cube");
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(pixels[2 * kSize + face * 4 + 2], colors[face]) << "face " << face;
    dev->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(GLPixels, CompressedTexturesDecodeWithRowsInOrder)
{
    // DXT1: colour0 red, colour1 blue; rows 0-1 use colour0, rows 2-3 colour1.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    // DXT5: alpha0 255, alpha1 0, texel alpha codes 0 (255) in the top two rows and 1 (0) below;
    // colour white (both endpoints 0xFFFF).
    const uint8_t dxt5[16] = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x92, 0x24,
                              0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* Name;
        D3DFORMAT Format;
        const uint8_t* Block;
        size_t Size;
        uint32_t Top, Bottom;
    } const cases[] = {
        {"dxt1", D3DFMT_DXT1, dxt1, sizeof dxt1, 0xFFFF0000, 0xFF0000FF},
        {"dxt5", D3DFMT_DXT5, dxt5, sizeof dxt5, 0xFFFFFFFF, 0x00FFFFFF},
    };
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.Format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        std::memcpy(lr.pBits, c.Block, c.Size);
        texture->UnlockRect(0);
        dev->SetTexture(0, texture);
        // Cleared to grey, so a missing draw differs from both expected colours.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80808080, 1.f, 0);
        // The -0.5 shift maps pixel i to texel i over the 4x4 block.
        DrawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        const auto pixels = Read(nullptr, c.Name);
        EXPECT_EQ(pixels[0 * kSize + 1], c.Top) << c.Name;
        // Blending is off, so DXT5's zero alpha reaches the target as it is.
        EXPECT_EQ(pixels[3 * kSize + 2], c.Bottom) << c.Name;
        dev->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(GLPixels, FormatsWithoutAGLLayoutAreConvertedAtUpload)
{
    // The colours are ones each format can hold. For example, X4R4G4B4's 0x33, 0x66, 0xAA are
    // multiples of 17, exact in four bits. A8 comes back with zero colour and its alpha.
    // A1R5G5B5's single alpha bit reads back as 0xFF.
    struct Case {
        D3DFORMAT Format;
        D3DCOLOR Color, Expected;
    } const cases[] = {
        {D3DFMT_R8G8B8, 0xFF336699, 0xFF336699},
        {D3DFMT_X4R4G4B4, 0xFF3366AA, 0xFF3366AA},
        {D3DFMT_R5G6B5, 0xFF0000FF, 0xFF0000FF},
        {D3DFMT_A1R5G5B5, 0x80FF0000, 0xFFFF0000},
        {D3DFMT_L8, 0xFF404040, 0xFF404040},
        {D3DFMT_A8, 0x80000000, 0x80000000},
    };
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = SolidTexture(c.Color, 2, c.Format);
        dev->SetTexture(0, texture);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
        // Tolerance 1 per channel for rounding through narrow formats.
        ExpectNear(PixelAt(1, 1), c.Expected, 1, GetFormatName(c.Format));
        dev->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(GLPixels, FloatRenderTargetHoldsHalfFloats)
{
    IDirect3DTexture9* target = nullptr;
    // R16F holds a single half-float channel.
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    dev->SetRenderTarget(0, surface);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    DrawRect(0.f, 0.f, 8.f, 4.f, 0xFF800000);  // red 128/255
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies into a system-memory surface of the same size and format.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_R16F, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(surface, copy), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row0 = static_cast<const uint16_t*>(lr.pBits);
    // Row 6 lies below the rect (rows 0..3) and must keep the cleared zero.
    const auto* row6 = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(lr.pBits) + 6 * lr.Pitch);
    EXPECT_NEAR(HalfToFloat(row0[3]), 128.f / 255.f, 1e-3);
    EXPECT_EQ(HalfToFloat(row6[3]), 0.f);
    copy->UnlockRect();
    copy->Release();
    surface->Release();
    target->Release();
}

TEST_F(GLPixels, LockedLevelsStayCoherentWithWhatIsDrawn)
{
    IDirect3DTexture9* texture = SolidTexture(0xFF0000FF, 4);
    // A partial lock changes only its rectangle, and the CPU copy reads back what was written.
    const RECT rect = {2, 0, 4, 4};
    D3DLOCKED_RECT lr{};
    // pBits points at the rectangle's first texel, with rows lr.Pitch apart, so x 0 here is texel
    // column 2.
    ASSERT_EQ(texture->LockRect(0, &lr, &rect, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = 0xFFFFFF00;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Texel 1 lies outside the lock and stays blue; texel 3 was written.
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[1], 0xFF0000FFu);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[3], 0xFFFFFF00u);
    texture->UnlockRect(0);
    // A second UnlockRect with no lock open is refused.
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);

    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    DrawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    const auto pixels = Read(nullptr, "locked");
    // Pixel (1,0) shows texel 1 and pixel (3,3) shows texel 3, through the same 1:1 mapping.
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    EXPECT_EQ(pixels[3 * kSize + 3], 0xFFFFFF00u);
    dev->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GLPixels, PartialLocksSendTheirRectangleInEveryLayout)
{
    // An 8x8 texture of one colour; a lock of its lower right quarter writes another. A format GL
    // takes as it is, one converted at upload, and one block-compressed (whole block rows go up, or the
    // level decoded whole where GL renders on the processor).
    struct Case {
        const char* Name;
        D3DFORMAT Format;
        D3DCOLOR Outside, Inside;
    };
    const Case cases[] = {
        {"a4r4g4b4", D3DFMT_A4R4G4B4, 0xFF0000FF, 0xFFFFFF00},
        {"r8g8b8 (converted)", D3DFMT_R8G8B8, 0xFF00FF00, 0xFFFF0000},
        {"dxt1", D3DFMT_DXT1, 0xFFFF0000, 0xFF0000FF},
    };
    // One DXT1 block of a single 5:6:5 colour: both end points that colour, every index 0.
    auto block = [](uint16_t rgb565, uint8_t* out) {
        const uint8_t bytes[8] = {static_cast<uint8_t>(rgb565), static_cast<uint8_t>(rgb565 >> 8),
                                  static_cast<uint8_t>(rgb565), static_cast<uint8_t>(rgb565 >> 8), 0, 0, 0, 0};
        std::memcpy(out, bytes, sizeof bytes);
    };
    // Packs the top 5, 6 and 5 bits of red, green and blue. 0xFFFF0000 gives 0xF800, and
    // 0xFF0000FF gives 0x001F.
    auto to565 = [](D3DCOLOR c) { return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F)); };
    const RECT quarter = {4, 4, 8, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool dxt = c.Format == D3DFMT_DXT1;
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, c.Format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        auto fill = [&](const RECT* rect, D3DCOLOR color) {
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(texture->LockRect(0, &lr, rect, 0), D3D_OK);
            // A locked quarter is 4 texels wide, the whole level 8. For DXT the loop walks rows of
            // 4x4 blocks, w/4 of them with w/4 blocks of 8 bytes each, so the quarter at (4,4) is
            // exactly one block.
            const UINT w = rect ? 4 : 8;
            for (UINT y = 0; y < (dxt ? w / 4 : w); ++y) {
                auto* row = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch;
                if (dxt) {
                    for (UINT b = 0; b < w / 4; ++b)
                        block(to565(color), row + b * 8);
                } else {
                    const std::vector<uint32_t> argb(w, color);
                    EncodePixels(c.Format, argb.data(), row, w);
                }
            }
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        };
        // The whole level is written first and the quarter second, so only the quarter's upload
        // can change the lower right.
        fill(nullptr, c.Outside);
        fill(&quarter, c.Inside);
        dev->SetTexture(0, texture);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
        const auto pixels = Read(nullptr, std::string("partial-") + (dxt ? "dxt1" : GetFormatName(c.Format)));
        // One pixel in each of the other three quarters.
        for (const auto& [x, y] : {std::pair{1, 1}, {5, 1}, {1, 5}})
            EXPECT_EQ(pixels[y * kSize + x], c.Outside) << x << "," << y;
        EXPECT_EQ(pixels[5 * kSize + 5], c.Inside);
        EXPECT_EQ(pixels[7 * kSize + 7], c.Inside);
        dev->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(GLPixels, ADrawKeepsItsVerticesWhenItsBufferIsDiscardedAndWrittenAgain)
{
    // Each draw shows what the buffer held when the draw was made: rewriting it with a discard
    // (the whole buffer, then a range of it) right after a draw must not move that draw's quad.
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTLFvf,
                                      D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    struct Case {
        UINT lockBytes;  // 0: the whole buffer
        float x0, y0;
        D3DCOLOR color;
    };
    // Every case writes vertices 0..3 and draws them, so each draw shows only what the buffer held
    // at that draw. The middle case discards with a lock of just those four vertices' bytes.
    const Case cases[] = {{0, 0, 0, 0xFFFF8000}, {4 * sizeof(TLVertex), 16, 16, 0xFF0080FF}, {0, 0, 16, 0xFF20C040}};
    for (const Case& c : cases) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, c.lockBytes, &data, D3DLOCK_DISCARD), D3D_OK);
        const TLVertex quad[4] = {{c.x0, c.y0, .5f, 1.f, c.color, 0, 0},
                                  {c.x0 + 8, c.y0, .5f, 1.f, c.color, 0, 0},
                                  {c.x0, c.y0 + 8, .5f, 1.f, c.color, 0, 0},
                                  {c.x0 + 8, c.y0 + 8, .5f, 1.f, c.color, 0, 0}};
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    const auto pixels = Read(nullptr, "discarded");
    for (const Case& c : cases)
        EXPECT_EQ(pixels[static_cast<size_t>(c.y0 + 4) * kSize + static_cast<size_t>(c.x0 + 4)], c.color)
            << "the quad at " << c.x0 << ", " << c.y0;
    // No quad covers (20,4): the quads sit at (0,0), (16,16) and (0,16).
    EXPECT_EQ(pixels[4 * kSize + 20], 0u);
    vb->Release();
}

TEST_F(GLPixels, BuffersWithDiscardAndNoOverwriteLocksAndTwoStreams)
{
    // Positions in stream 0 (with a byte offset), colours in stream 1.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9 *positions = nullptr, *colors = nullptr;
    // 16 bytes per FLOAT4 position times eight vertices, plus the 64-byte lead-in the stream
    // offset skips.
    ASSERT_EQ(dev->CreateVertexBuffer(16 * 8 + 64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &positions,
                                      nullptr),
              D3D_OK);
    // Four bytes per colour, eight colours: 0..3 orange, 4..7 blue.
    ASSERT_EQ(dev->CreateVertexBuffer(4 * 8, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &colors, nullptr), D3D_OK);
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    auto quad = [](float* p, float x0, float y0, float x1, float y1) {
        const float v[16] = {x0, y0, .5f, 1, x1, y0, .5f, 1, x0, y1, .5f, 1, x1, y1, .5f, 1};
        std::memcpy(p, v, sizeof v);
    };
    void* data = nullptr;
    ASSERT_EQ(positions->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    // Sixteen floats are 64 bytes, so the first quad starts at stream 0's offset.
    quad(static_cast<float*>(data) + 16, 0, 0, 8, 8);  // first quad after 64 bytes
    positions->Unlock();
    ASSERT_EQ(colors->Lock(0, 0, &data, 0), D3D_OK);
    for (int i = 0; i < 8; ++i)
        static_cast<uint32_t*>(data)[i] = i < 4 ? 0xFFFF8000 : 0xFF0080FF;
    colors->Unlock();
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, list, sizeof list);
    indices->Unlock();

    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, positions, 64, 16);
    dev->SetStreamSource(1, colors, 0, 4);
    dev->SetIndices(indices);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // Base vertex 0: positions and colours 0..3.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // The second quad goes in behind the first without overwriting it; it uses colours 4..7
    // through the base vertex index.
    ASSERT_EQ(positions->Lock(64 + 64, 64, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    quad(static_cast<float*>(data), 16, 16, 24, 24);
    positions->Unlock();
    // Base vertex 4 adds 4 to every index in both streams: positions 4..7 with colours 4..7.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    const auto pixels = Read(nullptr, "streams");
    EXPECT_EQ(pixels[4 * kSize + 4], 0xFFFF8000u);
    EXPECT_EQ(pixels[20 * kSize + 20], 0xFF0080FFu);
    EXPECT_EQ(pixels[12 * kSize + 12], 0u);

    // Stream offsets moved within the same buffers, by equal and by unequal numbers of vertices (the
    // device may keep its attribute set-up and shift the draw, or has to set it up again).
    struct Move {
        // Moving position offset 64 to 128 and colour offset 0 to 16 both shift by four vertices
        // (4*16 and 4*4 bytes). Base vertex 0 then draws the second quad in blue.
        const char* name;
        UINT positionOffset, colorOffset;
        uint32_t first, second;  // pixels inside the first and the second quad
    } moves[] = {
        {"both streams four vertices on", 128, 16, 0u, 0xFF0080FFu},
        {"colours back to the start", 128, 0, 0u, 0xFFFF8000u},
        {"positions back, colours on", 64, 16, 0xFF0080FFu, 0u},
        {"both back", 64, 0, 0xFFFF8000u, 0u},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        dev->SetStreamSource(0, positions, m.positionOffset, 16);
        dev->SetStreamSource(1, colors, m.colorOffset, 4);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        const auto moved = Read(nullptr, m.name);
        EXPECT_EQ(moved[4 * kSize + 4], m.first);
        EXPECT_EQ(moved[20 * kSize + 20], m.second);
    }
    // Everything is unbound before release, so the device holds none of it.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetStreamSource(1, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
    positions->Release();
    colors->Release();
    indices->Release();
}

TEST_F(GLPixels, OcclusionQueryCountsDrawnSamples)
{
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    // A 5x3-pixel rect covers 15 samples.
    DrawRect(0.f, 0.f, 5.f, 3.f, 0xFFFFFFFF);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    DWORD samples = 0;
    HRESULT hr;
    // Waits until the result is ready, with no deadline.
    while ((hr = query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH)) == S_FALSE) {
    }
    EXPECT_EQ(hr, D3D_OK);
    EXPECT_EQ(samples, 15u);
    query->Release();
}

// ---- Validation, caching, shaders, device loss --------------------------------------------------

TEST_F(GLPixels, ValidateDeviceReportsWhatCannotBeEmulated)
{
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // Bump mapping is an operation the stages cannot run, so validation reports it.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Vertex blending gives a different error: a conflicting render state.
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
    // Such a draw is left out rather than drawn wrong.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
    // The draw under that state is dropped, so the black clear remains.
    EXPECT_EQ(PixelAt(1, 1), 0xFF000000u);
    // Baseline does not set VERTEXBLEND, so it is turned off here.
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
}

TEST_F(GLPixels, FixedFunctionProgramsAreCachedByState)
{
    auto drawBoth = [&] {
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
    };
    drawBoth();
    // The program cache holds at least the two programs for alpha test on and off.
    const size_t known = FixedFunctionProgramCount(dev);
    EXPECT_GE(known, 2u);
    for (int i = 0; i < 3; ++i) {
        // Only the texture factor changes, so no new program may appear.
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000 + i);  // a constant, not part of the key
        drawBoth();
    }
    EXPECT_EQ(FixedFunctionProgramCount(dev), known);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Fog with LESS is a key not built before, so exactly one program is added.
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);  // a combination no other draw used
    DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
    EXPECT_EQ(FixedFunctionProgramCount(dev), known + 1);
}

// Token stream of an HLSL function (profile given) or of assembly (profile null).
std::vector<DWORD> ShaderTokens(const char* source, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const UINT length = static_cast<UINT>(std::strlen(source));
    // HLSL is compiled from its main function for the given profile; assembly needs none. Any
    // message in the errors buffer fails the test. A failed build returns an empty vector, which
    // callers assert against.
    const HRESULT hr = profile ? D3DXCompileShader(source, length, nullptr, nullptr, "main", profile, 0, &code, &errors, nullptr)
                               : D3DXAssembleShader(source, length, nullptr, nullptr, 0, &code, &errors);
    std::vector<DWORD> tokens;
    if (errors) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (SUCCEEDED(hr) && code) {
        const auto* first = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size in bytes divided by four gives the token count.
        tokens.assign(first, first + code->GetBufferSize() / sizeof(DWORD));
    }
    if (code)
        code->Release();
    return tokens;
}

// Channel-wise product of a texel and a tint, as the pixel shader computes it.
uint32_t Modulate(uint32_t texel, const float tint[4])
{
    uint32_t out = 0;
    const int shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c) {
        // Channel value in 0..255 times the tint, rounded half away from zero: 0xFF * 0.5 = 127.5
        // becomes 128. Tints here are at most 1, so no clamp is needed.
        const float v = static_cast<float>(Channel(texel, shifts[c])) * tint[c];
        out |= static_cast<uint32_t>(std::lround(v)) << shifts[c];
    }
    return out;
}

TEST_F(GLPixels, HlslShaderPairDrawsATransformedTexturedQuad)
{
    const char* vsSource =
        "float4x4 WorldViewProj : register(c0);\n"
        "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) {\n"
        "  VsOut o; o.pos = mul(pos, WorldViewProj); o.uv = uv; return o; }\n";
    const char* psSource =
        "sampler2D Tex : register(s0);\nfloat4 Tint : register(c1);\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Tex, uv) * Tint; }\n";
    const std::vector<DWORD> vsTokens = ShaderTokens(vsSource, "vs_2_0"), psTokens = ShaderTokens(psSource, "ps_2_0");
    ASSERT_FALSE(vsTokens.empty());
    ASSERT_FALSE(psTokens.empty());
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    // The stage is checked, and foreign streams are refused.
    IDirect3DPixelShader9* wrong = nullptr;
    // Vertex-shader tokens are refused by CreatePixelShader.
    EXPECT_EQ(dev->CreatePixelShader(vsTokens.data(), &wrong), D3DERR_INVALIDCALL);
    const DWORD foreign[] = {0xFFFF0200, 0x0000FFFF};
    EXPECT_EQ(dev->CreatePixelShader(foreign, &wrong), D3DERR_INVALIDCALL);
    // Both refusals leave the output pointer null.
    EXPECT_EQ(wrong, nullptr);

    // Half size, moved left and up by a quarter of the view: the matrix goes in transposed.
    const float m[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {-0.25f, 0.25f, 0, 1}};
    // With HLSL's default column-major packing, mul(pos, M) reads c0..c3 as M's columns, so the
    // rows are uploaded transposed.
    float transposed[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transposed[r][c] = m[c][r];
    // Four registers, c0..c3, hold the matrix.
    ASSERT_EQ(dev->SetVertexShaderConstantF(0, transposed[0], 4), D3D_OK);
    const float tint[4] = {1.f, 0.5f, 0.25f, 1.f};
    ASSERT_EQ(dev->SetPixelShaderConstantF(1, tint, 1), D3D_OK);
    // Texel index is y*2 + x: red and green on top, blue and white below.
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* texture = PatternTexture(2, 2, D3DFMT_A8R8G8B8, [&](UINT x, UINT y) { return texels[y * 2 + x]; });
    dev->SetTexture(0, texture);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    const float quad[4][5] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    // The second frame repeats the same draw through the cached program.
    for (int frame = 0; frame < 2; ++frame) {  // the second draw runs on the cached program
        SCOPED_TRACE(frame);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        const auto pixels = Read(nullptr, "hlsl_shader");
        // x -0.75..0.25 and y 0.75..-0.25 in clip space: pixels 4..19 both ways, texels in quarters.
        const UINT at[4][2] = {{5, 5}, {18, 5}, {5, 18}, {18, 18}};
        for (int t = 0; t < 4; ++t)
            ExpectNear(pixels[at[t][1] * kSize + at[t][0]], Modulate(texels[t], tint), 2, "texel " + std::to_string(t));
        // (4,3) lies just above the quad, (20,4) just right of it, and (19,19) is the last covered
        // pixel.
        EXPECT_EQ(pixels[3 * kSize + 4], 0u);
        EXPECT_EQ(pixels[4 * kSize + 20], 0u);
        EXPECT_NE(pixels[19 * kSize + 19], 0u);
    }
    dev->SetTexture(0, nullptr);
    texture->Release();
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(GLPixels, AssemblyShaderPairReadsVertexColorsAndConstants)
{
    const std::vector<DWORD> vsTokens =
        ShaderTokens("vs_1_1\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\n", nullptr);
    const std::vector<DWORD> psTokens = ShaderTokens("ps_1_1\nmul r0, v0, c0\n", nullptr);
    ASSERT_FALSE(vsTokens.empty());
    ASSERT_FALSE(psTokens.empty());
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    // Rows of the transposed matrix: a move right by a quarter of the view.
    const float rows[4][4] = {{1, 0, 0, 0.25f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // m4x4 dots v0 with each row. With w = 1, row 0's 0.25 adds a quarter of the view to x:
    // -0.5..0.5 becomes -0.25..0.75, pixels 12..27.
    dev->SetVertexShaderConstantF(0, rows[0], 4);
    const float scale[4] = {1.f, 0.5f, 0.25f, 1.f};
    // ps_1_1 multiplies the vertex colour by c0. For 0x80FF40 that gives 0x80, 0x80 (127.5
    // rounded) and 0x10.
    dev->SetPixelShaderConstantF(0, scale, 1);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    const D3DCOLOR color = 0xFF80FF40;
    const Vertex quad[4] = {{-0.5f, 0.5f, 0.5f, color}, {0.5f, 0.5f, 0.5f, color}, {-0.5f, -0.5f, 0.5f, color},
                            {0.5f, -0.5f, 0.5f, color}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const auto pixels = Read(nullptr, "asm_shader");
    // x -0.25..0.75, y 0.5..-0.5: pixels 12..27 across, 8..23 down.
    ExpectNear(pixels[9 * kSize + 13], Modulate(color, scale), 2, "top left");
    ExpectNear(pixels[22 * kSize + 26], Modulate(color, scale), 2, "bottom right");
    // Columns 11 and 28 lie just outside 12..27.
    EXPECT_EQ(pixels[9 * kSize + 11], 0u);
    EXPECT_EQ(pixels[9 * kSize + 28], 0u);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(GLPixels, FixedFunctionVerticesFeedAPixelShader)
{
    const std::vector<DWORD> psTokens = ShaderTokens(
        "float4 Tint : register(c0);\n"
        "float4 main(float4 color : COLOR0) : COLOR0 { return color * Tint; }\n", "ps_2_0");
    ASSERT_FALSE(psTokens.empty());
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    const float tint[4] = {1.f, 0.5f, 0.25f, 1.f};
    dev->SetPixelShaderConstantF(0, tint, 1);
    dev->SetPixelShader(ps);
    // The fixed-function transform moves the quad right by a quarter of the view.
    D3DMATRIX world = Identity();
    // World x shifts by 0.5: -0.5..0.5 becomes 0..1, which is pixels 16..31.
    world._41 = 0.5f;
    dev->SetTransform(D3DTS_WORLD, &world);
    DWORD passes = 0;
    // A fixed-function vertex stage feeding a pixel shader validates as one pass.
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    const D3DCOLOR left = 0xFF80FF40, right = 0xFFFF8020;
    const Vertex quad[4] = {{-0.5f, 0.5f, 0.5f, left}, {0.5f, 0.5f, 0.5f, right}, {-0.5f, -0.5f, 0.5f, left},
                            {0.5f, -0.5f, 0.5f, right}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const auto pixels = Read(nullptr, "ff_vertices_ps");
    // x 0..1 after the move: pixels 16..31 across, 8..23 down; the colour runs left to right and
    // Direct3D samples it at the integer pixel position.
    auto at = [](int x) {
        // The colour runs linearly from pixel 16 (t = 0) to pixel 32. Pixel 31 gets t = 15/16, not
        // 1.
        const float t = (static_cast<float>(x) - 16.f) / 16.f;
        const Color l = FromArgb(left), r = FromArgb(right);
        auto mix = [t](float a, float b) { return a + (b - a) * t; };
        return ToArgb({mix(l.r, r.r), mix(l.g, r.g), mix(l.b, r.b), mix(l.a, r.a)});
    };
    ExpectNear(pixels[9 * kSize + 16], Modulate(at(16), tint), 3, "left edge");
    ExpectNear(pixels[22 * kSize + 31], Modulate(at(31), tint), 3, "right edge");
    EXPECT_EQ(pixels[9 * kSize + 15], 0u);
    dev->SetPixelShader(nullptr);
    ps->Release();
}

TEST_F(GLPixels, VertexShaderFeedsFixedFunctionStages)
{
    const std::vector<DWORD> vsTokens = ShaderTokens(
        "float4 Scale : register(c4);\n"
        "struct VsOut { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };\n"
        "VsOut main(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0) {\n"
        "  VsOut o; o.pos = pos; o.color = color * Scale; o.uv = uv; return o; }\n", "vs_2_0");
    ASSERT_FALSE(vsTokens.empty());
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    // Only red is halved in the vertex shader.
    const float scale[4] = {0.5f, 1.f, 1.f, 1.f};
    dev->SetVertexShaderConstantF(4, scale, 1);
    dev->SetVertexShader(vs);
    // Left half of the texture one colour, right half another: the coordinates come through.
    const D3DCOLOR texels[2] = {0xFFFFFFFF, 0xFF4080C0};
    // Texel 0 is white, so the left half shows the scaled diffuse alone.
    IDirect3DTexture9* texture =
        PatternTexture(2, 1, D3DFMT_A8R8G8B8, [&](UINT x, UINT) { return texels[x]; });
    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    const D3DCOLOR color = 0xFFC0A060;
    // u runs 0..1 across the quad, so the left half samples texel 0 and the right half texel 1.
    const Vertex quad[4] = {{-0.5f, 0.5f, 0.5f, color, 0.f, 0.f}, {0.5f, 0.5f, 0.5f, color, 1.f, 0.f},
                            {-0.5f, -0.5f, 0.5f, color, 0.f, 1.f}, {0.5f, -0.5f, 0.5f, color, 1.f, 1.f}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const auto pixels = Read(nullptr, "vs_ff_stages");
    // x -0.5..0.5: pixels 8..23 across and down.
    const Color c = FromArgb(color);
    // The scaled diffuse in 0..1 units serves as Modulate's tint. Red: 0xC0/255 * 0.5 = 0.376,
    // times white's 255, is 96.
    const float diffuse[4] = {c.r * scale[0], c.g * scale[1], c.b * scale[2], c.a * scale[3]};
    ExpectNear(pixels[9 * kSize + 9], Modulate(texels[0], diffuse), 2, "left texel");
    ExpectNear(pixels[22 * kSize + 22], Modulate(texels[1], diffuse), 2, "right texel");
    EXPECT_EQ(pixels[9 * kSize + 7], 0u);
    // An operation the stages cannot express is still reported with a vertex shader.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    // The vertex shader does not hide stage operations the device cannot run.
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    dev->SetTexture(0, nullptr);
    dev->SetVertexShader(nullptr);
    vs->Release();
    texture->Release();
}

TEST_F(GLPixels, DeviceLossAndResetRecreateTheFrame)
{
    // The scene is ended before the loss, since Reset follows.
    dev->EndScene();
    ASSERT_TRUE(LoseOpenGLDevice(dev));
    // Lost at first; after a Present the device reports it is ready to be reset.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A default-pool resource still alive makes Reset fail, as Direct3D does.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // The live default-pool render target makes Reset fail; releasing it clears the way.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    target->Release();
    // Managed resources survive the reset and keep drawing.
    IDirect3DTexture9* managed = SolidTexture(0xFF123456);
    // The managed texture was created while the device was lost and must survive Reset.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Reset drops the states, so Baseline reapplies them and a new scene begins.
    Baseline();
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetTexture(0, managed);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    DrawRect(0.f, 0.f, 4.f, 4.f, 0xFFFFFFFF);
    EXPECT_EQ(PixelAt(1, 1, "after_reset"), 0xFF123456u);
    dev->SetTexture(0, nullptr);
    managed->Release();
}

TEST_F(GLPixels, AdditionalSwapChainShowsACopiedFrame)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 8;
    pp.Windowed = TRUE;
    IDirect3DSwapChain9* chain = nullptr;
    // A second chain of 16x8 pixels.
    ASSERT_EQ(dev->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
    EXPECT_EQ(dev->GetNumberOfSwapChains(), 2u);
    // The frame drawn once is copied into the other chain's back buffer and shown there.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    // Red over the top half of the 32x32 back buffer, blue below.
    DrawRect(0.f, 0.f, 32.f, 16.f, 0xFFFF0000);
    IDirect3DSurface9 *back = nullptr, *other = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &other), D3D_OK);
    // Point-filtered scaling of the whole back buffer into 16x8: row 1 samples the red top, row 6
    // the blue bottom.
    ASSERT_EQ(dev->StretchRect(back, nullptr, other, nullptr, D3DTEXF_POINT), D3D_OK);
    dev->EndScene();
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    const auto pixels = Read(other, "second_chain");
    EXPECT_EQ(pixels[1 * 16 + 3], 0xFFFF0000u);
    EXPECT_EQ(pixels[6 * 16 + 3], 0xFF0000FFu);
    // Drawing on the device's own target still works after the other window was shown.
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
    EXPECT_EQ(PixelAt(5, 5), 0xFF00FF00u);
    other->Release();
    back->Release();
    // A live additional chain is a default-pool resource: Reset waits for it.
    dev->EndScene();
    D3DPRESENT_PARAMETERS reset{};
    reset.BackBufferWidth = reset.BackBufferHeight = kSize;
    reset.BackBufferFormat = D3DFMT_A8R8G8B8;
    reset.Windowed = TRUE;
    reset.EnableAutoDepthStencil = TRUE;
    reset.AutoDepthStencilFormat = D3DFMT_D24S8;
    reset.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Reset is refused while the chain lives. After its release the count is 1 and Reset succeeds.
    EXPECT_EQ(dev->Reset(&reset), D3DERR_INVALIDCALL);
    chain->Release();
    EXPECT_EQ(dev->GetNumberOfSwapChains(), 1u);
    EXPECT_EQ(dev->Reset(&reset), D3D_OK);
    // Baseline and BeginScene restore the state TearDown expects.
    Baseline();
    dev->BeginScene();
}

TEST_F(GLPixels, FlatShadingAndWireframe)
{
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR c;
    } const triangle[3] = {{2, 2, .5f, 1, 0xFFFF0000}, {29, 2, .5f, 1, 0xFF00FF00}, {2, 29, .5f, 1, 0xFF0000FF}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    // Direct3D takes the flat colour from the first vertex.
    EXPECT_EQ(PixelAt(20, 6, "flat"), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(6, 20), 0xFFFF0000u);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    const auto pixels = Read(nullptr, "wireframe");
    // In wireframe only the edges draw: (8,8) inside stays empty, while (10,2) on the top edge is
    // lit.
    EXPECT_EQ(pixels[8 * kSize + 8], 0u);    // inside stays clear
    EXPECT_NE(pixels[2 * kSize + 10], 0u);   // the top edge is drawn
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

}  // namespace
