/*
 * Loads DDS files and picture files into textures and surfaces, creates textures sized and
 * formatted for a device, rebuilds mip chains, and saves surfaces as picture files. Each load
 * starts in OpenSource, which parses a DDS or reads a picture header, checks the claimed size
 * against limits taken from the device and decodes picture pixels. The requirement functions then
 * settle size, level count and a format the device supports, and FillLevels writes each level
 * through WriteSurface, copying DDS data unchanged where it already fits. Between steps, pixels
 * travel as an Image of 32-bit words holding alpha in the top byte, then red, green and blue.
 * Surfaces that cannot be locked are read or written through system-memory copies.
 */
#include "platform/d3dx9/D3DX9Tex.h"

#include "Foundation/Log.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3dx9/DdsFile.h"
#include "platform/d3dx9/Image.h"
#include "platform/d3dx9/PictureDecoders.h"
#include "platform/d3dx9/ProgramResource.h"
#include "platform/d3dx9/TextureFileLimits.h"
#include "platform/system/Resources.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using platform::d3dx9::DdsFile;
using platform::d3dx9::Image;
using platform::d3dx9::TextureLoadLimits;

namespace {

// ---- Reading the source file ----------------------------------------------------------------

struct SourceFile {
    // What callers get back as the source description. For a picture it always reports one level,
    // and its format follows the channel count in the header.
    D3DXIMAGE_INFO Info{};
    // Points into the caller's buffer, which is not copied: raw DDS level copies and level
    // decoding read from here, so the buffer must outlive every use of this SourceFile.
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    bool IsDds = false;
    // Meaningful only when IsDds is set; Level(face, level) gives the offset and size of each
    // stored level.
    DdsFile Dds;
    Image Decoded;  // the picture of a non-DDS file
};

// Each test first checks that enough bytes exist for its signature, so a short buffer never reads
// past its end. Anything unmatched, a short buffer included, is treated as TGA and left for the
// header reader to accept or reject.
D3DXIMAGE_FILEFORMAT SniffFormat(const uint8_t* p, size_t size)
{
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return D3DXIFF_JPG;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return D3DXIFF_BMP;
    if (size >= 2 && p[0] == 'P' && (p[1] == '3' || p[1] == '6'))
        return D3DXIFF_PPM;
    if (size >= 2 && p[0] == '#' && p[1] == '?')
        return D3DXIFF_HDR;
    return D3DXIFF_TGA;  // TGA has no signature; its reader decides
}

// Refuses a load with a log line naming the reason.
HRESULT Refuse(const std::string& reason)
{
    // Logged only on paths that were given limits, so calls that only want image information fail
    // quietly.
    LogPrintf(g_Log, "FAILED to load a texture file: %s\n", reason.c_str());
    return D3DXERR_INVALIDDATA;
}

// The pixels of a picture and all its smaller levels.
uint64_t ChainPixels(UINT width, UINT height, UINT levels)
{
    // Sums the level sizes, with each side halved per level but never below 1. Example: 256x128
    // with 3 levels gives 32768 + 8192 + 2048 = 42944 pixels. The count is 64-bit so large chains
    // times six cube faces cannot wrap, and it stops at 32 levels because no UINT side can halve
    // further.
    uint64_t pixels = 0;
    for (UINT level = 0; level < levels && level < 32; ++level)
        pixels += uint64_t(std::max(1u, width >> level)) * std::max(1u, height >> level);
    return pixels;
}

// The header of a picture file: JPEG and PNG through their own libraries, TGA and BMP through
// stb_image. An empty reason means the data is no picture file at all.
bool ReadHeader(D3DXIMAGE_FILEFORMAT format, const uint8_t* data, size_t size, platform::d3dx9::PictureHeader& header,
                std::string& why)
{
    if (format == D3DXIFF_JPG)
        return platform::d3dx9::ReadJpegHeader(data, size, header, why);
    if (format == D3DXIFF_PNG)
        return platform::d3dx9::ReadPngHeader(data, size, header, why);
    // TGA, BMP, PPM and HDR all go through stb_image, which only inspects the header here and
    // decodes nothing.
    int width = 0, height = 0, channels = 0;
    // stb_image takes an int length, so a buffer above INT32_MAX is refused before the cast.
    // Returning false with why left empty tells the caller that the data is no picture file it
    // reads.
    if (size > static_cast<size_t>(INT32_MAX) || !stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels))
        return false;
    if (width <= 0 || height <= 0)
        return false;
    // The channel count is the one the file stores, not the four channels the decoder will later
    // produce.
    header = {static_cast<UINT>(width), static_cast<UINT>(height), static_cast<unsigned>(channels)};
    return true;
}

