/*
 * Implements the Direct3D 9 resource objects (2D and cube textures, surfaces, vertex and index
 * buffers, vertex declarations, queries and swap chains) on OpenGL calls made through gl::f.
 * GetGLFormat maps each D3DFORMAT to a GL internal format, layout, type and swizzle, and flags
 * formats that must be decoded or converted on upload. A GLTextureStore keeps a CPU copy of each
 * lockable level. Lock hands out a pointer into that copy and Unlock sends the locked rectangle to
 * GL, while render targets and depth surfaces live only in GL and are read back on demand. Buffers
 * shadow their contents in memory and upload the dirty range when the last lock ends. Objects
 * register with their GLDevice when built; DeviceGone frees their GL names and clears the device
 * pointer, after which their destructors leave GL and the device alone.
 */
#include "platform/d3d9/GLDevice.h"
#include "platform/d3d9/Dxt.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {

using gl::f;

namespace {


// Fills the texture swizzle with the GL channel or constant that each of red, green, blue and
// alpha reads, so one GL layout can stand for several Direct3D formats.
void SetSwizzle(GLFormat& g, GLint r, GLint gch, GLint b, GLint a)
{
    g.Swizzle[0] = r;
    g.Swizzle[1] = gch;
    g.Swizzle[2] = b;
    g.Swizzle[3] = a;
}

}  // namespace

