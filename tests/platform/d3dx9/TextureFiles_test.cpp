/*
 * Tests the texture file loaders, savers and surface copies against a recording device, with a
 * fresh device and temporary directory for each test. Pictures come from the library's own saver
 * through a system-memory surface or, when ImageMagick is installed at its fixed path, from
 * convert run in that directory, which also decodes reference pixels; without it those tests skip.
 * Loaded levels are locked, decoded to ARGB and compared channel by channel. Other tests build DDS
 * headers byte by byte or damage saved files and expect a failing HRESULT, no texture and counted
 * log lines.
 */
#include "Foundation/Log.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/d3dx9/DdsFile.h"
#include "platform/d3d9/Dxt.h"
#include "platform/d3dx9/Image.h"
#include "platform/system/Resources.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::d3d9::DecodeDxtBlock;
using platform::d3d9::EncodeDxtBlock;
using platform::d3dx9::Image;

namespace {

const char* const kConvert = "/usr/bin/convert";  // ImageMagick's own, not a wrapper earlier on PATH

class TextureFilesTest : public ::testing::Test {
protected:
    // Each test gets its own recording Direct3D object and a 64x64 windowed device. The directory
    // name carries a random number so concurrent runs do not share files. If device creation
    // fails, the ASSERT leaves SetUp early and the test body is not run.
    void SetUp() override
    {
        d3d = new platform::d3d9::RecordingDirect3D();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
        std::random_device seed;
        dir = fs::temp_directory_path() / ("vellmoor-texture-test-" + std::to_string(seed()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // device is checked because a failed CreateDevice in SetUp can leave it null. The
        // error_code form of remove_all keeps a failed cleanup from throwing.
        if (device)
            device->Release();
        d3d->Release();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static bool HaveConvert() { return fs::exists(kConvert); }

    // Runs ImageMagick in the test's directory; arguments are fixed texts of the test.
    bool Convert(const std::string& args)
    {
        // The directory goes in single quotes and stderr is discarded; only an exit status of 0
        // counts as success.
        const std::string command = "cd '" + dir.string() + "' && " + kConvert + " " + args + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    std::vector<uint8_t> Read(const std::string& name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        // A file that cannot be opened reads as an empty vector.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // ImageMagick's decoding of a file as ARGB pixels.
    Image Reference(const std::string& name, UINT width, UINT height)
    {
        Image out;
        // convert writes the picture beside it as raw 8-bit RGBA named name.raw. An empty Image
        // signals failure, which callers test through Pixels.empty().
        if (!Convert(name + " -depth 8 rgba:" + name + ".raw"))
            return out;
        const std::vector<uint8_t> raw = Read(name + ".raw");
        // The product is taken in size_t so large sizes cannot overflow UINT; a size mismatch also
        // yields the empty Image.
        if (raw.size() != static_cast<size_t>(width) * height * 4)
            return out;
        out = Image(width, height);
        // Bytes come in R, G, B, A order and are packed as ARGB: 10 20 30 40 becomes 0x40102030.
        for (size_t i = 0; i < out.Pixels.size(); ++i)
            out.Pixels[i] = (uint32_t(raw[i * 4 + 3]) << 24) | (uint32_t(raw[i * 4]) << 16) | (uint32_t(raw[i * 4 + 1]) << 8) |
                            raw[i * 4 + 2];
        return out;
    }

    static Image LevelPixels(IDirect3DTexture9* texture, UINT level)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        Image out;
        // A failed lock returns an empty Image. Otherwise DecodeLevel reads the locked bits using
        // the level's own format, size and pitch.
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return out;
        platform::d3dx9::DecodeLevel(desc.Format, static_cast<const uint8_t*>(locked.pBits), static_cast<UINT>(locked.Pitch),
                                     desc.Width, desc.Height, out);
        texture->UnlockRect(level);
        return out;
    }

    static int MaxDifference(const Image& a, const Image& b)
    {
        // A size mismatch returns 1000, above any possible byte difference of 255, so every
        // tolerance fails.
        if (a.Width != b.Width || a.Height != b.Height)
            return 1000;
        int worst = 0;
        // Compares each of the four bytes of every pixel and keeps the largest absolute
        // difference.
        for (size_t i = 0; i < a.Pixels.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((a.Pixels[i] >> shift) & 0xFF) -
                                                 static_cast<int>((b.Pixels[i] >> shift) & 0xFF)));
        return worst;
    }

    IDirect3DTexture9* Load(const std::vector<uint8_t>& file, UINT width, UINT height, UINT levels, D3DFORMAT format,
                            D3DXIMAGE_INFO* info = nullptr, HRESULT* result = nullptr, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture9* texture = nullptr;
        // Filter and mip filter stay at D3DX_DEFAULT and no colour key is used. The texture stays
        // null on failure, and the HRESULT is only reported when result is given.
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), width,
                                                               height, levels, 0, format, pool, D3DX_DEFAULT,
                                                               D3DX_DEFAULT, 0, info, nullptr, &texture);
        if (result)
            *result = hr;
        return texture;
    }

    // A picture with every channel varying, made without any file format.
    static Image Pattern(UINT width, UINT height, bool alpha)
    {
        // Smooth in every channel, so that lossy formats stay close.
        Image image(width, height);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                // For width 24, alpha runs from 55 at x = 0 to 55 + 23 * 200 / 23 = 255 at x = 23.
                // std::max(1u, ...) keeps a width or height of 1 from dividing by zero.
                const uint32_t a = alpha ? 55 + x * 200 / std::max(1u, width - 1) : 255;
                const uint32_t r = x * 255 / std::max(1u, width - 1);
                const uint32_t g = y * 255 / std::max(1u, height - 1);
                // Blue follows x + y and reaches 42 * 255 / 42 = 255 at the far corner of a 24x20
                // picture.
                const uint32_t b = (x + y) * 255 / std::max(1u, width + height - 2);
                image.At(x, y) = (a << 24) | (r << 16) | (g << 8) | b;
            }
        return image;
    }