bool DecodePicture(D3DXIMAGE_FILEFORMAT format, const uint8_t* data, size_t size, Image& out, std::string& why)
{
    if (format == D3DXIFF_JPG)
        return platform::d3dx9::DecodeJpeg(data, size, out, why);
    if (format == D3DXIFF_PNG)
        return platform::d3dx9::DecodePng(data, size, out, why);
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb_image always return RGBA bytes, whatever the file holds, so the
    // packing loop can assume four bytes per pixel.
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (!rgba) {
        why = stbi_failure_reason();
        return false;
    }
    out = Image(static_cast<UINT>(width), static_cast<UINT>(height));
    for (size_t i = 0; i < out.Pixels.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        // Repacks the RGBA bytes into one word with alpha in the top byte. Example: r 0x11, g
        // 0x22, b 0x33, a 0x44 gives 0x44112233.
        out.Pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // The stb buffer is freed only after its bytes are copied into out; the failure path above
    // returns before any allocation.
    stbi_image_free(rgba);
    return true;
}

// Reads header and, for pictures, the pixels; D3DXERR_INVALIDDATA for anything unreadable. Before
// pixels are decoded (limits given), the size the file claims is held against the limits and the
// data present, so no lying header makes the decoder allocate or pad a huge picture.
HRESULT OpenSource(const void* data, UINT size, SourceFile& src, const TextureLoadLimits* limits)
{
    // Callers that pass no limits only want the description: they get the header check and no
    // logging, and picture pixels are never decoded.
    if (!data || size == 0)
        return D3DERR_INVALIDCALL;
    src.Data = static_cast<const uint8_t*>(data);
    src.Size = size;
    if (platform::d3dx9::LooksLikeDds(data, size)) {
        std::string why;
        if (!platform::d3dx9::ParseDds(data, size, src.Dds, &why))
            return limits ? Refuse(why) : D3DXERR_INVALIDDATA;
        src.IsDds = true;
        // A DDS always reports depth 1, and a cube map reports the cube resource type so that
        // callers can refuse flat or cube sources.
        src.Info = {src.Dds.Width,
                    src.Dds.Height,
                    1,
                    src.Dds.MipLevels,
                    src.Dds.Format,
                    src.Dds.Cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE,
                    D3DXIFF_DDS};
        if (limits) {
            // A cube holds six full chains, so its total is six times the chain count. Example: a
            // 512 cube with 10 levels counts the chain of one face and then multiplies by 6.
            const uint64_t pixels = ChainPixels(src.Dds.Width, src.Dds.Height, src.Dds.MipLevels) * (src.Dds.Cube ? 6 : 1);
            const std::string why = platform::d3dx9::CheckClaimedSize(*limits, src.Dds.Width, src.Dds.Height, pixels);
            if (!why.empty())
                return Refuse("DDS " + why);
        }
        return D3D_OK;
    }
    const D3DXIMAGE_FILEFORMAT fileFormat = SniffFormat(src.Data, size);
    platform::d3dx9::PictureHeader header;
    std::string why;
    if (!ReadHeader(fileFormat, src.Data, size, header, why))
        return limits ? Refuse(why.empty() ? "not a picture file this loader reads" : "picture cannot be read: " + why)
                      : D3DXERR_INVALIDDATA;
    // This applies even without limits, so an information query also rejects a zero side or a side
    // above kMaxDecodedSide.
    if (header.Width == 0 || header.Height == 0 || header.Width > platform::d3dx9::kMaxDecodedSide ||
        header.Height > platform::d3dx9::kMaxDecodedSide)
        return limits ? Refuse("picture size out of range") : D3DXERR_INVALIDDATA;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // The reported format follows the stored channel count: 1 gives L8, 2 gives A8L8, 3 gives
    // X8R8G8B8, and 4 (or any other count) keeps A8R8G8B8. The decoded pixels are ARGB words in
    // every case.
    switch (header.Channels) {
    case 1: format = D3DFMT_L8; break;
    case 2: format = D3DFMT_A8L8; break;
    case 3: format = D3DFMT_X8R8G8B8; break;
    default: break;
    }
    src.Info = {header.Width, header.Height, 1, 1, format, D3DRTYPE_TEXTURE, fileFormat};
    if (!limits)
        return D3D_OK;
    // The checks run in this order so that the cheap size checks reject a file before the decoder
    // allocates anything for it.
    why = platform::d3dx9::CheckClaimedSize(*limits, src.Info.Width, src.Info.Height,
                                            uint64_t(src.Info.Width) * src.Info.Height);
    if (why.empty())
        why = platform::d3dx9::CheckPictureData(src.Data, size, src.Info.Width, src.Info.Height);
    if (!why.empty())
        return Refuse("picture " + why);
    if (!DecodePicture(fileFormat, src.Data, size, src.Decoded, why))
        return Refuse("picture cannot be decoded: " + why);
    // The header and the decoder are separate readers of the same bytes; a mismatch would break
    // later code that relies on Info matching Decoded.
    if (src.Decoded.Width != header.Width || src.Decoded.Height != header.Height)
        return Refuse("picture cannot be decoded: its size changed while it was read");
    return D3D_OK;
}

// The picture of one face and level of the source.
bool SourceLevel(const SourceFile& src, UINT face, UINT level, Image& out)
{
    // A picture file has a single image, so the face and level arguments are ignored and the whole
    // decoded picture is copied out.
    if (!src.IsDds) {
        out = src.Decoded;
        return true;
    }
    const platform::d3dx9::DdsLevel& l = src.Dds.Level(face, level);
    // Level data is packed at the pitch that format and width give, starting at the level's
    // recorded offset in the file.
    return platform::d3dx9::DecodeLevel(src.Dds.Format, src.Data + l.Offset,
                                        platform::d3d9::GetPitch(src.Dds.Format, l.Width), l.Width, l.Height, out);
}

// ---- Requirements ---------------------------------------------------------------------------

UINT NextPowerOfTwo(UINT v)
{
    // Doubles until it reaches v, capping at 2^31 so the shift cannot overflow. Example: 300 gives
    // 512, 256 stays 256, and 0 or 1 give 1.
    UINT p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

bool HasAlpha(D3DFORMAT f)
{
    // Decides only which fallback list ChooseFormat tries when the asked format is missing; the
    // formats listed here get the candidates that keep alpha.
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_A8P8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F: return true;
    default: return false;
    }
}

// Snapshot of the device's caps, current display mode and creation parameters, plus an IDirect3D9
// reference used for format checks. The reference from GetDirect3D is released in the destructor,
// and copying is deleted so that release happens only once.
struct DeviceContext {
    IDirect3D9* D3D = nullptr;
    D3DCAPS9 Caps{};
    D3DDISPLAYMODE Mode{};
    D3DDEVICE_CREATION_PARAMETERS Creation{};

    explicit DeviceContext(IDirect3DDevice9* device)
    {
        device->GetDeviceCaps(&Caps);
        device->GetDisplayMode(0, &Mode);
        device->GetCreationParameters(&Creation);
        device->GetDirect3D(&D3D);
    }
    ~DeviceContext()
    {
        if (D3D)
            D3D->Release();
    }
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    bool Supports(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) const
    {
        if (!D3D)
            return false;
        // Asks about the adapter and device type the device was created with, against the current
        // display mode format. Only the render-target and depth-stencil bits of usage are passed
        // on.
        return SUCCEEDED(D3D->CheckDeviceFormat(Creation.AdapterOrdinal, Creation.DeviceType, Mode.Format,
                                                usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type, format));
    }
};

// A load may claim no side larger than the device's largest texture.
TextureLoadLimits LimitsOf(const DeviceContext& ctx)
{
    // A cap of zero keeps the default limit of TextureLoadLimits rather than setting a limit of
    // zero.
    TextureLoadLimits limits;
    if (ctx.Caps.MaxTextureWidth)
        limits.MaxWidth = ctx.Caps.MaxTextureWidth;
    if (ctx.Caps.MaxTextureHeight)
        limits.MaxHeight = ctx.Caps.MaxTextureHeight;
    return limits;
}

// The format D3DX falls back to when the device lacks the asked one: the nearest with or without alpha.
HRESULT ChooseFormat(const DeviceContext& ctx, D3DFORMAT* format, DWORD usage, D3DRESOURCETYPE type, D3DPOOL pool)
{
    // An unknown format becomes A8R8G8B8 before any check, and this change reaches the caller even
    // when no candidate is found later.
    if (*format == D3DFMT_UNKNOWN)
        *format = D3DFMT_A8R8G8B8;
    // Scratch-pool resources are taken as available in any format, so no device check is done for
    // them.
    if (pool == D3DPOOL_SCRATCH || ctx.Supports(*format, usage, type))
        return D3D_OK;
    // Candidates are tried in the listed order and the first one the device supports wins.
    // Example: L8 on a device without it tries X8R8G8B8, then R5G6B5, then A8R8G8B8.
    std::vector<D3DFORMAT> candidates;
    switch (*format) {
    case D3DFMT_R16F:
    case D3DFMT_G16R16F: candidates = {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_A32B32G32R32F}; break;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F: candidates = {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}; break;
    case D3DFMT_L8: candidates = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}; break;
    default:
        if (HasAlpha(*format))
            candidates = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R3G3B2};
        else
            candidates = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4};
    }
    for (D3DFORMAT c : candidates)
        if (ctx.Supports(c, usage, type)) {
            *format = c;
            return D3D_OK;
        }
    // The caller's format is left unchanged here, apart from the earlier substitution for an
    // unknown format.
    return D3DERR_NOTAVAILABLE;
}