// Returns a default-built, invalid GLFormat for formats it cannot hold, so callers check Valid
// first. Each case assigns the whole struct from a brace list, so members not listed take their
// default values, and Valid is set once after the switch.
GLFormat GetGLFormat(D3DFORMAT format)
{
    GLFormat g;
    g.Valid = true;
    switch (format) {
    case D3DFMT_A8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    // X formats share the matching A layout, but the swizzle reads alpha as one, so the unused X
    // bits never act as alpha.
    case D3DFMT_X8R8G8B8:
        g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        SetSwizzle(g, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_A8B8G8R8: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_X8B8G8R8:
        g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        SetSwizzle(g, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_R5G6B5: g = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
    case D3DFMT_A1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case D3DFMT_X1R5G5B5:
        g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        SetSwizzle(g, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_A4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case D3DFMT_X4R4G4B4:
        g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        SetSwizzle(g, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_A2B10G10R10: g = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}; break;
    // Alpha-only: colour reads as zero and alpha comes from the single red channel.
    case D3DFMT_A8:
        g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        SetSwizzle(g, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    // Luminance is copied into red, green and blue with opaque alpha; L16 below does the same at
    // 16 bits.
    case D3DFMT_L8:
        g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        SetSwizzle(g, GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    // The second channel of the two-channel layout is read as alpha.
    case D3DFMT_A8L8:
        g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        SetSwizzle(g, GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case D3DFMT_L16:
        g = {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
        SetSwizzle(g, GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    case D3DFMT_G16R16: g = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT}; SetSwizzle(g, GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A16B16G16R16: g = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}; break;
    // Direct3D reads the channels a float format lacks as 1.
    case D3DFMT_R16F: g = {GL_R16F, GL_RED, GL_HALF_FLOAT}; SetSwizzle(g, GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case D3DFMT_G16R16F: g = {GL_RG16F, GL_RG, GL_HALF_FLOAT}; SetSwizzle(g, GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A16B16G16R16F: g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    case D3DFMT_R32F: g = {GL_R32F, GL_RED, GL_FLOAT}; SetSwizzle(g, GL_RED, GL_ONE, GL_ONE, GL_ONE); break;
    case D3DFMT_G32R32F: g = {GL_RG32F, GL_RG, GL_FLOAT}; SetSwizzle(g, GL_RED, GL_GREEN, GL_ONE, GL_ONE); break;
    case D3DFMT_A32B32G32R32F: g = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    // Compressed formats give only the internal format, and Upload sends their blocks with
    // CompressedTexImage2D. DXT2 and DXT4 share the DXT3 and DXT5 block layouts.
    case D3DFMT_DXT1: g = {0x83F1 /* COMPRESSED_RGBA_S3TC_DXT1 */}; g.Compressed = true; break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: g = {0x83F2 /* COMPRESSED_RGBA_S3TC_DXT3 */}; g.Compressed = true; break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: g = {0x83F3 /* COMPRESSED_RGBA_S3TC_DXT5 */}; g.Compressed = true; break;
    // Every Direct3D depth format maps to one packed 24-bit depth, 8-bit stencil layout. Depth
    // marks it so that GLTextureStore::Create refuses it as a texture.
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
        g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        g.Depth = true;
        break;
    default:
        // Formats with no GL layout that DecodePixels can unpack are stored as BGRA8 and converted
        // at each upload; any other format is invalid.
        if (!CanConvertPixels(format))
            return GLFormat{};
        // No GL layout: unpacked to BGRA8 at upload.
        g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        g.Convert = true;
        break;
    }
    g.Valid = true;
    return g;
}

// ---- GLObject -----------------------------------------------------------------------------------

GLObject::GLObject(GLDevice* device) : m_device(device)
{
    // A null device leaves the object untracked; otherwise it registers here, and the Untrack in
    // the destructor pairs with it.
    if (m_device)
        m_device->Track(this);
}

GLObject::~GLObject()
{
    // Skipped once DeviceGone has cleared the pointer, since the device is no longer there to
    // untrack from.
    if (m_device)
        m_device->Untrack(this);
}

// After this the object must not touch GL or the device. Subclasses free their GL names first and
// then call this.
void GLObject::DeviceGone() { m_device = nullptr; }

// Once the device is gone it writes null and fails; otherwise it hands out an added reference, as
// COM getters do.
HRESULT GLObject::GetDeviceImpl(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    *ppDevice = m_device;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    return D3D_OK;
}

// ---- Textures -----------------------------------------------------------------------------------

namespace {

// On a device that renders on the processor, DXT textures are stored in GL decoded to the A8R8G8B8
// layout, and Decompress makes Upload decode them. The CPU copy stays in DXT blocks, so locks
// still see compressed data.
GLFormat StoredFormat(const GLDevice* device, D3DFORMAT format)
{
    GLFormat g = GetGLFormat(format);
    if (g.Compressed && device && device->RendersOnCpu()) {
        const GLFormat decoded = GetGLFormat(D3DFMT_A8R8G8B8);
        g.Internal = decoded.Internal;
        g.Format = decoded.Format;
        g.Type = decoded.Type;
        g.Compressed = false;
        g.Decompress = true;
    }
    return g;
}

}  // namespace

// Builds only the CPU side; the GL texture comes from Create. Levels and Surfaces are both indexed
// face * LevelCount + level.
GLTextureStore::GLTextureStore(GLDevice* device, GLenum target, UINT width, UINT height, UINT levels, DWORD usage,
                               D3DFORMAT format, D3DPOOL pool)
    : Device(device), Target(target), Format(format), Gl(StoredFormat(device, format)), Usage(usage), Pool(pool), Width(width),
      Height(height), FaceCount(target == GL_TEXTURE_CUBE_MAP ? 6 : 1)
{
    const UINT full = GetFullMipCount(width, height);
    LevelCount = (levels == 0 || levels > full) ? full : levels;
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        LevelCount = full;
    Levels.resize(FaceCount * LevelCount);
    // Render-target and depth textures keep no CPU copy. Their levels have empty Bytes, which Lock
    // refuses and Upload sends as null data.
    const bool cpu = !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    for (UINT face = 0; face < FaceCount; ++face) {
        for (UINT level = 0; level < LevelCount; ++level) {
            GLLevel& l = Levels[face * LevelCount + level];
            // Each level halves down to a floor of 1. For a 256x64 texture, level 7 is 2x1,
            // because 64 >> 7 is 0.
            l.Width = std::max(1u, width >> level);
            l.Height = std::max(1u, height >> level);
            if (cpu)
                l.Bytes.assign(GetLevelSize(format, l.Width, l.Height), 0);
        }
    }
    // Surfaces are made lazily by Surface; null until first asked for.
    Surfaces.assign(FaceCount * LevelCount, nullptr);
}

// The store owns its surfaces and deletes them, then frees the GL name.
GLTextureStore::~GLTextureStore()
{
    for (GLSurface* s : Surfaces)
        delete s;
    Free();
}

void GLTextureStore::Free()
{
    // Deletes only when the entry point is loaded. Name is reset, so a second Free (DeviceGone,
    // then the destructor) does nothing.
    if (Name && f.DeleteTextures) {
        f.DeleteTextures(1, &Name);
    }
    Name = 0;
}

// Fails for invalid or depth formats. Errors queued by earlier calls are drained first, so the
// final GetError reports only this texture's setup and uploads.
bool GLTextureStore::Create()
{
    if (!Gl.Valid || Gl.Depth)
        return false;
    f.GenTextures(1, &Name);
    Device->BindForUpload(Target, Name);
    // The swizzle parameter is set only when it differs from the identity.
    if (Gl.Swizzle[0] != GL_RED || Gl.Swizzle[1] != GL_GREEN || Gl.Swizzle[2] != GL_BLUE || Gl.Swizzle[3] != GL_ALPHA)
        f.TexParameteriv(Target, GL_TEXTURE_SWIZZLE_RGBA, Gl.Swizzle);
    f.TexParameteri(Target, GL_TEXTURE_BASE_LEVEL, 0);
    // Caps sampling at the last allocated level, so a chain shorter than full is still complete
    // for GL.
    f.TexParameteri(Target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(LevelCount - 1));
    f.TexParameteri(Target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f.TexParameteri(Target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    while (f.GetError() != GL_NO_ERROR) {
    }
    for (UINT face = 0; face < FaceCount; ++face)
        for (UINT level = 0; level < LevelCount; ++level)
            Upload(face, level);
    return f.GetError() == GL_NO_ERROR;
}

// Sends one whole level from the CPU copy, or allocates the level with no data when there is no
// copy. Unpack alignment 1 keeps GL from padding source rows to four bytes.
void GLTextureStore::Upload(UINT face, UINT level)
{
    GLLevel& l = Levels[face * LevelCount + level];
    Device->BindForUpload(Target, Name);
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum target = FaceTarget(face);
    const void* data = l.Bytes.empty() ? nullptr : l.Bytes.data();
    // DXT blocks are decoded to one 32-bit ARGB value per pixel and sent in the BGRA8 layout that
    // StoredFormat chose.
    if (Gl.Decompress) {
        std::vector<uint32_t> argb;
        if (data) {
            argb.resize(static_cast<size_t>(l.Width) * l.Height);
            DecodeDxt(Format, static_cast<const uint8_t*>(data), GetPitch(Format, l.Width), l.Width, l.Height,
                      argb.data());
        }
        f.TexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(Gl.Internal), static_cast<GLsizei>(l.Width),
                     static_cast<GLsizei>(l.Height), 0, Gl.Format, Gl.Type, data ? argb.data() : nullptr);
    } else if (Gl.Compressed) {
        const size_t size = GetLevelSize(Format, l.Width, l.Height);
        std::vector<uint8_t> zeros;
        if (!data) {
            zeros.assign(size, 0);
            data = zeros.data();
        }
        f.CompressedTexImage2D(target, static_cast<GLint>(level), Gl.Internal, static_cast<GLsizei>(l.Width),
                               static_cast<GLsizei>(l.Height), 0, static_cast<GLsizei>(size), data);
    } else if (Gl.Convert && data) {
        std::vector<uint32_t> argb(static_cast<size_t>(l.Width) * l.Height);
        DecodePixels(Format, data, argb.data(), static_cast<UINT>(argb.size()));
        f.TexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(Gl.Internal), static_cast<GLsizei>(l.Width),
                     static_cast<GLsizei>(l.Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    } else {
        f.TexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(Gl.Internal), static_cast<GLsizei>(l.Width),
                     static_cast<GLsizei>(l.Height), 0, Gl.Format, Gl.Type, data);
    }
}

// Only levels with a CPU copy can be locked, and only one lock per level at a time. The pointer
// goes into the CPU copy, and nothing reaches GL until Unlock.
HRESULT GLTextureStore::Lock(UINT face, UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    if (!out || level >= LevelCount || face >= FaceCount)
        return D3DERR_INVALIDCALL;
    GLLevel& l = Levels[face * LevelCount + level];
    if (l.Bytes.empty() || l.Locked)
        return D3DERR_INVALIDCALL;
    const UINT pitch = GetPitch(Format, l.Width);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(l.Width) ||
            rect->bottom > static_cast<LONG>(l.Height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        const FormatInfo info = GetFormatInfo(Format);
        // For block formats, pitch here is one row of 4x4 blocks. A rect at (8,12) in DXT1, with
        // 8-byte blocks, starts 3 block rows and 2 blocks in, at 3 * pitch + 16.
        if (info.BlockBytes)
            offset = static_cast<size_t>(rect->top / 4) * pitch + static_cast<size_t>(rect->left / 4) * info.BlockBytes;
        else
            offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * info.BitsPerPixel / 8;
    }
    out->Pitch = static_cast<INT>(pitch);
    out->pBits = l.Bytes.data() + offset;
    l.Locked = true;
    // A read-only lock skips the upload at Unlock. With no rect, the whole level is recorded as
    // locked.
    l.ReadOnlyLock = flags & D3DLOCK_READONLY;
    l.LockedRect = rect ? *rect : RECT{0, 0, static_cast<LONG>(l.Width), static_cast<LONG>(l.Height)};
    return D3D_OK;
}

// Sends the locked rect only for a writable lock on a texture that exists. Before Create the bytes
// wait in memory, and Create uploads every level.
HRESULT GLTextureStore::Unlock(UINT face, UINT level)
{
    if (level >= LevelCount || face >= FaceCount)
        return D3DERR_INVALIDCALL;
    GLLevel& l = Levels[face * LevelCount + level];
    if (!l.Locked)
        return D3DERR_INVALIDCALL;
    l.Locked = false;
    if (!l.ReadOnlyLock && Name)
        UploadRect(face, level, l.LockedRect);
    return D3D_OK;
}

// A rect that covers the whole level goes through Upload instead of a sub-image.
void GLTextureStore::UploadRect(UINT face, UINT level, const RECT& rect)
{
    GLLevel& l = Levels[face * LevelCount + level];
    if (rect.left <= 0 && rect.top <= 0 && rect.right >= static_cast<LONG>(l.Width) &&
        rect.bottom >= static_cast<LONG>(l.Height)) {
        Upload(face, level);
        return;
    }
    Device->BindForUpload(Target, Name);
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum target = FaceTarget(face);
    const UINT pitch = GetPitch(Format, l.Width);
    if (Gl.Decompress) {
        Upload(face, level);  // decoded whole: rare (the engine writes compressed levels once)
        return;
    }
    if (Gl.Compressed) {
        // Whole rows of blocks: they lie one after another in the level's bytes.
        const LONG top = rect.top & ~3L;
        const LONG bottom = std::min<LONG>((rect.bottom + 3) & ~3L, static_cast<LONG>(l.Height));
        const size_t offset = static_cast<size_t>(top / 4) * pitch;
        const size_t size = static_cast<size_t>((bottom - top + 3) / 4) * pitch;
        f.CompressedTexSubImage2D(target, static_cast<GLint>(level), 0, top, static_cast<GLsizei>(l.Width),
                                  bottom - top, Gl.Internal, static_cast<GLsizei>(size), l.Bytes.data() + offset);
        return;
    }
    // Rect size in pixels; bpp is bytes per pixel for the uncompressed formats that reach here.
    const GLsizei w = rect.right - rect.left, h = rect.bottom - rect.top;
    const size_t bpp = GetFormatInfo(Format).BitsPerPixel / 8;
    // Each row is unpacked separately, because the rect's rows lie a pitch apart in the CPU copy
    // but must be contiguous in the converted buffer.
    if (Gl.Convert) {
        std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (LONG y = 0; y < h; ++y)
            DecodePixels(Format, l.Bytes.data() + static_cast<size_t>(rect.top + y) * pitch + rect.left * bpp,
                         argb.data() + static_cast<size_t>(y) * static_cast<size_t>(w), static_cast<UINT>(w));
        f.TexSubImage2D(target, static_cast<GLint>(level), rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                        argb.data());
        return;
    }
    // Row length tells GL that source rows are the level's full width apart, so the rect is read
    // in place. It is reset to 0 afterwards so later uploads assume tight rows.
    f.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.Width));
    f.TexSubImage2D(target, static_cast<GLint>(level), rect.left, rect.top, w, h, Gl.Format, Gl.Type,
                    l.Bytes.data() + static_cast<size_t>(rect.top) * pitch + rect.left * bpp);
    f.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Reads face 0's entry, since every face has the same level sizes.
D3DSURFACE_DESC GLTextureStore::LevelDesc(UINT level) const
{
    const GLLevel& l = Levels[level];
    return {Format, D3DRTYPE_SURFACE, Usage, Pool, D3DMULTISAMPLE_NONE, 0, l.Width, l.Height};
}

// Makes the surface for a face and level on first request and keeps it; later calls return the
// same object.
GLSurface* GLTextureStore::Surface(IUnknown* container, GLDevice* device, UINT face, UINT level)
{
    GLSurface*& s = Surfaces[face * LevelCount + level];
    if (!s)
        s = new GLSurface(device, LevelDesc(level), container, this, face, level);
    return s;
}

GLTexture::GLTexture(GLDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool)
    : GLResource(device, pool), Store(device, GL_TEXTURE_2D, width, height, levels, usage, format, pool)
{
}

// Runs before Store's destructor, so the device hears of the name while it still names a texture.
GLTexture::~GLTexture()
{
    if (m_device)
        m_device->TextureDeleted(Store.Name);
}

// Frees the GL texture and detaches every surface already handed out before dropping the device
// pointer.
void GLTexture::DeviceGone()
{
    Store.Free();
    for (GLSurface* s : Store.Surfaces)
        if (s)
            s->DeviceGone();
    GLObject::DeviceGone();
}

// Only managed textures take a LOD, clamped to the last level: with 5 levels, SetLOD(9) stores 4.
// The previous value is returned either way.
DWORD GLTexture::SetLOD(DWORD lod)
{
    const DWORD old = Store.Lod;
    if (Store.Pool == D3DPOOL_MANAGED)
        Store.Lod = std::min<DWORD>(lod, Store.LevelCount - 1);
    return old;
}

// Accepts only point and linear; anything else leaves the stored filter unchanged.
HRESULT GLTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type)
{
    if (type != D3DTEXF_POINT && type != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    Store.AutoGen = type;
    return D3D_OK;
}

// Does nothing before Create has made the GL texture.
void GLTexture::GenerateMipSubLevels()
{
    if (!Store.Name)
        return;
    Store.Device->BindForUpload(GL_TEXTURE_2D, Store.Name);
    f.GenerateMipmap(GL_TEXTURE_2D);
}

HRESULT GLTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= Store.LevelCount)
        return D3DERR_INVALIDCALL;
    *desc = Store.LevelDesc(level);
    return D3D_OK;
}

// The surface's AddRef forwards to this texture, so the caller's reference keeps the texture
// alive.
HRESULT GLTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out)
{
    if (!out || level >= Store.LevelCount)
        return D3DERR_INVALIDCALL;
    GLSurface* s = Store.Surface(this, m_device, 0, level);
    s->AddRef();
    *out = s;
    return D3D_OK;
}

// A 2D texture is face 0 of its store.
HRESULT GLTexture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    return Store.Lock(0, level, out, rect, flags);
}

HRESULT GLTexture::UnlockRect(UINT level) { return Store.Unlock(0, level); }

GLCubeTexture::GLCubeTexture(GLDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : GLResource(device, pool), Store(device, GL_TEXTURE_CUBE_MAP, edge, edge, levels, usage, format, pool)
{
}

GLCubeTexture::~GLCubeTexture()
{
    if (m_device)
        m_device->TextureDeleted(Store.Name);
}

void GLCubeTexture::DeviceGone()
{
    Store.Free();
    for (GLSurface* s : Store.Surfaces)
        if (s)
            s->DeviceGone();
    GLObject::DeviceGone();
}

DWORD GLCubeTexture::SetLOD(DWORD lod)
{
    const DWORD old = Store.Lod;
    if (Store.Pool == D3DPOOL_MANAGED)
        Store.Lod = std::min<DWORD>(lod, Store.LevelCount - 1);
    return old;
}

HRESULT GLCubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type)
{
    if (type != D3DTEXF_POINT && type != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    Store.AutoGen = type;
    return D3D_OK;
}

void GLCubeTexture::GenerateMipSubLevels()
{
    if (!Store.Name)
        return;
    Store.Device->BindForUpload(GL_TEXTURE_CUBE_MAP, Store.Name);
    f.GenerateMipmap(GL_TEXTURE_CUBE_MAP);
}

HRESULT GLCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= Store.LevelCount)
        return D3DERR_INVALIDCALL;
    *desc = Store.LevelDesc(level);
    return D3D_OK;
}

// The face is checked against the six cube faces before it indexes the store.
HRESULT GLCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out)
{
    if (!out || level >= Store.LevelCount || static_cast<UINT>(face) >= 6)
        return D3DERR_INVALIDCALL;
    GLSurface* s = Store.Surface(this, m_device, face, level);
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT GLCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* out, const RECT* rect,
                                DWORD flags)
{
    return Store.Lock(static_cast<UINT>(face), level, out, rect, flags);
}

HRESULT GLCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return Store.Unlock(static_cast<UINT>(face), level);
}

// Null for any object that is neither a 2D nor a cube texture from this code.
GLTextureStore* AsTextureStore(IDirect3DBaseTexture9* texture)
{
    if (auto* t = dynamic_cast<GLTexture*>(texture))
        return &t->Store;
    if (auto* c = dynamic_cast<GLCubeTexture*>(texture))
        return &c->Store;
    return nullptr;
}

// ---- Surfaces -----------------------------------------------------------------------------------

GLSurface::GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, bool lockable)
    : GLResource(device, desc.Pool), m_desc(desc), m_lockable(lockable)
{
    // A standalone surface: Create makes its GL object or its memory, and m_cpu carries the sizes
    // that locks use.
    m_cpu.Width = desc.Width;
    m_cpu.Height = desc.Height;
}

// A texture level's surface reads and writes its container's store, and can be locked only when
// the store's levels can.
GLSurface::GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, IUnknown* container, GLTextureStore* store,
                     UINT face, UINT level)
    : GLResource(device, desc.Pool), m_desc(desc), m_lockable(store->Lockable()), m_container(container),
      m_store(store), m_face(face), m_level(level)
{
    m_cpu.Width = desc.Width;
    m_cpu.Height = desc.Height;
}