    // An image file written by our own saver from a pattern.
    std::vector<uint8_t> SavePattern(const Image& pattern, D3DXIMAGE_FILEFORMAT fileFormat)
    {
        IDirect3DSurface9* surface = nullptr;
        // The pattern is written into an A8R8G8B8 system-memory surface, which the saver then
        // encodes. EXPECT is used because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(pattern.Width, pattern.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      &surface, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        surface->LockRect(&locked, nullptr, 0);
        platform::d3dx9::EncodeLevel(pattern, D3DFMT_A8R8G8B8, static_cast<uint8_t*>(locked.pBits),
                                     static_cast<UINT>(locked.Pitch));
        surface->UnlockRect();
        ID3DXBuffer* buffer = nullptr;
        EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, fileFormat, surface, nullptr, nullptr), D3D_OK);
        surface->Release();
        std::vector<uint8_t> bytes;
        // A failed save leaves buffer null and returns an empty vector, which callers assert
        // against.
        if (buffer) {
            const auto* p = static_cast<const uint8_t*>(buffer->GetBufferPointer());
            bytes.assign(p, p + buffer->GetBufferSize());
            buffer->Release();
        }
        return bytes;
    }

    // The fixture owns d3d and device and releases both in TearDown.
    platform::d3d9::RecordingDirect3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    fs::path dir;
};

// Source pictures for ImageMagick: colour and alpha vary across the image.
const char* const kAlphaSource =
    "-size %s gradient:red-blue -alpha set -channel A -fx '(i+2*j)/(w+2*h)' +channel "
    "\\( -size %s gradient:yellow-black -rotate 90 \\) -compose blend -define compose:args=40 -composite";

// Both %s in the pattern take the same size; snprintf cuts anything past 512 bytes instead of
// writing beyond the buffer.
std::string Source(const char* pattern, const std::string& size)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, size.c_str(), size.c_str());
    return buffer;
}

TEST_F(TextureFilesTest, DdsFromImageMagickDecodesToItsPixels)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed at " << kConvert << "; DDS comparison skipped";
    struct Case {
        const char* Name;
        const char* Size;
        bool Alpha;
        const char* Compression;
        D3DFORMAT FileFormat;
        int Tolerance;
    };
    // The 18x10 case is not a multiple of 4 in either direction, so its edge blocks are only
    // partly covered. Compressed cases allow 3 per channel and uncompressed ones allow none.
    const Case cases[] = {
        {"dxt1", "24x20", false, "dxt1", D3DFMT_DXT1, 3},
        {"dxt1 with partial blocks", "18x10", false, "dxt1", D3DFMT_DXT1, 3},
        {"dxt5", "24x20", true, "dxt5", D3DFMT_DXT5, 3},
        {"uncompressed with alpha", "20x12", true, "none", D3DFMT_A8R8G8B8, 0},
        {"uncompressed without alpha", "20x12", false, "none", D3DFMT_R8G8B8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Names the file by its settings, for example case_dxt1_o_24x20.dds.
        const std::string name = std::string("case_") + c.Compression + (c.Alpha ? "_a" : "_o") + "_" + c.Size + ".dds";
        std::string source = c.Alpha ? Source(kAlphaSource, c.Size)
                                     : std::string("-size ") + c.Size + " gradient:red-blue \\( -size " + c.Size +
                                           " gradient:yellow-black -rotate 90 \\) -compose blend -define compose:args=40 -composite -alpha off";
        // dds:mipmaps=0 writes the top level only.
        ASSERT_TRUE(Convert(source + " -define dds:compression=" + c.Compression + " -define dds:mipmaps=0 " + name));
        const std::vector<uint8_t> file = Read(name);
        D3DXIMAGE_INFO info{};
        HRESULT hr = E_FAIL;
        // D3DX_DEFAULT_NONPOW2 keeps the file's size, D3DX_FROM_FILE keeps its level count and
        // D3DFMT_UNKNOWN keeps its format, so info.Format shows what the loader read from the
        // header.
        IDirect3DTexture9* texture = Load(file, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE,
                                          D3DFMT_UNKNOWN, &info, &hr);
        ASSERT_EQ(hr, D3D_OK);
        EXPECT_EQ(info.Format, c.FileFormat);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
        // ImageMagick decodes the same file at the size the loader reported, which gives the
        // expected pixels.
        const Image reference = Reference(name, info.Width, info.Height);
        ASSERT_FALSE(reference.Pixels.empty());
        const Image ours = LevelPixels(texture, 0);
        EXPECT_LE(MaxDifference(ours, reference), c.Tolerance);
        texture->Release();
    }
}