UINT FixSide(UINT side, const DeviceContext& ctx, UINT max)
{
    // A zero side or any of the default markers becomes 256 before rounding and clamping.
    if (side == 0 || side == D3DX_DEFAULT || side == D3DX_DEFAULT_NONPOW2 || side == D3DX_FROM_FILE)
        side = 256;
    // Rounding to a power of two runs before the clamp, so the clamp always gets the last word.
    // Example: 300 on a power-of-two device becomes 512 and then drops to a max of 256 if the
    // device allows only 256.
    if (ctx.Caps.TextureCaps & D3DPTEXTURECAPS_POW2)
        side = NextPowerOfTwo(side);
    // A max of zero means the caps report no limit, so the side is left unclamped.
    if (max && side > max)
        side = max;
    return side;
}

UINT FixLevels(UINT levels, UINT width, UINT height, const DeviceContext& ctx, DWORD usage)
{
    const UINT full = platform::d3d9::GetFullMipCount(width, height);
    // Automatic mipmap generation and devices without mipmap support both get a single level,
    // whatever was asked.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) || !(ctx.Caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
        return 1;
    // Zero, the default markers, and any count larger than the full chain all become the full
    // chain for these sides.
    if (levels == 0 || levels == D3DX_DEFAULT || levels == D3DX_FROM_FILE || levels > full)
        return full;
    return levels;
}

// Resolves a file's side length as the size arguments ask.
UINT SideFromFile(UINT asked, UINT fromFile)
{
    // The plain default rounds the file's side up to a power of two, while the non-power-of-two
    // and from-file markers keep the side exactly. Example: a 300-wide file gives 512 for
    // D3DX_DEFAULT and 300 for D3DX_DEFAULT_NONPOW2.
    if (asked == 0 || asked == D3DX_DEFAULT)
        return NextPowerOfTwo(fromFile);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
        return fromFile;
    return asked;
}

// Only the low byte names the filter; higher bits, such as the DDS level-skip count packed into
// mip filter arguments, are masked off. Default or no filter gives triangle filtering for the
// image and box filtering for mip levels.
DWORD ImageFilter(DWORD filter) { return filter == D3DX_DEFAULT || (filter & 0xFF) == 0 ? D3DX_FILTER_TRIANGLE : filter & 0xFF; }
DWORD MipFilterOf(DWORD filter) { return filter == D3DX_DEFAULT || (filter & 0xFF) == 0 ? D3DX_FILTER_BOX : filter & 0xFF; }

// ---- Writing levels -------------------------------------------------------------------------

struct Released {
    // Holds one reference and releases it when the scope ends, on every early return; a null
    // object is allowed and skipped.
    IUnknown* Object;
    ~Released()
    {
        if (Object)
            Object->Release();
    }
};