// The device is told of the texture before it is deleted. Both steps are skipped after DeviceGone.
GLSurface::~GLSurface()
{
    if (m_device && m_texture)
        m_device->TextureDeleted(m_texture);
    if (m_device) {
        if (m_texture)
            f.DeleteTextures(1, &m_texture);
        if (m_renderbuffer)
            f.DeleteRenderbuffers(1, &m_renderbuffer);
    }
}

// Names are zeroed so that the destructor, which checks them, finds nothing to delete.
void GLSurface::DeviceGone()
{
    if (m_texture)
        f.DeleteTextures(1, &m_texture);
    if (m_renderbuffer)
        f.DeleteRenderbuffers(1, &m_renderbuffer);
    m_texture = m_renderbuffer = 0;
    GLObject::DeviceGone();
}

// A surface inside a texture shares the texture's count, so releasing the last surface reference
// can release the texture.
ULONG GLSurface::AddRef() { return m_container ? m_container->AddRef() : GLResource::AddRef(); }
ULONG GLSurface::Release() { return m_container ? m_container->Release() : GLResource::Release(); }

bool GLSurface::Create()
{
    const GLFormat g = GetGLFormat(m_desc.Format);
    if (!g.Valid)
        return false;
    // Drains earlier errors, so the final GetError reflects only this surface's creation.
    while (f.GetError() != GL_NO_ERROR) {
    }
    // Depth-stencil surfaces always become a 24-bit depth, 8-bit stencil renderbuffer, whatever
    // the Direct3D depth format.
    if (m_desc.Usage & D3DUSAGE_DEPTHSTENCIL) {
        f.GenRenderbuffers(1, &m_renderbuffer);
        f.BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(m_desc.Width),
                              static_cast<GLsizei>(m_desc.Height));
    } else if (m_desc.Usage & D3DUSAGE_RENDERTARGET) {
        // Compressed and converted formats cannot become render-target textures here, so creation
        // fails.
        if (g.Compressed || g.Convert)
            return false;
        f.GenTextures(1, &m_texture);
        m_device->BindForUpload(GL_TEXTURE_2D, m_texture);
        f.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.Swizzle);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        f.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(g.Internal), static_cast<GLsizei>(m_desc.Width),
                     static_cast<GLsizei>(m_desc.Height), 0, g.Format, g.Type, nullptr);
    } else {
        // Any other surface is plain memory of the level's size, with no GL object.
        m_cpu.Bytes.assign(GetLevelSize(m_desc.Format, m_desc.Width, m_desc.Height), 0);
    }
    return f.GetError() == GL_NO_ERROR;
}