TEST_F(TextureFilesTest, DdsMipChainIsCopiedAndCompleted)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed at " << kConvert << "; DDS comparison skipped";
    // dds:mipmaps=3 adds three levels below the top, hence the four levels asserted next.
    ASSERT_TRUE(Convert(Source(kAlphaSource, "32x16") + " -define dds:compression=dxt5 -define dds:mipmaps=3 mips.dds"));
    const std::vector<uint8_t> file = Read("mips.dds");
    platform::d3dx9::DdsFile dds;
    ASSERT_TRUE(platform::d3dx9::ParseDds(file.data(), file.size(), dds));
    ASSERT_EQ(dds.MipLevels, 4u);

    IDirect3DTexture9* fromFile = Load(file, 0, 0, D3DX_FROM_FILE, D3DFMT_UNKNOWN);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->GetLevelCount(), 4u);
    for (UINT level = 0; level < 4; ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(fromFile->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The locked bits are compared byte for byte with the level's data at its offset in the
        // file, so each level must hold exactly the file's compressed blocks.
        EXPECT_EQ(std::memcmp(locked.pBits, file.data() + dds.Level(0, level).Offset, dds.Level(0, level).Size), 0)
            << "level " << level << " is the file's own";
        fromFile->UnlockRect(level);
    }
    fromFile->Release();

    // A full chain asked of a 4-level file gets the missing 2 levels generated.
    IDirect3DTexture9* full = Load(file, 0, 0, 0, D3DFMT_UNKNOWN);
    ASSERT_NE(full, nullptr);
    // A 32x16 full chain is 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1, which makes six levels.
    EXPECT_EQ(full->GetLevelCount(), 6u);
    // Level 5 is the 1x1 end of the chain.
    const Image last = LevelPixels(full, 5);
    EXPECT_EQ(last.Width, 1u);
    full->Release();

    // Asked as A8R8G8B8 the same file is decoded into that format.
    IDirect3DTexture9* converted = Load(file, 0, 0, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(converted, nullptr);
    // Decoding to A8R8G8B8 is held to ImageMagick's decoding within 3 per channel.
    EXPECT_LE(MaxDifference(LevelPixels(converted, 0), Reference("mips.dds", 32, 16)), 3);
    converted->Release();
}

TEST_F(TextureFilesTest, CubeMapFromDdsKeepsFaceOrder)
{
    // Six faces of plain colours in Direct3D face order, assembled into one cube file.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    // A 128-byte header, magic included, whose fields sit at their DDS offsets: height at 12,
    // width at 16, level count at 28, the pixel format from 76 with bit masks at 92 to 104, and
    // cube faces at 112.
    std::vector<uint8_t> file(128, 0);
    auto put32 = [&](size_t offset, uint32_t v) { std::memcpy(&file[offset], &v, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1007 | 0x20000);
    put32(12, 8);
    put32(16, 8);
    put32(28, 2);
    put32(76, 32);
    put32(80, 0x41);  // RGB with alpha
    put32(88, 32);
    put32(92, 0xFF0000);
    put32(96, 0xFF00);
    put32(100, 0xFF);
    put32(104, 0xFF000000);
    put32(112, 0x200 | 0xFC00);
    // Pixel data follows face by face, each face's 8x8 level (64 pixels) then its 4x4 level (16
    // pixels), at 4 bytes a pixel: 128 + 6 * 80 * 4 = 2048 bytes in all. Copying each colour's
    // bytes as they lie in memory matches the masks above, so a level reads back as the same
    // uint32.
    for (uint32_t colour : colours)
        for (UINT level = 0; level < 2; ++level)
            for (UINT i = 0; i < (level == 0 ? 64u : 16u); ++i)
                file.insert(file.end(), reinterpret_cast<const uint8_t*>(&colour), reinterpret_cast<const uint8_t*>(&colour) + 4);

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, file.data(), static_cast<UINT>(file.size()), &cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 4u) << "default levels are a full chain: 2 from the file, 2 made";
    for (UINT face = 0; face < 6; ++face)
        for (UINT level : {0u, 3u}) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), colours[face]) << "face " << face << " level " << level;
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
        }
    cube->Release();

    // A cube made from six pictures loaded into its faces.
    IDirect3DCubeTexture9* made = nullptr;
    // A 16x16 single-level cube. Each face is loaded from a 20x12 PNG, so the load also rescales,
    // and the last pixel, index 16 * 16 - 1 = 255, is checked.
    ASSERT_EQ(D3DXCreateCubeTexture(device, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &made), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        Image picture(20, 12, colours[face]);
        const std::vector<uint8_t> png = SavePattern(picture, D3DXIFF_PNG);
        IDirect3DSurface9* surface = nullptr;
        made->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), static_cast<UINT>(png.size()),
                                                  nullptr, D3DX_DEFAULT, 0, nullptr),
                  D3D_OK);
        surface->Release();
        D3DLOCKED_RECT locked{};
        made->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, D3DLOCK_READONLY);
        EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[16 * 16 - 1], colours[face]);
        made->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    made->Release();

    // A plain picture is no cube.
    const std::vector<uint8_t> png = SavePattern(Image(4, 4, 0xFF000000), D3DXIFF_PNG);
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, png.data(), static_cast<UINT>(png.size()), &cube),
              D3DXERR_INVALIDDATA);
}