// Writes a picture into a rectangle of a surface. Surfaces that cannot be locked (default pool)
// are written through a system-memory copy, as D3DX does.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, const Image& picture)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    // Encoding is possible only for formats the encoder handles; any other surface format is
    // refused before the lock.
    if (!platform::d3dx9::CanEncode(desc.Format))
        return D3DERR_INVALIDCALL;
    const RECT whole = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const RECT r = rect ? *rect : whole;
    const bool compressed = platform::d3d9::IsCompressed(desc.Format);
    // Needed only for compressed surfaces, where a partial write must first keep the pixels
    // outside the rectangle.
    const bool partial = r.left != 0 || r.top != 0 || r.right != whole.right || r.bottom != whole.bottom;
    D3DLOCKED_RECT locked{};
    // Compressed surfaces are locked whole because blocks cannot be split, while others lock just
    // the rectangle, so pBits then points at its top-left pixel.
    HRESULT hr = surface->LockRect(&locked, compressed ? nullptr : &r, 0);
    if (FAILED(hr)) {
        // Only default-pool surfaces get the staging fallback; any other lock failure is returned
        // as it is.
        if (desc.Pool != D3DPOOL_DEFAULT)
            return hr;
        IDirect3DDevice9* device = nullptr;
        if (FAILED(surface->GetDevice(&device)))
            return hr;
        Released deviceRef{device};
        IDirect3DSurface9* staging = nullptr;
        // The staging surface has the same size and format, so the same rectangle and encoding
        // apply to it.
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
        if (FAILED(hr))
            return hr;
        Released stagingRef{staging};
        // The recursive call locks the system-memory copy, which succeeds, so the fallback branch
        // is not entered again.
        hr = WriteSurface(staging, &r, picture);
        if (FAILED(hr))
            return hr;
        const POINT at = {r.left, r.top};
        // For compressed surfaces the whole staging surface is copied, matching the whole-surface
        // encode that the recursive call did.
        return device->UpdateSurface(staging, compressed ? nullptr : &r, surface, compressed ? nullptr : &at);
    }
    if (!compressed) {
        platform::d3dx9::EncodeLevel(picture, desc.Format, static_cast<uint8_t*>(locked.pBits), static_cast<UINT>(locked.Pitch));
    } else {
        // Blocks are rewritten whole: decode what is there when only part of the surface changes.
        Image all(desc.Width, desc.Height);
        // For a full-surface write the blank image is fully covered by the picture, so no decode
        // is needed. The caller must give a picture no larger than the rectangle, since the copy
        // loop below does not clip.
        if (partial)
            platform::d3dx9::DecodeLevel(desc.Format, static_cast<uint8_t*>(locked.pBits), static_cast<UINT>(locked.Pitch),
                                         desc.Width, desc.Height, all);
        for (UINT y = 0; y < picture.Height; ++y)
            for (UINT x = 0; x < picture.Width; ++x)
                all.At(r.left + x, r.top + y) = picture.At(x, y);
        platform::d3dx9::EncodeLevel(all, desc.Format, static_cast<uint8_t*>(locked.pBits), static_cast<UINT>(locked.Pitch));
    }
    surface->UnlockRect();
    return D3D_OK;
}

// Reads a whole surface (through a system-memory copy for render targets).
HRESULT ReadSurface(IDirect3DSurface9* surface, Image& out)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    if (!platform::d3dx9::CanDecode(desc.Format))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    // A read-only lock of the whole surface; on success the level is decoded straight from the
    // locked memory.
    HRESULT hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        // Only render targets get the fallback; they are copied into a system-memory surface with
        // GetRenderTargetData and read from there.
        if (!(desc.Usage & D3DUSAGE_RENDERTARGET))
            return hr;
        IDirect3DDevice9* device = nullptr;
        if (FAILED(surface->GetDevice(&device)))
            return hr;
        Released deviceRef{device};
        IDirect3DSurface9* staging = nullptr;
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
        if (FAILED(hr))
            return hr;
        Released stagingRef{staging};
        hr = device->GetRenderTargetData(surface, staging);
        if (FAILED(hr))
            return hr;
        return ReadSurface(staging, out);
    }
    platform::d3dx9::DecodeLevel(desc.Format, static_cast<const uint8_t*>(locked.pBits), static_cast<UINT>(locked.Pitch),
                                 desc.Width, desc.Height, out);
    surface->UnlockRect();
    return D3D_OK;
}

// Fills the levels of one face from the source: level data of a DDS file that already has the
// right size and format is copied as it is; everything else is decoded, resized and encoded.
HRESULT FillLevels(const std::vector<IDirect3DSurface9*>& levels, const SourceFile& src, UINT face, UINT baseLevel,
                   DWORD filter, DWORD mipFilter, D3DCOLOR colorKey)
{
    // The last picture written, kept so that each new level is resized from the level above
    // instead of being decoded again.
    Image previous;
    bool havePrevious = false;
    // The file level last copied raw; the next level that needs resizing decodes this level
    // because no decoded picture exists for it.
    UINT previousFileLevel = 0;
    for (UINT i = 0; i < levels.size(); ++i) {
        D3DSURFACE_DESC desc{};
        levels[i]->GetDesc(&desc);
        const UINT fileLevel = baseLevel + i;
        // A file level can be used directly only when it has exactly the destination's size. A
        // colour key rules this out because the key must be applied to the pixels.
        const bool fileHasIt = src.IsDds && fileLevel < src.Dds.MipLevels &&
                               src.Dds.Level(face, fileLevel).Width == desc.Width &&
                               src.Dds.Level(face, fileLevel).Height == desc.Height && colorKey == 0;
        // Same size and same format allows a raw row copy without decoding. If the lock fails, the
        // level goes through the decode path below.
        if (fileHasIt && src.Dds.Format == desc.Format) {
            const platform::d3dx9::DdsLevel& l = src.Dds.Level(face, fileLevel);
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(levels[i]->LockRect(&locked, nullptr, 0))) {
                // Copied row by row because the locked pitch may be wider than the packed pitch of
                // the file. For compressed formats GetRowCount counts rows of blocks, not pixel
                // rows.
                const UINT pitch = platform::d3d9::GetPitch(desc.Format, desc.Width);
                const UINT rows = platform::d3d9::GetRowCount(desc.Format, desc.Height);
                for (UINT row = 0; row < rows; ++row)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                                src.Data + l.Offset + static_cast<size_t>(row) * pitch, pitch);
                levels[i]->UnlockRect();
                // The raw copy leaves no decoded picture, so the next resized level must decode
                // this file level again.
                havePrevious = false;
                previousFileLevel = fileLevel;
                continue;
            }
        }
        Image picture;
        // The file has this level at the right size but in another format: it is decoded and then
        // encoded to the surface format.
        if (fileHasIt) {
            if (!SourceLevel(src, face, fileLevel, picture))
                return D3DXERR_INVALIDDATA;
        } else if (i == 0) {
            // The top level comes from the first file level in use, gets the colour key, and is
            // resized with the image filter when the sizes differ.
            if (!SourceLevel(src, face, baseLevel, picture))
                return D3DXERR_INVALIDDATA;
            platform::d3dx9::ApplyColorKey(picture, colorKey);
            if (picture.Width != desc.Width || picture.Height != desc.Height)
                picture = platform::d3dx9::Resize(picture, desc.Width, desc.Height, filter);
        } else {
            if (!havePrevious && !SourceLevel(src, face, previousFileLevel, previous))
                return D3DXERR_INVALIDDATA;
            // Lower levels are resized from the one above with the mip filter. Example: a 256x256
            // picture into four levels gives 128, 64 and 32, each made from the previous picture.
            picture = platform::d3dx9::Resize(previous, desc.Width, desc.Height, mipFilter);
        }
        const HRESULT hr = WriteSurface(levels[i], nullptr, picture);
        if (FAILED(hr))
            return hr;
        previous = std::move(picture);
        havePrevious = true;
    }
    return D3D_OK;
}