HRESULT GLSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

// Returns the memory a lock can use: the store's level when it has bytes, or m_cpu for a
// standalone surface with no GL object. Null means the pixels live only in GL.
GLLevel* GLSurface::Cpu()
{
    if (m_store) {
        GLLevel& l = m_store->Levels[m_face * m_store->LevelCount + m_level];
        return l.Bytes.empty() ? nullptr : &l;
    }
    return (m_texture || m_renderbuffer) ? nullptr : &m_cpu;
}

void GLSurface::Attach(GLenum attachment, GLenum framebuffer) const
{
    // A renderbuffer always goes to the depth-stencil attachment, whatever attachment was asked
    // for.
    if (m_renderbuffer) {
        f.FramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffer);
    } else if (m_store) {
        f.FramebufferTexture2D(framebuffer, attachment, m_store->FaceTarget(m_face), m_store->Name,
                               static_cast<GLint>(m_level));
    } else {
        f.FramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, m_texture, 0);
    }
}

// Copies a rectangle on the GPU between two images of the same format. It returns false and copies
// nothing for a renderbuffer, a depth surface, a missing GL name or differing formats. A cube face
// is passed as the layer, and from (2,3)-(10,7) an 8x4 block lands at (toX,toY).
bool GLSurface::CopyImageTo(const GLSurface& dest, const RECT& from, LONG toX, LONG toY) const
{
    struct Image {
        GLuint name;
        GLenum target;
        GLint level, layer;
    };
    const auto image = [](const GLSurface& s) -> Image {
        if (s.m_renderbuffer || s.IsDepth())
            return {};
        if (s.m_store)
            return {s.m_store->Name, s.m_store->Target, static_cast<GLint>(s.m_level),
                    s.m_store->Target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(s.m_face) : 0};
        return {s.m_texture, GL_TEXTURE_2D, 0, 0};
    };
    const Image src = image(*this), dst = image(dest);
    if (!src.name || !dst.name || m_desc.Format != dest.m_desc.Format)
        return false;
    f.CopyImageSubData(src.name, src.target, src.level, from.left, from.top, src.layer, dst.name, dst.target, dst.level,
                       toX, toY, dst.layer, from.right - from.left, from.bottom - from.top, 1);
    return true;
}