TEST_F(TextureFilesTest, TruncatedAndLyingDdsHeadersAreRefused)
{
    // A valid 8x8 DXT1 file with 4 levels: 32 + 8 + 8 + 8 bytes of blocks.
    std::vector<uint8_t> good(128, 0);
    // Takes the vector as an argument so the same writer patches both the good file and each
    // damaged copy.
    auto put32 = [](std::vector<uint8_t>& f, size_t offset, uint32_t v) { std::memcpy(&f[offset], &v, 4); };
    std::memcpy(good.data(), "DDS ", 4);
    put32(good, 4, 124);
    put32(good, 8, 0x1007 | 0x20000);
    put32(good, 12, 8);
    put32(good, 16, 8);
    put32(good, 28, 4);
    put32(good, 76, 32);
    put32(good, 80, 0x4);
    put32(good, 84, MAKEFOURCC('D', 'X', 'T', '1'));
    // The 56 bytes of blocks after the header are filled with 0x5A; any 8 bytes form a decodable
    // DXT1 block.
    good.resize(128 + 56, 0x5A);
    {
        platform::d3dx9::DdsFile dds;
        // The unaltered file must parse and load, so each refusal below comes from its one change.
        ASSERT_TRUE(platform::d3dx9::ParseDds(good.data(), good.size(), dds));
        IDirect3DTexture9* texture = Load(good, 0, 0, D3DX_FROM_FILE, D3DFMT_UNKNOWN);
        ASSERT_NE(texture, nullptr);
        texture->Release();
    }
    struct Lie {
        const char* Name;
        size_t Offset;  // field to overwrite, or the length to cut to when Value is ~0
        uint32_t Value;
    };
    // The cuts leave 0 bytes, the 4-byte magic alone, one byte short of the header, the header
    // without data, and 183 bytes, one short of the 184 the levels need. A count of 5 levels
    // exceeds the four of an 8x8 chain (8, 4, 2, 1).
    const Lie lies[] = {
        {"empty", 0, ~0u},
        {"magic only", 4, ~0u},
        {"header cut", 127, ~0u},
        {"no data", 128, ~0u},
        {"last block cut", 128 + 55, ~0u},
        {"huge height", 12, 0xFFFFFFFF},
        {"height beyond data", 12, 64},
        {"zero width", 16, 0},
        {"width past the limit", 16, 16385},
        {"more mips than the size has", 28, 5},
        {"mips beyond data", 28, 4 + 0},  // placeholder replaced below
        {"header size", 4, 100},
        {"pixel format size", 76, 0},
        {"unknown fourcc", 84, MAKEFOURCC('A', 'B', 'C', 'D')},
        {"DX10 header", 84, MAKEFOURCC('D', 'X', '1', '0')},
        {"cube without its faces", 112, 0x200 | 0xFC00},
        {"partial cube", 112, 0x200 | 0x400},
        {"volume", 112, 0x200000},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.Name);
        std::vector<uint8_t> bad;
        if (lie.Value == ~0u) {
            bad.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(lie.Offset));
        } else {
            bad = good;
            put32(bad, lie.Offset, lie.Value);
            // For this case the 4 written at 28 leaves the count as it was. The size is raised to
            // 16x16 instead, which needs 176 bytes of blocks while the file holds 56.
            if (std::string(lie.Name) == "mips beyond data") {
                put32(bad, 12, 16);
                put32(bad, 16, 16);  // 16x16 in 4 levels needs 128 + 32 + 8 + 8 bytes
            }
        }
        // An exactly sized copy, so a read past the end is a sanitizer error.
        std::vector<uint8_t> exact(bad);
        exact.shrink_to_fit();
        platform::d3dx9::DdsFile dds;
        // An empty copy passes nullptr rather than the data pointer of an empty vector. Both the
        // parser and the loader must refuse every lie.
        EXPECT_FALSE(platform::d3dx9::ParseDds(exact.empty() ? nullptr : exact.data(), exact.size(), dds));
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, exact.empty() ? nullptr : exact.data(), static_cast<UINT>(exact.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(texture, nullptr);
    }
}

TEST_F(TextureFilesTest, PicturesRoundTripThroughSavedFiles)
{
    const Image pattern = Pattern(24, 20, true);
    struct Case {
        D3DXIMAGE_FILEFORMAT FileFormat;
        bool KeepsAlpha;
        int Tolerance;
    };
    // PNG, TGA and BMP must match exactly, while JPEG may differ by up to 40 per channel. BMP and
    // JPEG lose alpha, so the header reports X8R8G8B8 and the expected pixels are made opaque.
    const Case cases[] = {{D3DXIFF_PNG, true, 0}, {D3DXIFF_TGA, true, 0}, {D3DXIFF_BMP, false, 0}, {D3DXIFF_JPG, false, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileFormat);
        const std::vector<uint8_t> file = SavePattern(pattern, c.FileFormat);
        ASSERT_FALSE(file.empty());
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, c.FileFormat);
        EXPECT_EQ(info.Width, 24u);
        EXPECT_EQ(info.Format, c.KeepsAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
        IDirect3DTexture9* texture = Load(file, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_A8R8G8B8);
        ASSERT_NE(texture, nullptr);
        Image expected = pattern;
        if (!c.KeepsAlpha)
            for (uint32_t& p : expected.Pixels)
                p |= 0xFF000000u;
        EXPECT_LE(MaxDifference(LevelPixels(texture, 0), expected), c.Tolerance);
        texture->Release();
    }
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    HRESULT hr = D3D_OK;
    // Twelve bytes of text match no format and give D3DXERR_INVALIDDATA with no texture.
    EXPECT_EQ(Load(garbage, 0, 0, 0, D3DFMT_UNKNOWN, nullptr, &hr), nullptr);
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
}

