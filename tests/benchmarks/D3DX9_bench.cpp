// Texture decoding throughput (MB/s of the bytes each case produces: decoded 32-bit pixels, or the
// compressed blocks a kept DXT texture copies) and 4x4 matrix speed (ns per call).

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/d3d9/Dxt.h"
#include "platform/d3dx9/Image.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Every texture case works on a 1024 x 1024 image, so one 32-bit decode writes 1024 * 1024 * 4 =
// 4,194,304 bytes, the figure Decode and kArgbBytes report per iteration.
constexpr UINT kSide = 1024;

// A recording Direct3D object and a 16 x 16 windowed device made from it. The destructor releases
// the device before the object that created it.
struct Device {
    platform::d3d9::RecordingDirect3D* D3D = new platform::d3d9::RecordingDirect3D();
    IDirect3DDevice9* Dev = nullptr;
    Device()
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &Dev);
    }
    ~Device()
    {
        Dev->Release();
        D3D->Release();
    }
};

platform::d3dx9::Image Picture()
{
    // The pattern sets red from x's low byte, green from y's low byte and blue from x XOR y, all
    // opaque. Pixel (300, 5) becomes 0xFF2C0529: 300 & 0xFF = 0x2C, and 300 ^ 5 = 297, whose low
    // byte is 0x29.
    platform::d3dx9::Image image(kSide, kSide);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            image.At(x, y) = 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    return image;
}

// Builds a DDS file in memory: a 128-byte header followed by the picture compressed into 4 x 4
// blocks.
std::vector<uint8_t> DdsFile(D3DFORMAT format)
{
    std::vector<uint8_t> file(128, 0);
    auto put32 = [&](size_t offset, uint32_t v) { std::memcpy(&file[offset], &v, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1007);
    put32(12, kSide);
    put32(16, kSide);
    put32(76, 32);
    put32(80, 0x4);
    put32(84, format);
    // Only DXT1 takes 8 bytes a block; every other format takes 16. DXT5 at 1024 is 256 * 256
    // blocks * 16 = 1,048,576 bytes, with a row pitch of 256 * 16 = 4096.
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    std::vector<uint8_t> blocks((kSide / 4) * (kSide / 4) * blockBytes);
    const platform::d3dx9::Image picture = Picture();
    platform::d3d9::EncodeDxt(format, picture.Pixels.data(), kSide, kSide, blocks.data(), (kSide / 4) * blockBytes);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

// Whole texture creation: decode, convert, and the device's allocation of the texture;
// bytesMoved is what one load writes into the texture.
void Load(benchmark::State& state, const std::vector<uint8_t>& file, D3DFORMAT format, int64_t bytesMoved)
{
    // The device is made before the timed loop, so each iteration pays only for creating and
    // releasing one managed, single-level texture.
    Device device;
    const bench::PageFaults faults;
    for (auto _ : state) {
        IDirect3DTexture9* texture = nullptr;
        D3DXCreateTextureFromFileInMemoryEx(device.Dev, file.data(), static_cast<UINT>(file.size()), 0, 0, 1, 0, format,
                                            D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        // A failed creation leaves the pointer null; the case stops with an error instead of
        // timing failures.
        if (!texture) {
            state.SkipWithError("texture not created");
            break;
        }
        texture->Release();
    }
    faults.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytesMoved);
}

// Decoding alone: the file into a surface that already exists.
void Decode(benchmark::State& state, const std::vector<uint8_t>& file)
{
    // One system-memory ARGB surface is reused, so each iteration measures the decode into it and
    // no allocation.
    Device device;
    IDirect3DSurface9* surface = nullptr;
    device.Dev->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    const bench::PageFaults faults;
    for (auto _ : state) {
        if (FAILED(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file.data(), static_cast<UINT>(file.size()),
                                                   nullptr, D3DX_FILTER_NONE, 0, nullptr))) {
            state.SkipWithError("file not decoded");
            break;
        }
    }
    faults.Report(state);
    surface->Release();
    // Each iteration decodes into the full 1024 x 1024 32-bit surface, whatever the file's format.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}

std::vector<uint8_t> PngFile()
{
    // A device of its own, used only to encode the picture and save it as a PNG.
    Device device;
    IDirect3DSurface9* surface = nullptr;
    device.Dev->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    D3DLOCKED_RECT locked{};
    surface->LockRect(&locked, nullptr, 0);
    platform::d3dx9::EncodeLevel(Picture(), D3DFMT_A8R8G8B8, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
    surface->UnlockRect();
    ID3DXBuffer* png = nullptr;
    D3DXSaveSurfaceToFileInMemory(&png, D3DXIFF_PNG, surface, nullptr, nullptr);
    surface->Release();
    const auto* bytes = static_cast<const uint8_t*>(png->GetBufferPointer());
    // The encoded bytes are copied out so the buffer can be released before returning.
    std::vector<uint8_t> file(bytes, bytes + png->GetBufferSize());
    png->Release();
    return file;
}

void BM_DecodeDdsDxt5(benchmark::State& state) { Decode(state, DdsFile(D3DFMT_DXT5)); }
void BM_DecodeDdsDxt1(benchmark::State& state) { Decode(state, DdsFile(D3DFMT_DXT1)); }
void BM_DecodePng(benchmark::State& state) { Decode(state, PngFile()); }
constexpr int64_t kArgbBytes = int64_t{kSide} * kSide * 4;
void BM_TextureDdsDxt5ToArgb(benchmark::State& state) { Load(state, DdsFile(D3DFMT_DXT5), D3DFMT_A8R8G8B8, kArgbBytes); }
// A kept DXT5 texture copies its blocks: one byte per pixel.
void BM_TextureDdsDxt5Kept(benchmark::State& state)
{
    // DXT5 stores 16 bytes per 16 pixels, so a kept copy moves 1024 * 1024 = 1,048,576 bytes.
    Load(state, DdsFile(D3DFMT_DXT5), D3DFMT_UNKNOWN, int64_t{kSide} * kSide);
}
void BM_TexturePngToArgb(benchmark::State& state) { Load(state, PngFile(), D3DFMT_A8R8G8B8, kArgbBytes); }

D3DXMATRIX Sample()
{
    D3DXMATRIX r, t;
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, 0.7f, -1.1f);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    // A rotation times a translation is invertible, so the inverse case never meets a singular
    // matrix.
    return r * t;
}

void BM_MatrixMultiply(benchmark::State& state)
{
    D3DXMATRIX a = Sample(), b = Sample(), out;
    for (auto _ : state) {
        // DoNotOptimize keeps the returned pointer, and ClobberMemory makes the write to out
        // count, so the call cannot be dropped or hoisted out of the loop.
        benchmark::DoNotOptimize(D3DXMatrixMultiply(&out, &a, &b));
        benchmark::ClobberMemory();
    }
}

void BM_MatrixInverse(benchmark::State& state)
{
    D3DXMATRIX a = Sample(), out;
    float det;
    for (auto _ : state) {
        benchmark::DoNotOptimize(D3DXMatrixInverse(&out, &det, &a));
        benchmark::ClobberMemory();
    }
}

}  // namespace

// The decode and texture cases report milliseconds; the matrix cases keep the default nanoseconds.
BENCHMARK(BM_DecodeDdsDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDdsDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureDdsDxt5ToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureDdsDxt5Kept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturePngToArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixMultiply);
BENCHMARK(BM_MatrixInverse);