// Sizes out to the whole level before reading into it.
bool GLSurface::ReadBack(std::vector<uint8_t>& out) const
{
    out.assign(GetLevelSize(m_desc.Format, m_desc.Width, m_desc.Height), 0);
    return ReadBackInto(out.data(), out.size());
}

// Fails for renderbuffers, compressed or converted formats, and any size other than the level's.
// The read framebuffer binding is saved and restored, so callers' bindings survive.
bool GLSurface::ReadBackInto(uint8_t* out, size_t size) const
{
    if (!m_device || m_renderbuffer || !OnGpu() || size != GetLevelSize(m_desc.Format, m_desc.Width, m_desc.Height))
        return false;
    const GLFormat g = GetGLFormat(m_desc.Format);
    if (g.Compressed || g.Convert)
        return false;
    GLint previous = 0;
    f.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_device->ReadFramebuffer());
    Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.ReadBuffer(GL_COLOR_ATTACHMENT0);
    f.PixelStorei(GL_PACK_ALIGNMENT, 1);
    f.ReadPixels(0, 0, static_cast<GLsizei>(m_desc.Width), static_cast<GLsizei>(m_desc.Height), g.Format, g.Type,
                 out);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
}

// Writes a whole level. With a CPU copy it goes into memory, and on to GL when the store's texture
// exists; otherwise it goes straight into the GL texture. Renderbuffers and formats needing
// conversion are skipped.
void GLSurface::WriteFull(const uint8_t* bytes)
{
    if (GLLevel* cpu = Cpu()) {
        std::memcpy(cpu->Bytes.data(), bytes, cpu->Bytes.size());
        if (m_store && m_store->Name)
            m_store->Upload(m_face, m_level);
        return;
    }
    const GLFormat g = GetGLFormat(m_desc.Format);
    if (m_renderbuffer || g.Compressed || g.Convert)
        return;
    if (!m_device)
        return;
    m_device->BindForUpload(m_store ? m_store->Target : GL_TEXTURE_2D, m_store ? m_store->Name : m_texture);
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.TexSubImage2D(m_store ? m_store->FaceTarget(m_face) : GL_TEXTURE_2D, static_cast<GLint>(m_level), 0, 0,
                    static_cast<GLsizei>(m_desc.Width), static_cast<GLsizei>(m_desc.Height), g.Format, g.Type, bytes);
}