// Rewrites the picture size a saved file's header claims, leaving its data as it is.
void ClaimSize(std::vector<uint8_t>& file, D3DXIMAGE_FILEFORMAT format, uint32_t width, uint32_t height)
{
    // Writes a 16-bit value high byte first, as JPEG stores it.
    auto big16 = [&](size_t at, uint32_t v) { file[at] = uint8_t(v >> 8); file[at + 1] = uint8_t(v); };
    // Writes bytes low first, as BMP and TGA store them.
    auto little = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    switch (format) {
    case D3DXIFF_PNG:
        // A PNG starts with an 8-byte signature followed by the IHDR chunk's length and type, so
        // width and height are the big-endian words at 16 and 20.
        for (int i = 0; i < 4; ++i) {
            file[16 + i] = uint8_t(width >> (24 - 8 * i));
            file[20 + i] = uint8_t(height >> (24 - 8 * i));
        }
        break;
    case D3DXIFF_JPG:
        // Finds the first baseline (0xC0) or progressive (0xC2) frame header. After its marker,
        // 2-byte length and 1-byte precision, height sits at +5 and width at +7, and the bound at
        // + 9 keeps +8 inside the file.
        for (size_t at = 2; at + 9 < file.size(); ++at)
            if (file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC2)) {
                big16(at + 5, height);
                big16(at + 7, width);
                break;
            }
        break;
    // BMP keeps width and height as 4-byte little-endian values at 18 and 22, and TGA as 2-byte
    // ones at 12 and 14. Other formats are left unchanged.
    case D3DXIFF_BMP: little(18, width, 4); little(22, height, 4); break;
    case D3DXIFF_TGA: little(12, width, 2); little(14, height, 2); break;
    default: break;
    }
}

using testing_support::LogCount;

TEST_F(TextureFilesTest, FilesClaimingMoreThanTheyHoldOrTheDeviceTakesAreRefused)
{
    // A few hundred bytes whose header claims thousands of pixels each way: decoders pad such a
    // file out to the claimed size, and the texture then asked gigabytes of memory.
    const Image pattern = Pattern(16, 16, true);
    struct Case {
        D3DXIMAGE_FILEFORMAT FileFormat;
        uint32_t Width, Height;
        const char* Reason;
    };
    // The first four cases claim 4000 pixels each way from a 16x16 file. The next two pass 9000 in
    // one direction, and the BMP claims 6000 by 6000, 36 million pixels.
    const Case cases[] = {
        {D3DXIFF_PNG, 4000, 4000, "bytes of picture data"}, {D3DXIFF_JPG, 4000, 3000, "bytes of picture data"},
        {D3DXIFF_BMP, 4000, 4000, "bytes of picture data"}, {D3DXIFF_TGA, 4000, 4000, "bytes of picture data"},
        {D3DXIFF_PNG, 9000, 16, "larger than the largest texture"}, {D3DXIFF_JPG, 16, 9000, "larger than the largest texture"},
        {D3DXIFF_BMP, 6000, 6000, "one load may take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.FileFormat << " " << c.Width << "x" << c.Height);
        std::vector<uint8_t> file = SavePattern(pattern, c.FileFormat);
        ASSERT_FALSE(file.empty());
        ClaimSize(file, c.FileFormat, c.Width, c.Height);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info), D3D_OK);
        // The info call must report the claimed width, which confirms the rewrite took hold before
        // any load is tried.
        ASSERT_EQ(info.Width, c.Width);

        // The texture load and the surface load each log one failure, so the count rises by 2. The
        // reason is searched for only from the last failure line onward, so it belongs to this
        // case.
        const std::size_t before = LogCount("FAILED to load a texture file");
        HRESULT hr = D3D_OK;
        EXPECT_EQ(Load(file, 0, 0, 0, D3DFMT_UNKNOWN, nullptr, &hr), nullptr);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file.data(), static_cast<UINT>(file.size()),
                                                  nullptr, D3DX_DEFAULT, 0, nullptr),
                  D3DXERR_INVALIDDATA);
        surface->Release();
        EXPECT_EQ(LogCount("FAILED to load a texture file"), before + 2);
        const std::string log = g_Log.GetText();
        EXPECT_NE(log.find(c.Reason, log.rfind("FAILED to load a texture file")), std::string::npos);
    }

    // The decoder's other formats are no texture files; its reader of 16-bit PNM samples read
    // outside the file (a fuzz finding).
    std::string pnm = "P6\n2 2\n65535\n";
    pnm += std::string(24, '\x7f');
    const std::vector<uint8_t> file(pnm.begin(), pnm.end());
    const std::size_t before = LogCount("not a texture file format this loader reads");
    HRESULT hr = D3D_OK;
    EXPECT_EQ(Load(file, 0, 0, 0, D3DFMT_UNKNOWN, nullptr, &hr), nullptr);
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(LogCount("not a texture file format this loader reads"), before + 1);
}