std::vector<IDirect3DSurface9*> TextureLevels(IDirect3DTexture9* texture)
{
    std::vector<IDirect3DSurface9*> levels;
    // Each surface pointer holds a reference, and the caller must release it with ReleaseAll. A
    // level whose fetch fails stays in the list as null.
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
        IDirect3DSurface9* s = nullptr;
        texture->GetSurfaceLevel(i, &s);
        levels.push_back(s);
    }
    return levels;
}

std::vector<IDirect3DSurface9*> CubeLevels(IDirect3DCubeTexture9* cube, UINT face)
{
    std::vector<IDirect3DSurface9*> levels;
    for (UINT i = 0; i < cube->GetLevelCount(); ++i) {
        IDirect3DSurface9* s = nullptr;
        // The face index is cast straight to the cube-face enumeration, so faces 0 to 5 follow
        // that enumeration's order.
        cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), i, &s);
        levels.push_back(s);
    }
    return levels;
}

void ReleaseAll(std::vector<IDirect3DSurface9*>& surfaces)
{
    // Null entries are skipped; the vector is emptied so that a second call releases nothing
    // twice.
    for (IDirect3DSurface9* s : surfaces)
        if (s)
            s->Release();
    surfaces.clear();
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    if (!path)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // An empty file still returns true with no bytes; every caller here treats empty as invalid
    // data.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

// ---- Information and requirements ----------------------------------------------------------

HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcInfo)
        return D3DERR_INVALIDCALL;
    SourceFile src;
    // No limits are passed, so only the header is checked and the pixels are never decoded.
    const HRESULT hr = OpenSource(pSrcData, SrcDataSize, src, nullptr);
    if (SUCCEEDED(hr))
        *pSrcInfo = src.Info;
    return hr;
}