// Levels of a lockable store lock through the store, sharing lock state with LockRect on the
// texture itself.
HRESULT GLSurface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    if (m_store && m_store->Lockable())
        return m_store->Lock(m_face, m_level, out, rect, flags);
    if (!out || m_locked || m_renderbuffer)
        return D3DERR_INVALIDCALL;
    if (m_texture || m_store) {
        // A lockable render target: the pixels come back from GL for the lock.
        if (!m_lockable || !ReadBack(m_cpu.Bytes))
            return D3DERR_INVALIDCALL;
    }
    // Offset into m_cpu: a rect at (4,2) with 4-byte pixels and a 256-byte pitch starts at 2 * 256
    // + 16 = 528.
    const UINT pitch = GetPitch(m_desc.Format, m_desc.Width);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(m_desc.Width) ||
            rect->bottom > static_cast<LONG>(m_desc.Height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * GetFormatInfo(m_desc.Format).BitsPerPixel / 8;
    }
    out->Pitch = static_cast<INT>(pitch);
    out->pBits = m_cpu.Bytes.data() + offset;
    m_locked = true;
    m_cpu.ReadOnlyLock = flags & D3DLOCK_READONLY;
    return D3D_OK;
}

// For a render target, the whole surface goes back to GL, not only the locked rect, because the
// lock read all of it back.
HRESULT GLSurface::UnlockRect()
{
    if (m_store && m_store->Lockable())
        return m_store->Unlock(m_face, m_level);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    if ((m_texture || m_store) && !m_cpu.ReadOnlyLock) {
        const std::vector<uint8_t> bytes = m_cpu.Bytes;
        WriteFull(bytes.data());
    }
    return D3D_OK;
}

GLSurface* AsGLSurface(IDirect3DSurface9* surface) { return dynamic_cast<GLSurface*>(surface); }

// ---- Buffers ------------------------------------------------------------------------------------