TEST_F(TextureFilesTest, DamagedJpegAndPngFilesAreRefusedWithTheDecodersReason)
{
    struct Case {
        const char* What;
        D3DXIMAGE_FILEFORMAT FileFormat;
        std::function<void(std::vector<uint8_t>&)> Damage;
        const char* Reason;
    };
    // Returns the offset of the first 0xFF marker pair from byte 2 on, past the JPEG start marker,
    // or file.size() when there is none.
    auto findMarker = [](const std::vector<uint8_t>& file, uint8_t marker) {
        for (size_t at = 2; at + 1 < file.size(); ++at)
            if (file[at] == 0xFF && file[at + 1] == marker)
                return at;
        return file.size();
    };
    // PNG byte 25 is the IHDR colour type (signature 8, length 4, type 4, width 4, height 4, bit
    // depth 1), and 5 is not a defined PNG colour type. In a JPEG frame header, 2 length bytes
    // follow the marker, so +4 is the sample precision.
    const Case cases[] = {
        {"PNG cut inside its picture data", D3DXIFF_PNG, [](std::vector<uint8_t>& f) { f.erase(f.end() - 40, f.end()); },
         "picture cannot be decoded"},
        {"PNG of an unknown colour type", D3DXIFF_PNG, [](std::vector<uint8_t>& f) { f[25] = 5; }, "picture cannot be read"},
        {"JPEG of 12-bit samples", D3DXIFF_JPG,
         [&](std::vector<uint8_t>& f) { f[findMarker(f, 0xC0) + 4] = 12; }, "picture cannot be read"},
        {"JPEG without its quantization tables", D3DXIFF_JPG,
         [&](std::vector<uint8_t>& f) {
             // Each rewritten quantization marker no longer matches, so the next search from the
             // start finds the following one, and the loop ends when none is left.
             for (size_t at = findMarker(f, 0xDB); at < f.size(); at = findMarker(f, 0xDB))
                 f[at + 1] = 0xEE;  // an application marker, skipped
         },
         "picture cannot be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> file = SavePattern(Pattern(24, 20, true), c.FileFormat);
        ASSERT_GT(file.size(), 100u);
        c.Damage(file);
        const std::size_t before = LogCount("FAILED to load a texture file");
        HRESULT hr = D3D_OK;
        EXPECT_EQ(Load(file, 0, 0, 0, D3DFMT_UNKNOWN, nullptr, &hr), nullptr);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        // The cube loader gets the same damaged file and must also refuse it, which is the second
        // logged failure.
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, file.data(), static_cast<UINT>(file.size()), &cube),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(LogCount("FAILED to load a texture file"), before + 2);
        const std::string log = g_Log.GetText();
        // On failure, the last 300 characters of the log are printed.
        EXPECT_NE(log.find(c.Reason, log.rfind("FAILED to load a texture file")), std::string::npos) << log.substr(log.size() - 300);
    }
}

TEST_F(TextureFilesTest, SizesLevelsAndFormatsFollowD3DXRules)
{
    const std::vector<uint8_t> png = SavePattern(Pattern(24, 20, true), D3DXIFF_PNG);
    struct Case {
        const char* Name;
        UINT Width, Height, Levels;
        D3DFORMAT Format;
        UINT WantWidth, WantHeight, WantLevels;
        D3DFORMAT WantFormat;
    };
    // Defaults round 24x20 up to 32x32 with a full chain of 6 levels (32, 16, 8, 4, 2, 1). Nine
    // levels asked of 8x8 are cut to its 4, and A8R3G3B2, which the recording device lacks, gives
    // A8R8G8B8.
    const Case cases[] = {
        {"default rounds up to powers of two", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 32, 32, 6, D3DFMT_A8R8G8B8},
        {"zero is the default", 0, 0, 0, D3DFMT_UNKNOWN, 32, 32, 6, D3DFMT_A8R8G8B8},
        {"non-power-of-two keeps the size", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, 24, 20, 1, D3DFMT_A8R8G8B8},
        {"asked size", 12, 10, 2, D3DFMT_R5G6B5, 12, 10, 2, D3DFMT_R5G6B5},
        {"too many levels are cut", 8, 8, 9, D3DFMT_A4R4G4B4, 8, 8, 4, D3DFMT_A4R4G4B4},
        {"a format the device lacks falls back", 16, 16, 1, D3DFMT_A8R3G3B2, 16, 16, 1, D3DFMT_A8R8G8B8},
        {"compressed on request", 16, 16, 1, D3DFMT_DXT5, 16, 16, 1, D3DFMT_DXT5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IDirect3DTexture9* texture = Load(png, c.Width, c.Height, c.Levels, c.Format);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.WantWidth);
        EXPECT_EQ(desc.Height, c.WantHeight);
        EXPECT_EQ(texture->GetLevelCount(), c.WantLevels);
        EXPECT_EQ(desc.Format, c.WantFormat);
        texture->Release();
    }
    // The exact file format is refused when the device lacks it.
    HRESULT hr = D3D_OK;
    // Removing A8R8G8B8 from the recording device's texture formats makes D3DFMT_FROM_FILE, which
    // keeps the file's exact format, fail as not available. The format is put back afterwards.
    d3d->TextureFormats.erase(D3DFMT_A8R8G8B8);
    EXPECT_EQ(Load(png, 0, 0, 1, D3DFMT_FROM_FILE, nullptr, &hr), nullptr);
    EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    d3d->TextureFormats.insert(D3DFMT_A8R8G8B8);
    // With a device that needs powers of two, non-power-of-two sizes are rounded up too.
    d3d->Caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    IDirect3DDevice9* pow2 = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The cap is set on the Direct3D object before this second device is created. With it, a width
    // of 24 rounds up to 32 even with D3DX_DEFAULT_NONPOW2.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &pow2), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(pow2, png.data(), static_cast<UINT>(png.size()), D3DX_DEFAULT_NONPOW2,
                                                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    texture->Release();
    pow2->Release();
}