HRESULT D3DXGetImageInfoFromFileA(const char* pSrcFile, D3DXIMAGE_INFO* pSrcInfo)
{
    std::vector<uint8_t> bytes;
    // A missing path, an unreadable file and an empty file all give D3DXERR_INVALIDDATA, not an
    // invalid-call error.
    if (!ReadWholeFile(pSrcFile, bytes) || bytes.empty())
        return D3DXERR_INVALIDDATA;
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), pSrcInfo);
}

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool)
{
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    const DeviceContext ctx(pDevice);
    // A null width or height pointer is treated as asking for the default size.
    UINT w = FixSide(pWidth ? *pWidth : 0, ctx, ctx.Caps.MaxTextureWidth);
    UINT h = FixSide(pHeight ? *pHeight : 0, ctx, ctx.Caps.MaxTextureHeight);
    // Square-only devices take the larger side for both. Example: 512x128 becomes 512x512.
    if (ctx.Caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::max(w, h);
    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    const HRESULT hr = ChooseFormat(ctx, &format, Usage, D3DRTYPE_TEXTURE, Pool);
    if (FAILED(hr))
        return hr;
    // The outputs are written only after a format is found, so on failure the caller's width,
    // height and levels are unchanged.
    if (pWidth)
        *pWidth = w;
    if (pHeight)
        *pHeight = h;
    // The level count is read as input and replaced with the count the device allows.
    if (pNumMipLevels)
        *pNumMipLevels = FixLevels(*pNumMipLevels, w, h, ctx, Usage);
    if (pFormat)
        *pFormat = format;
    return D3D_OK;
}

HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pSize, UINT* pNumMipLevels, DWORD Usage,
                                         D3DFORMAT* pFormat, D3DPOOL Pool)
{
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    const DeviceContext ctx(pDevice);
    // Cube requirements fail outright on a device without cube maps.
    if (!(ctx.Caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return D3DERR_NOTAVAILABLE;
    UINT size = FixSide(pSize ? *pSize : 0, ctx, ctx.Caps.MaxTextureWidth);
    // Cube sides are checked against the texture width cap, and rounded separately when only cube
    // maps need power-of-two sides.
    if (ctx.Caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2)
        size = NextPowerOfTwo(size);
    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    const HRESULT hr = ChooseFormat(ctx, &format, Usage, D3DRTYPE_CUBETEXTURE, Pool);
    if (FAILED(hr))
        return hr;
    if (pSize)
        *pSize = size;
    if (pNumMipLevels)
        *pNumMipLevels = (ctx.Caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? FixLevels(*pNumMipLevels, size, size, ctx, Usage) : 1;
    if (pFormat)
        *pFormat = format;
    return D3D_OK;
}

// ---- Creating textures ---------------------------------------------------------------------

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // The size, level and format arguments are by-value copies, adjusted to what the device allows
    // before the texture is created.
    const HRESULT hr = D3DXCheckTextureRequirements(pDevice, &Width, &Height, &MipLevels, Usage, &Format, Pool);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!pDevice || !ppCubeTexture)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    const HRESULT hr = D3DXCheckCubeTextureRequirements(pDevice, &Size, &MipLevels, Usage, &Format, Pool);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateCubeTexture(Size, MipLevels, Usage, Format, Pool, ppCubeTexture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*, IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    SourceFile src;
    // The temporary DeviceContext lives only for this statement; the limits keep the device's
    // largest texture sides.
    const TextureLoadLimits limits = LimitsOf(DeviceContext(pDevice));
    HRESULT hr = OpenSource(pSrcData, SrcDataSize, src, &limits);
    if (FAILED(hr))
        return hr;

    // Top levels of a DDS file may be skipped through the mip filter argument.
    UINT base = 0;
    // The skip count is clamped to the file's last level so that at least one file level remains.
    // D3DX_DEFAULT as a mip filter means no skip, and picture files never skip.
    if (MipFilter != D3DX_DEFAULT && src.IsDds)
        base = std::min<UINT>((MipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK,
                              src.Dds.MipLevels - 1);
    // Skipping halves the file's sides once per skipped level. Example: 256x128 with base 2 gives
    // a 64x32 source.
    const UINT fileWidth = std::max(1u, src.Info.Width >> base), fileHeight = std::max(1u, src.Info.Height >> base);
    UINT width = SideFromFile(Width, fileWidth), height = SideFromFile(Height, fileHeight);
    // From-file level counts exclude skipped levels; a picture file counts as one level.
    UINT levels = MipLevels == D3DX_FROM_FILE ? src.Info.MipLevels - base : MipLevels;
    const bool exactFormat = Format == D3DFMT_FROM_FILE;
    // D3DFMT_FROM_FILE also asks for the file's format, but then refuses any fallback format
    // below.
    D3DFORMAT format = (Format == D3DFMT_UNKNOWN || exactFormat) ? src.Info.Format : Format;
    const D3DFORMAT wanted = format;
    hr = D3DXCheckTextureRequirements(pDevice, &width, &height, &levels, Usage, &format, Pool);
    if (FAILED(hr))
        return hr;
    if (exactFormat && format != wanted)
        return D3DERR_NOTAVAILABLE;
    // A format the encoder cannot write is allowed only when it is the DDS file's own format, for
    // raw level copies.
    if (!platform::d3dx9::CanEncode(format) && !(src.IsDds && format == src.Dds.Format))
        return D3DERR_NOTAVAILABLE;
    // The texture that will actually be created is checked again, because size and level arguments
    // can ask for more than the file holds.
    const std::string tooLarge = platform::d3dx9::CheckClaimedSize(limits, width, height, ChainPixels(width, height, levels));
    if (!tooLarge.empty())
        return Refuse("the texture it asks for " + tooLarge);

    IDirect3DTexture9* texture = nullptr;
    hr = pDevice->CreateTexture(width, height, levels, Usage, format, Pool, &texture, nullptr);
    if (FAILED(hr))
        return hr;
    // Default-pool textures cannot be locked: fill a system-memory twin and upload it.
    IDirect3DTexture9* fill = texture;
    // A default-pool texture can be updated from a system-memory texture, and only dynamic ones
    // can be locked directly.
    const bool staged = Pool == D3DPOOL_DEFAULT && !(Usage & D3DUSAGE_DYNAMIC);
    if (staged) {
        // The twin takes its level count from the created texture, so both chains have the same
        // levels for UpdateTexture.
        hr = pDevice->CreateTexture(width, height, texture->GetLevelCount(), 0, format, D3DPOOL_SYSTEMMEM, &fill, nullptr);
        if (FAILED(hr)) {
            texture->Release();
            return hr;
        }
    }
    std::vector<IDirect3DSurface9*> surfaces = TextureLevels(fill);
    hr = FillLevels(surfaces, src, 0, base, ImageFilter(Filter), MipFilterOf(MipFilter), ColorKey);
    // Surface references are dropped before the upload, whether or not filling succeeded.
    ReleaseAll(surfaces);
    if (SUCCEEDED(hr) && staged)
        hr = pDevice->UpdateTexture(fill, texture);
    // The staging twin is released on every path once the upload is done or abandoned.
    if (staged)
        fill->Release();
    // On failure the new texture is released and *ppTexture stays null.
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    if (pSrcInfo)
        *pSrcInfo = src.Info;
    *ppTexture = texture;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture)
{
    // Default sizes round the file's sides up to a power of two; the managed pool and the file's
    // own format complete the defaults.
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, const char* pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    // The output is cleared before the argument checks so that a caller's pointer is null on every
    // failure.
    if (ppTexture)
        *ppTexture = nullptr;
    if (!pDevice || !pSrcFile || !ppTexture)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(pSrcFile, bytes) || bytes.empty())
        return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), static_cast<UINT>(bytes.size()), Width, Height,
                                               MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                                               pPalette, ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, const char* pSrcFile, IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE, const char* pSrcResource, UINT Width,
                                         UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                         DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    if (ppTexture)
        *ppTexture = nullptr;
    if (!pDevice || !pSrcResource || !ppTexture)
        return D3DERR_INVALIDCALL;
    // The module argument is ignored; the resource is looked up only among the program's own
    // resources.
    const platform::system::ResourceBlock* block = platform::d3dx9::FindProgramResource(pSrcResource);
    // The in-memory loader takes a UINT size, so a larger block is refused rather than truncated.
    if (!block || block->size > UINT32_MAX)
        return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, block->data, static_cast<UINT>(block->size), Width, Height,
                                               MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                                               pPalette, ppTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppCubeTexture)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    SourceFile src;
    const TextureLoadLimits limits = LimitsOf(DeviceContext(pDevice));
    HRESULT hr = OpenSource(pSrcData, SrcDataSize, src, &limits);
    if (FAILED(hr))
        return hr;
    // Only cube-map DDS files are accepted; a flat DDS or any picture file gives invalid data.
    if (!src.IsDds || !src.Dds.Cube)
        return D3DXERR_INVALIDDATA;
    UINT size = SideFromFile(Size, src.Info.Width);
    // Unlike the flat texture loader, no levels are skipped here, and each face is filled from
    // file level 0.
    UINT levels = MipLevels == D3DX_FROM_FILE ? src.Info.MipLevels : MipLevels;
    D3DFORMAT format = (Format == D3DFMT_UNKNOWN || Format == D3DFMT_FROM_FILE) ? src.Info.Format : Format;
    hr = D3DXCheckCubeTextureRequirements(pDevice, &size, &levels, Usage, &format, Pool);
    if (FAILED(hr))
        return hr;
    // Six faces, each with the full chain of the chosen size, are counted against the limits.
    const std::string tooLarge = platform::d3dx9::CheckClaimedSize(limits, size, size, ChainPixels(size, size, levels) * 6);
    if (!tooLarge.empty())
        return Refuse("the cube texture it asks for " + tooLarge);
    IDirect3DCubeTexture9* cube = nullptr;
    hr = pDevice->CreateCubeTexture(size, levels, Usage, format, Pool, &cube, nullptr);
    if (FAILED(hr))
        return hr;
    // Filling stops at the first face that fails; the surfaces of that face are still released.
    for (UINT face = 0; face < 6 && SUCCEEDED(hr); ++face) {
        std::vector<IDirect3DSurface9*> surfaces = CubeLevels(cube, face);
        hr = FillLevels(surfaces, src, face, 0, ImageFilter(Filter), MipFilterOf(MipFilter), ColorKey);
        ReleaseAll(surfaces);
    }
    if (FAILED(hr)) {
        cube->Release();
        return hr;
    }
    if (pSrcInfo)
        *pSrcInfo = src.Info;
    *ppCubeTexture = cube;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData, UINT SrcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture)
{
    return D3DXCreateCubeTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, ppCubeTexture);
}