template <class Interface, class Desc>
GLBuffer<Interface, Desc>::GLBuffer(GLDevice* device, const Desc& desc, GLenum target)
    : GLResource<Interface>(device, desc.Pool), m_desc(desc), m_target(target)
{
    // m_bytes is the memory copy that locks hand out. The GL store starts at full size with no
    // data, with a streaming hint for dynamic buffers.
    m_bytes.resize(desc.Size);
    f.GenBuffers(1, &m_name);
    f.BindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    f.BufferData(GL_COPY_WRITE_BUFFER, desc.Size, nullptr, (desc.Usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

template <class Interface, class Desc>
GLBuffer<Interface, Desc>::~GLBuffer()
{
    if (this->m_device && m_name) {
        this->m_device->BufferDeleted(m_name);
        f.DeleteBuffers(1, &m_name);
    }
}

template <class Interface, class Desc>
void GLBuffer<Interface, Desc>::DeviceGone()
{
    if (m_name)
        f.DeleteBuffers(1, &m_name);
    m_name = 0;
    GLObject::DeviceGone();
}

// Size 0 means from offset to the end. Nested locks widen one dirty range: with Size 1000,
// Lock(200,0) then Lock(100,50) leaves [100,1000).
template <class Interface, class Desc>
HRESULT GLBuffer<Interface, Desc>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (offset > m_desc.Size || (size && size > m_desc.Size - offset))
        return D3DERR_INVALIDCALL;
    const UINT end = size ? offset + size : m_desc.Size;
    if (m_locks == 0) {
        m_dirtyBegin = offset;
        m_dirtyEnd = end;
        m_discard = false;
    } else {
        m_dirtyBegin = std::min(m_dirtyBegin, offset);
        m_dirtyEnd = std::max(m_dirtyEnd, end);
    }
    // A read-only first lock empties the range, so it alone sends nothing; later nested locks can
    // still widen it.
    if ((flags & D3DLOCK_READONLY) && m_locks == 0)
        m_dirtyEnd = m_dirtyBegin;  // nothing to send back
    // Discard is remembered until the last unlock and cleared by the next first lock.
    if (flags & D3DLOCK_DISCARD)
        m_discard = true;
    ++m_locks;
    *data = m_bytes.data() + offset;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT GLBuffer<Interface, Desc>::Unlock()
{
    // Only the last of nested unlocks sends data. A buffer whose name DeviceGone freed keeps its
    // data only in memory.
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    if (--m_locks > 0 || !m_name)
        return D3D_OK;
    f.BindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    // A renderer on the processor reads vertices and indices when the draw is made, so no queued
    // work reads the old store: a new one would wait for nothing and cost a zero-filled allocation.
    if (m_discard && !(this->m_device && this->m_device->RendersOnCpu())) {
        // A new store for the buffer: draws still reading the old one are not waited for. The rest
        // of a discarded buffer is undefined, so only the locked range goes into the new store.
        const GLenum usage = (m_desc.Usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
        // With Size 1000, dirty [0,1000) fills the new store directly, while [200,600) makes an
        // empty store and then sends 400 bytes at 200.
        const bool whole = m_dirtyBegin == 0 && m_dirtyEnd >= m_desc.Size;
        f.BufferData(GL_COPY_WRITE_BUFFER, m_desc.Size, whole ? m_bytes.data() : nullptr, usage);
        if (!whole && m_dirtyEnd > m_dirtyBegin)
            f.BufferSubData(GL_COPY_WRITE_BUFFER, m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_bytes.data() + m_dirtyBegin);
    } else if (m_dirtyEnd > m_dirtyBegin) {
        f.BufferSubData(GL_COPY_WRITE_BUFFER, m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_bytes.data() + m_dirtyBegin);
    }
    return D3D_OK;
}

// Only vertex and index buffers are instantiated.
template class GLBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class GLBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// A null elements array asks only for the count; otherwise the array must hold that many entries.
HRESULT GLVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    if (elements)
        std::copy(Elements.begin(), Elements.end(), elements);
    *count = static_cast<UINT>(Elements.size());
    return D3D_OK;
}

// Lays out FVF fields in Direct3D's fixed order, all in stream 0, each at the running offset after
// the previous field. An unknown position type returns an empty vector.
std::vector<D3DVERTEXELEMENT9> DeclarationFromFvf(DWORD fvf)
{
    std::vector<D3DVERTEXELEMENT9> e;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        e.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        // XYZB1 to XYZB5 step by two in the mask, giving 1 to 5 betas. With XYZB3 and
        // LASTBETA_UBYTE4, the last beta holds indices: two weights as FLOAT2 at offset 12, then
        // UBYTE4 indices at 20.
        const int betas = static_cast<int>((position - D3DFVF_XYZB1) / 2 + 1);
        const bool lastIndices = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
        const int weights = lastIndices ? betas - 1 : betas;
        if (weights > 0)
            add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                static_cast<WORD>(4 * weights));
        if (lastIndices)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                D3DDECLUSAGE_BLENDINDICES, 0, 4);
        break;
    }
    // No position is allowed; the next field starts at offset 0.
    case 0: break;
    default: return {};
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // At most eight coordinate sets. Set i's size code sits in two bits starting at bit 16 + 2i.
    const DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD i = 0; i < sets; ++i) {
        switch ((fvf >> (16 + i * 2)) & 3) {
        case D3DFVF_TEXTUREFORMAT1: add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 4); break;
        case D3DFVF_TEXTUREFORMAT2: add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 8); break;
        case D3DFVF_TEXTUREFORMAT3: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 12); break;
        // The one remaining size code is four floats.
        default: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 16); break;
        }
    }
    // The end marker is always appended after the fields.
    e.push_back(D3DDECL_END());
    return e;
}

// ---- Queries ------------------------------------------------------------------------------------

GLQuery::GLQuery(GLDevice* device, D3DQUERYTYPE type) : GLCounted(device), m_type(type)
{
    // Only occlusion queries get a GL query object; every other type answers through a fence set
    // at Issue.
    if (type == D3DQUERYTYPE_OCCLUSION)
        f.GenQueries(1, &m_name);
}

GLQuery::~GLQuery()
{
    if (m_device && m_name)
        f.DeleteQueries(1, &m_name);
    if (m_device && m_fence)
        f.DeleteSync(m_fence);
}