TEST_F(TextureFilesTest, FiltersResizeAndMipsAverage)
{
    // A one-colour picture keeps its colour through every filter and size.
    const std::vector<uint8_t> flat = SavePattern(Image(24, 20, 0xFF3366CC), D3DXIFF_PNG);
    // Every filter resizes the one-colour 24x20 PNG to 37x9 with a full chain of 37x9, 18x4, 9x2,
    // 4x1, 2x1 and 1x1. Each level is max(1, 37 >> level) by max(1, 9 >> level) and must keep
    // 0xFF3366CC exactly.
    for (DWORD filter : {D3DX_FILTER_POINT, D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX}) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, flat.data(), static_cast<UINT>(flat.size()), 37, 9, 0, 0,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, filter, filter, 0, nullptr,
                                                      nullptr, &texture),
                  D3D_OK);
        for (UINT level = 0; level < texture->GetLevelCount(); ++level)
            EXPECT_EQ(MaxDifference(LevelPixels(texture, level), Image(std::max(1u, 37u >> level), std::max(1u, 9u >> level),
                                                                        0xFF3366CC)),
                      0)
                << "filter " << filter << " level " << level;
        texture->Release();
    }
    // Mips of a black-and-white checker are grey.
    Image checker(8, 8);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            checker.At(x, y) = ((x + y) & 1) ? 0xFFFFFFFF : 0xFF000000;
    // Half the pixels are black and half white, so the 1x1 level 3 of the 8x8 chain averages to
    // 127.5, checked as 128 within 2.
    const std::vector<uint8_t> png = SavePattern(checker, D3DXIFF_PNG);
    IDirect3DTexture9* texture = Load(png, 0, 0, 0, D3DFMT_X8R8G8B8);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const Image smallest = LevelPixels(texture, 3);
    EXPECT_NEAR(static_cast<int>(smallest.Pixels[0] & 0xFF), 128, 2);
    texture->Release();

    // Colour key: matching pixels become transparent black.
    Image keyed(4, 4, 0xFF00FF00);
    keyed.At(1, 1) = 0xFFFF00FF;
    const std::vector<uint8_t> keyedPng = SavePattern(keyed, D3DXIFF_PNG);
    // D3DX_FILTER_NONE keeps the 4x4 picture pixel for pixel. The colour key 0xFFFF00FF turns the
    // one pixel of that colour at (1, 1) into 0, while the others keep their colour.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, keyedPng.data(), static_cast<UINT>(keyedPng.size()), 0, 0, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                  0xFFFF00FF, nullptr, nullptr, &texture),
              D3D_OK);
    const Image result = LevelPixels(texture, 0);
    EXPECT_EQ(result.At(1, 1), 0u);
    EXPECT_EQ(result.At(2, 2), 0xFF00FF00u);
    texture->Release();
}

TEST_F(TextureFilesTest, DefaultPoolAndResourceLoads)
{
    const std::vector<uint8_t> jpg = SavePattern(Pattern(16, 16, false), D3DXIFF_JPG);
    HRESULT hr = E_FAIL;
    IDirect3DTexture9* texture = Load(jpg, 0, 0, 1, D3DFMT_UNKNOWN, nullptr, &hr, D3DPOOL_DEFAULT);
    ASSERT_EQ(hr, D3D_OK) << "default-pool textures are filled through a system-memory copy";
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    texture->Release();

    // The JPEG is registered under the name #104 and looked up by the integer 104 passed in place
    // of a name pointer. It is unregistered right after the load.
    platform::system::RegisterResource("RCDATA", "#104", jpg.data(), jpg.size());
    D3DXIMAGE_INFO info{};
    hr = D3DXCreateTextureFromResourceExA(device, nullptr, reinterpret_cast<const char*>(static_cast<uintptr_t>(104)),
                                          D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN,
                                          D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture);
    platform::system::UnregisterResource("RCDATA", "#104");
    ASSERT_EQ(hr, D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 16u);
    texture->Release();
    // A name with no registered resource is refused as invalid data.
    hr = D3DXCreateTextureFromResourceExA(device, nullptr, "missing.jpg", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);

    // A JPEG screenshot file on disk.
    IDirect3DSurface9* shot = nullptr;
    // An 8x8 surface saved as a JPEG file in the temporary directory must read back as JPEG, and a
    // path with no file is refused as invalid data.
    device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot, nullptr);
    const std::string path = (dir / "shot.jpg").string();
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, shot, nullptr, nullptr), D3D_OK);
    shot->Release();
    ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, (dir / "absent.png").string().c_str(), &texture), D3DXERR_INVALIDDATA);
}

