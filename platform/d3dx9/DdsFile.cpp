/*
 * Parses a DDS file held in memory into a DdsFile: it checks the 128-byte header, maps its pixel
 * format to a Direct3D format, and records the size and byte offset of every mip level of every
 * face. ParseDds rejects the file if the magic or header sizes are wrong, if it has the DX10
 * header, if it is a volume or a partial cube, or if its size is out of range. It then asks
 * FormatOf for the format, which comes from the FourCC or from matching the bit count and channel
 * masks against kMaskFormats. Faces are stored one after another, each with its whole mip chain.
 */
#include "platform/d3dx9/DdsFile.h"

#include "platform/d3d9/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace platform::d3dx9 {
namespace {

constexpr std::size_t kHeaderSize = 128;  // magic + 124-byte header
constexpr DWORD DDSD_MIPMAPCOUNT = 0x20000;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
constexpr DWORD DDPF_ALPHA = 0x2;
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDPF_BUMPDUDV = 0x80000;
constexpr DWORD DDSCAPS2_CUBEMAP = 0x200;
constexpr DWORD DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr DWORD DDSCAPS2_VOLUME = 0x200000;
constexpr UINT kMaxDimension = 16384;

// Copies four bytes in host byte order, and memcpy keeps unaligned offsets valid. The caller must
// have checked that offset + 4 lies inside the buffer; ParseDds reads no further than offset 112
// after checking for 128 bytes.
DWORD Read32(const uint8_t* p, std::size_t offset)
{
    DWORD v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// Stores the reason only when error is non-null and always returns false, so callers can write
// return Fail(...).
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

struct MaskFormat {
    D3DFORMAT Format;
    DWORD Flags;  // DDPF_RGB, DDPF_LUMINANCE, DDPF_ALPHA or DDPF_BUMPDUDV
    DWORD Bits, R, G, B, A;
};

// Masked layouts and the Direct3D formats they are; alpha is matched only when the file says it has alpha.
constexpr MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_A2R10G10B10, DDPF_RGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_A2B10G10R10, DDPF_RGB, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {D3DFMT_G16R16, DDPF_RGB, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A8R3G3B2, DDPF_RGB, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {D3DFMT_R3G3B2, DDPF_RGB, 8, 0xE0, 0x1C, 0x3, 0},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A4L4, DDPF_LUMINANCE, 8, 0xF, 0, 0, 0xF0},
    {D3DFMT_L16, DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
    {D3DFMT_V8U8, DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0},
    {D3DFMT_L6V5U5, DDPF_BUMPDUDV, 16, 0x1F, 0x3E0, 0xFC00, 0},
    {D3DFMT_V16U16, DDPF_BUMPDUDV, 32, 0xFFFF, 0xFFFF0000, 0, 0},
};

// h is the start of the file; offsets 80 to 104 hold the pixel-format flags, FourCC, bit count and
// the R, G, B and A masks.
D3DFORMAT FormatOf(const uint8_t* h)
{
    const DWORD flags = Read32(h, 80);
    if (flags & DDPF_FOURCC) {
        const DWORD fourCC = Read32(h, 84);
        switch (fourCC) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
        case D3DFMT_A16B16G16R16:
        // These FourCC codes are the D3DFORMAT values themselves, so the code is returned
        // unchanged.
        case D3DFMT_Q16W16V16U16: return static_cast<D3DFORMAT>(fourCC);
        default: return D3DFMT_UNKNOWN;
        }
    }
    const DWORD bits = Read32(h, 88);
    const DWORD r = Read32(h, 92), g = Read32(h, 96), b = Read32(h, 100);
    // The alpha mask is read only when a flag announces alpha. A 32-bit RGB file with stray alpha
    // bits but no alpha flag therefore gets a = 0 and matches X8R8G8B8, not A8R8G8B8.
    const DWORD a = (flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? Read32(h, 104) : 0;
    const DWORD kind = flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA | DDPF_BUMPDUDV);
    for (const MaskFormat& m : kMaskFormats) {
        if (m.Bits != bits)
            continue;
        // The file's kind only has to share one flag with the entry, and the first matching entry
        // in table order wins.
        const bool kindMatches = (kind & m.Flags) != 0;
        if (!kindMatches)
            continue;
        // Alpha-only entries compare just the alpha mask. For example, 8 bits with the DDPF_ALPHA
        // flag and an alpha mask of 0xFF gives D3DFMT_A8.
        if (m.Flags == DDPF_ALPHA ? m.A == a : (m.R == r && m.G == g && m.B == b && m.A == a))
            return m.Format;
    }
    return D3DFMT_UNKNOWN;
}

}  // namespace

bool ParseDds(const void* data, std::size_t size, DdsFile& out, std::string* error)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!data || size < kHeaderSize || !LooksLikeDds(data, size))
        return Fail(error, "not a DDS file or shorter than its header");
    // Offset 4 is the header's own size and offset 76 is the pixel-format block's size; both are
    // fixed by the format.
    if (Read32(p, 4) != 124 || Read32(p, 76) != 32)
        return Fail(error, "DDS header or pixel-format size is wrong");
    if ((Read32(p, 80) & DDPF_FOURCC) && Read32(p, 84) == MAKEFOURCC('D', 'X', '1', '0'))
        return Fail(error, "DDS files with the DX10 header are not supported");
    const DWORD caps2 = Read32(p, 112);
    if (caps2 & DDSCAPS2_VOLUME)
        return Fail(error, "volume textures are not supported");
    DdsFile file;
    file.Height = Read32(p, 12);
    file.Width = Read32(p, 16);
    if (file.Width == 0 || file.Height == 0 || file.Width > kMaxDimension || file.Height > kMaxDimension)
        return Fail(error, "DDS size out of range");
    file.Format = FormatOf(p);
    if (file.Format == D3DFMT_UNKNOWN || platform::d3d9::GetFormatInfo(file.Format).BitsPerPixel == 0)
        return Fail(error, "DDS pixel format not supported");
    const UINT fullChain = platform::d3d9::GetFullMipCount(file.Width, file.Height);
    // The count at offset 28 is trusted only when the DDSD_MIPMAPCOUNT flag is set. A declared 0
    // is raised to 1 below.
    const DWORD declaredMips = (Read32(p, 8) & DDSD_MIPMAPCOUNT) ? Read32(p, 28) : 1;
    if (declaredMips > fullChain)
        return Fail(error, "DDS mip count exceeds the size's chain");
    file.MipLevels = std::max<DWORD>(1, declaredMips);
    UINT faces = 1;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
            return Fail(error, "partial cube maps are not supported");
        if (file.Width != file.Height)
            return Fail(error, "cube map faces are not square");
        file.Cube = true;
        faces = 6;
    }
    std::size_t offset = kHeaderSize;
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < file.MipLevels; ++level) {
            DdsLevel l;
            // Levels halve and clamp at 1, so a 256x4 image at level 3 is 32x1.
            l.Width = std::max(1u, file.Width >> level);
            l.Height = std::max(1u, file.Height >> level);
            l.Size = platform::d3d9::GetLevelSize(file.Format, l.Width, l.Height);
            l.Offset = offset;
            // The check compares against size - offset rather than offset + l.Size, so the sum
            // cannot overflow. Each earlier step keeps offset at or below size, so the subtraction
            // never wraps.
            if (l.Size > size - offset)
                return Fail(error, "DDS data shorter than its header says");
            offset += l.Size;
            file.Levels.push_back(l);
        }
    }
    // out is written only on success, so a failed parse leaves the caller's DdsFile as it was.
    out = std::move(file);
    return true;
}

}  // namespace platform::d3dx9