// ---- Loading surfaces ----------------------------------------------------------------------

namespace {

bool CropTo(const Image& in, const RECT* rect, Image& out)
{
    if (!rect) {
        out = in;
        return true;
    }
    // Rejects negative origins, empty or inverted rectangles, and rectangles that reach past the
    // picture. Example: {10, 20, 50, 60} copies the 40x40 block whose top-left is at (10, 20).
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        static_cast<UINT>(rect->right) > in.Width || static_cast<UINT>(rect->bottom) > in.Height)
        return false;
    out = Image(static_cast<UINT>(rect->right - rect->left), static_cast<UINT>(rect->bottom - rect->top));
    for (UINT y = 0; y < out.Height; ++y)
        for (UINT x = 0; x < out.Width; ++x)
            out.At(x, y) = in.At(rect->left + x, rect->top + y);
    return true;
}

HRESULT LoadSurfaceFromImage(IDirect3DSurface9* dest, const RECT* destRect, const Image& source, const RECT* srcRect,
                             DWORD filter, D3DCOLOR colorKey)
{
    if (!dest)
        return D3DERR_INVALIDCALL;
    // Copies are made only for the steps that change the picture: these pictures are large.
    const Image* picture = &source;
    // Each of these stays empty unless its step runs; picture always points at the newest result.
    Image cropped, keyed, resized;
    // The steps run in a fixed order: crop, colour key, then resize to the destination rectangle,
    // so the key is applied at the source resolution.
    if (srcRect) {
        if (!CropTo(source, srcRect, cropped))
            return D3DERR_INVALIDCALL;
        picture = &cropped;
    }
    if (colorKey != 0) {
        keyed = *picture;
        platform::d3dx9::ApplyColorKey(keyed, colorKey);
        picture = &keyed;
    }
    D3DSURFACE_DESC desc{};
    dest->GetDesc(&desc);
    const RECT whole = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const RECT r = destRect ? *destRect : whole;
    // The destination rectangle must lie wholly inside the surface and not be empty.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > whole.right || r.bottom > whole.bottom)
        return D3DERR_INVALIDCALL;
    const UINT width = static_cast<UINT>(r.right - r.left), height = static_cast<UINT>(r.bottom - r.top);
    // Any size difference is resolved by resizing with the image filter; an equal size writes the
    // pixels as they are.
    if (picture->Width != width || picture->Height != height) {
        resized = platform::d3dx9::Resize(*picture, width, height, ImageFilter(filter));
        picture = &resized;
    }
    return WriteSurface(dest, &r, *picture);
}

}  // namespace

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                        const void* pSrcData, UINT SrcDataSize, const RECT* pSrcRect, DWORD Filter,
                                        D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pDestSurface)
        return D3DERR_INVALIDCALL;
    SourceFile src;
    TextureLoadLimits limits;
    IDirect3DDevice9* device = nullptr;
    // Without a device the default limits of TextureLoadLimits apply.
    if (SUCCEEDED(pDestSurface->GetDevice(&device)) && device) {
        limits = LimitsOf(DeviceContext(device));
        device->Release();
    }
    HRESULT hr = OpenSource(pSrcData, SrcDataSize, src, &limits);
    if (FAILED(hr))
        return hr;
    Image picture;
    // Only the top level of the first face is used, even for DDS and cube files.
    if (!SourceLevel(src, 0, 0, picture))
        return D3DXERR_INVALIDDATA;
    hr = LoadSurfaceFromImage(pDestSurface, pDestRect, picture, pSrcRect, Filter, ColorKey);
    if (SUCCEEDED(hr) && pSrcInfo)
        *pSrcInfo = src.Info;
    return hr;
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                  const void* pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch, const PALETTEENTRY*,
                                  const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey)
{
    if (!pDestSurface || !pSrcMemory || !pSrcRect || !platform::d3dx9::CanDecode(SrcFormat))
        return D3DERR_INVALIDCALL;
    // The rectangle's own size is checked here; its placement in the destination is checked later
    // by LoadSurfaceFromImage.
    if (pSrcRect->left < 0 || pSrcRect->top < 0 || pSrcRect->right <= pSrcRect->left || pSrcRect->bottom <= pSrcRect->top)
        return D3DERR_INVALIDCALL;
    // The source rectangle addresses memory that starts at the image's top-left pixel.
    Image full;
    // Decodes from the top-left of the memory out to the rectangle's right and bottom edges, and
    // the crop then keeps the rectangle. Example: {8, 4, 24, 20} decodes 24x20 and keeps 16x16, so
    // memory must cover every row from 0 to bottom.
    platform::d3dx9::DecodeLevel(SrcFormat, static_cast<const uint8_t*>(pSrcMemory), SrcPitch,
                                 static_cast<UINT>(pSrcRect->right), static_cast<UINT>(pSrcRect->bottom), full);
    return LoadSurfaceFromImage(pDestSurface, pDestRect, full, pSrcRect, Filter, ColorKey);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                   IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*, const RECT* pSrcRect,
                                   DWORD Filter, D3DCOLOR ColorKey)
{
    if (!pDestSurface || !pSrcSurface)
        return D3DERR_INVALIDCALL;
    Image source;
    const HRESULT hr = ReadSurface(pSrcSurface, source);
    if (FAILED(hr))
        return hr;
    return LoadSurfaceFromImage(pDestSurface, pDestRect, source, pSrcRect, Filter, ColorKey);
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* pBaseTexture, const PALETTEENTRY*, UINT SrcLevel, DWORD Filter)
{
    if (!pBaseTexture)
        return D3DERR_INVALIDCALL;
    // D3DX_DEFAULT means the top level is the source.
    const UINT source = SrcLevel == D3DX_DEFAULT ? 0 : SrcLevel;
    if (source >= pBaseTexture->GetLevelCount())
        return D3DERR_INVALIDCALL;
    std::vector<std::vector<IDirect3DSurface9*>> chains;
    // Plain textures give one chain and cube textures six; any other type is refused before any
    // surface is fetched.
    if (pBaseTexture->GetType() == D3DRTYPE_TEXTURE)
        chains.push_back(TextureLevels(static_cast<IDirect3DTexture9*>(pBaseTexture)));
    else if (pBaseTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        for (UINT face = 0; face < 6; ++face)
            chains.push_back(CubeLevels(static_cast<IDirect3DCubeTexture9*>(pBaseTexture), face));
    else
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    for (auto& chain : chains) {
        // Each level is made from the level directly above after it was rewritten, so the whole
        // chain below the source comes from the source. Example: source 0 in a 4-level chain
        // writes level 1 from 0, then 2 from 1, then 3 from 2.
        for (UINT i = source + 1; i < chain.size() && SUCCEEDED(hr); ++i) {
            Image above;
            hr = ReadSurface(chain[i - 1], above);
            if (FAILED(hr))
                break;
            D3DSURFACE_DESC desc{};
            chain[i]->GetDesc(&desc);
            hr = WriteSurface(chain[i], nullptr, platform::d3dx9::Resize(above, desc.Width, desc.Height, MipFilterOf(Filter)));
        }
        // The chain is released even after a failure; later chains then write nothing because hr
        // already failed.
        ReleaseAll(chain);
    }
    return hr;
}

// ---- Saving --------------------------------------------------------------------------------

HRESULT D3DXSaveSurfaceToFileInMemory(ID3DXBuffer** ppDestBuf, D3DXIMAGE_FILEFORMAT DestFormat,
                                      IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*, const RECT* pSrcRect)
{
    if (!ppDestBuf || !pSrcSurface)
        return D3DERR_INVALIDCALL;
    *ppDestBuf = nullptr;
    Image whole, picture;
    HRESULT hr = ReadSurface(pSrcSurface, whole);
    if (FAILED(hr))
        return hr;
    if (!CropTo(whole, pSrcRect, picture))
        return D3DERR_INVALIDCALL;
    // PNG and TGA keep the alpha channel and get four bytes per pixel; JPEG and BMP get three.
    const bool alpha = DestFormat == D3DXIFF_PNG || DestFormat == D3DXIFF_TGA;
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.Width) * picture.Height * channels);
    for (size_t i = 0; i < picture.Pixels.size(); ++i) {
        const uint32_t c = picture.Pixels[i];
        uint8_t* p = &pixels[i * channels];
        // Unpacks the ARGB word into red, green and blue bytes, with alpha last when kept: the
        // reverse of the packing done on load.
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
        if (alpha)
            p[3] = static_cast<uint8_t>(c >> 24);
    }
    std::vector<uint8_t> file;
    // The writer may call the sink several times; each call appends its chunk to the file bytes.
    auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    const int w = static_cast<int>(picture.Width), h = static_cast<int>(picture.Height);
    int ok = 0;
    switch (DestFormat) {
    // JPEG quality is fixed at 90. The PNG row stride is the packed width, since the pixel buffer
    // has no padding.
    case D3DXIFF_JPG: ok = stbi_write_jpg_to_func(sink, &file, w, h, channels, pixels.data(), 90); break;
    case D3DXIFF_PNG: ok = stbi_write_png_to_func(sink, &file, w, h, channels, pixels.data(), w * channels); break;
    case D3DXIFF_BMP: ok = stbi_write_bmp_to_func(sink, &file, w, h, channels, pixels.data()); break;
    case D3DXIFF_TGA: ok = stbi_write_tga_to_func(sink, &file, w, h, channels, pixels.data()); break;
    // Other file formats, such as DDS, are refused before anything is written.
    default: return D3DERR_INVALIDCALL;
    }
    if (!ok)
        return E_FAIL;
    // The buffer is created with the exact encoded size, and the bytes are then copied in.
    hr = D3DXCreateBuffer(static_cast<DWORD>(file.size()), ppDestBuf);
    if (FAILED(hr))
        return hr;
    std::memcpy((*ppDestBuf)->GetBufferPointer(), file.data(), file.size());
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileA(const char* pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect)
{
    if (!pDestFile)
        return D3DERR_INVALIDCALL;
    ID3DXBuffer* buffer = nullptr;
    const HRESULT hr = D3DXSaveSurfaceToFileInMemory(&buffer, DestFormat, pSrcSurface, pSrcPalette, pSrcRect);
    if (FAILED(hr))
        return hr;
    std::ofstream out(pDestFile, std::ios::binary | std::ios::trunc);
    // The buffer is released once written, and the result follows the stream state after close, so
    // a write or close failure gives E_FAIL.
    out.write(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    out.close();
    buffer->Release();
    return out ? D3D_OK : E_FAIL;
}