TEST_F(TextureFilesTest, SurfacesCopyBetweenPoolsAndFormats)
{
    // Into a render target (not lockable: written through a system-memory copy).
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    IDirect3DSurface9* rt = nullptr;
    target->GetSurfaceLevel(0, &rt);
    // Colour changes along x only, so each 4x4 block's colours lie on one line, as DXT1 needs.
    Image pattern(8, 8);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            pattern.At(x, y) = 0xFF000000u | (x * 32) << 16 | (255 - x * 32) << 8 | x * 16;
    const RECT all = {0, 0, 8, 8};
    // The source pitch is 8 pixels x 4 bytes = 32, and the rectangle covers the whole 8x8 source.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(rt, nullptr, nullptr, pattern.Pixels.data(), D3DFMT_A8R8G8B8, 8 * 4, nullptr, &all,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);

    // Out of it (read back through GetRenderTargetData) into the lower-right quarter of a DXT1 level.
    IDirect3DTexture9* compressed = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &compressed, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    compressed->GetSurfaceLevel(0, &level);
    const RECT quarter = {8, 8, 16, 16};
    // The 8x8 render target goes into the lower-right quarter of the 16x16 DXT1 level. The
    // quarter's edges at 8 and 16 are multiples of 4, so it covers whole blocks.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, &quarter, rt, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    const Image result = LevelPixels(compressed, 0);
    EXPECT_EQ(result.At(0, 0), 0xFF000000u) << "the rest of the level is untouched";
    Image corner(8, 8);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            corner.At(x, y) = result.At(8 + x, 8 + y);
    EXPECT_LE(MaxDifference(corner, pattern), 24) << "within DXT1's four colours per block";
    level->Release();
    compressed->Release();
    rt->Release();
    target->Release();

    // Mip levels rebuilt from the top one.
    IDirect3DTexture9* mipped = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mipped, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    mipped->LockRect(0, &locked, nullptr, 0);
    // Pixels alternate by index, so each row of 4 is black, white, black, white and every 2x2
    // square holds two of each. Level 2 is 1x1 and averages to about 128.
    for (UINT i = 0; i < 16; ++i)
        static_cast<uint32_t*>(locked.pBits)[i] = (i & 1) ? 0xFFFFFFFF : 0xFF000000;
    mipped->UnlockRect(0);
    // Source level 0 rebuilds levels 1 and 2 from the top. Source level 3 lies past the three
    // levels 0 to 2 and is refused.
    ASSERT_EQ(D3DXFilterTexture(mipped, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    EXPECT_NEAR(static_cast<int>(LevelPixels(mipped, 2).Pixels[0] & 0xFF), 128, 2);
    EXPECT_EQ(D3DXFilterTexture(mipped, nullptr, 3, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    mipped->Release();
}

// The flat colour must survive every format within 4 per channel, the loss that quantizing the
// block's endpoint colours allows.
TEST(Dxt, EncoderRoundTripsWithinTheFormat)
{
    using namespace platform::d3dx9;
    uint32_t flat[16], gradient[16], out[16];
    for (int i = 0; i < 16; ++i) {
        flat[i] = 0xFF8040C0;
        // Pixel i has alpha i * 17 (0 to 255), red i * 16 (0 to 240), green 0x40 and blue 255 - i
        // * 16 (255 to 15).
        gradient[i] = (static_cast<uint32_t>(i * 17) << 24) | (static_cast<uint32_t>(i * 16) << 16) | 0x00004000 |
                      static_cast<uint32_t>(255 - i * 16);
    }
    uint8_t block[16];
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        EncodeDxtBlock(f, flat, block);
        DecodeDxtBlock(f, block, out);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(static_cast<int>((out[i] >> 16) & 0xFF), 0x80, 4);
            EXPECT_NEAR(static_cast<int>(out[i] & 0xFF), 0xC0, 4);
        }
    }
    EncodeDxtBlock(D3DFMT_DXT5, gradient, block);
    DecodeDxtBlock(D3DFMT_DXT5, block, out);
    // Alpha gets a tighter bound than colour, 20 against 42.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(static_cast<int>(out[i] >> 24), i * 17, 20) << "alpha of pixel " << i;
        EXPECT_NEAR(static_cast<int>((out[i] >> 16) & 0xFF), i * 16, 42) << "red of pixel " << i << ": four colours for sixteen steps";
        EXPECT_NEAR(static_cast<int>(out[i] & 0xFF), 255 - i * 16, 42) << "blue falls as red rises";
    }
    // DXT1 keeps transparent pixels transparent.
    for (uint32_t& p : gradient)
        p |= 0xFF000000u;
    // All pixels are made opaque except pixel 5, which is fully transparent. DXT1 must decode it
    // as 0 while pixel 6 stays opaque.
    gradient[5] = 0x00000000;
    EncodeDxtBlock(D3DFMT_DXT1, gradient, block);
    DecodeDxtBlock(D3DFMT_DXT1, block, out);
    EXPECT_EQ(out[5], 0u);
    EXPECT_EQ(out[6] >> 24, 0xFFu);
}

}  // namespace