void GLQuery::DeviceGone()
{
    if (m_name)
        f.DeleteQueries(1, &m_name);
    if (m_fence)
        f.DeleteSync(m_fence);
    m_name = 0;
    m_fence = nullptr;
    GLObject::DeviceGone();
}

DWORD GLQuery::GetDataSize() { return m_type == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL); }

HRESULT GLQuery::Issue(DWORD flags)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (m_type == D3DQUERYTYPE_OCCLUSION) {
        // A second begin while active ends the open query first, so GL never sees nested
        // samples-passed queries.
        if (flags & D3DISSUE_BEGIN) {
            if (m_active)
                f.EndQuery(GL_SAMPLES_PASSED);
            f.BeginQuery(GL_SAMPLES_PASSED, m_name);
            m_active = true;
            m_issued = false;
        } else if (flags & D3DISSUE_END) {
            // End without a matching begin is refused.
            if (!m_active)
                return D3DERR_INVALIDCALL;
            f.EndQuery(GL_SAMPLES_PASSED);
            m_active = false;
            m_issued = true;
        }
        return D3D_OK;
    }
    // Other types need only the end; a new fence replaces any earlier one.
    if (flags & D3DISSUE_END) {
        if (m_fence)
            f.DeleteSync(m_fence);
        m_fence = f.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        m_issued = true;
    }
    return D3D_OK;
}

HRESULT GLQuery::GetData(void* data, DWORD size, DWORD flags)
{
    if (!m_device)
        return D3DERR_DEVICELOST;
    // Before any end, a query still counting answers S_FALSE, and one never begun is an error.
    if (!m_issued)
        return m_active ? S_FALSE : D3DERR_INVALIDCALL;
    if (m_type == D3DQUERYTYPE_OCCLUSION) {
        GLuint available = 0;
        f.GetQueryObjectuiv(m_name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            // Not ready yet: a flush request sends queued commands so the result can arrive.
            if (flags & D3DGETDATA_FLUSH)
                f.Flush();
            return S_FALSE;
        }
        GLuint samples = 0;
        f.GetQueryObjectuiv(m_name, GL_QUERY_RESULT, &samples);
        if (data && size >= sizeof(DWORD))
            *static_cast<DWORD*>(data) = samples;
        return D3D_OK;
    }
    // S_FALSE until the commands before Issue are done. A caller that asks for a flush is polling
    // for the end of the frame: it may wait up to a millisecond in the driver, so that a polling loop
    // sleeps instead of taking a core from a CPU renderer's threads.
    constexpr GLuint64 kPollWaitNs = 1000000;
    // With no fence the answer is ready at once. Without the flush flag the fence is only polled,
    // with a zero timeout.
    const GLenum status = m_fence ? (flags & D3DGETDATA_FLUSH)
                                        ? f.ClientWaitSync(m_fence, GL_SYNC_FLUSH_COMMANDS_BIT, kPollWaitNs)
                                        : f.ClientWaitSync(m_fence, 0, 0)
                                  : GL_ALREADY_SIGNALED;
    if (status == GL_TIMEOUT_EXPIRED)
        return S_FALSE;
    // Every non-occlusion type reports TRUE once its fence has passed.
    if (data && size >= sizeof(BOOL))
        *static_cast<BOOL*>(data) = TRUE;
    return D3D_OK;
}

// ---- Swap chain ---------------------------------------------------------------------------------

GLSwapChain::GLSwapChain(GLDevice* device, GLSurface* backBuffer) : GLCounted(device), m_backBuffer(backBuffer)
{
    // The device's own chain: it wraps the device's back buffer, and Present goes to the device.
    Implicit = true;
}

GLSwapChain::GLSwapChain(GLDevice* device, GLSurface* backBuffer, std::unique_ptr<desktop::GLWindow> window,
                         const D3DPRESENT_PARAMETERS& params)
    : GLCounted(device), m_backBuffer(backBuffer), m_window(std::move(window)), m_params(params)
{
    // An additional chain owns its window and its present parameters.
    DefaultPool = true;
}

GLSwapChain::~GLSwapChain()
{
    // Drops the reference held on the back buffer. Only chains with their own window are removed
    // from the device.
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_device && m_window)
        m_device->ChainGone(this);
    m_window.reset();
}

void GLSwapChain::DeviceGone()
{
    m_window.reset();
    GLObject::DeviceGone();
}

HRESULT GLSwapChain::Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* region, DWORD)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    // A chain with its own window presents through the device's chain path; the implicit chain
    // passes its arguments to Device::Present.
    return m_window ? m_device->PresentChain(this) : m_device->Present(src, dst, window, region);
}

HRESULT GLSwapChain::GetFrontBufferData(IDirect3DSurface9* dest)
{
    return m_device ? m_device->GetFrontBufferData(0, dest) : D3DERR_INVALIDCALL;
}

HRESULT GLSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out)
{
    // Each chain has a single back buffer, index 0, handed out with an added reference.
    if (!out || index != 0)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

HRESULT GLSwapChain::GetRasterStatus(D3DRASTER_STATUS* status)
{
    return m_device ? m_device->GetRasterStatus(0, status) : D3DERR_INVALIDCALL;
}

HRESULT GLSwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    return m_device ? m_device->GetDisplayMode(0, mode) : D3DERR_INVALIDCALL;
}

HRESULT GLSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params || !m_device)
        return D3DERR_INVALIDCALL;
    *params = m_window ? m_params : m_device->PresentParameters();
    return D3D_OK;
}

}  // namespace platform::d3d9
