// Resources of the OpenGL device: creation, copies between surfaces, fills.
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/GLConversions.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

using gl::f;
using namespace glconv;

namespace {

// A non-empty rectangle that lies within a surface of the given description.
bool RectInside(const RECT& r, const D3DSURFACE_DESC& d)
{
    // For a 256x128 surface, {0,0,256,128} passes because right and bottom may equal the size,
    // while {0,0,257,128}, {-1,0,8,8} and the empty {10,0,10,5} fail.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(d.Width) &&
           r.bottom <= static_cast<LONG>(d.Height);
}

}  // namespace

HRESULT GLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, void*)
{
    // Once out is known to be non-null, *out is set to null, so every later failure leaves it
    // null.
    if (!out || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const GLFormat g = GetGLFormat(format);
    // Depth formats are refused for textures. A render-target texture must be in the default pool,
    // with a format GL renders without compression or conversion.
    if (!g.Valid || g.Depth || ((usage & D3DUSAGE_RENDERTARGET) && (g.Compressed || g.Convert || pool != D3DPOOL_DEFAULT)))
        return D3DERR_INVALIDCALL;
    // Compressed sizes must be whole 4-pixel blocks only for a single-level texture wider or
    // taller than 4. A 6x8 one-level texture is refused, while a 2x2 one or a mipmapped 6x8 one
    // passes.
    if (g.Compressed && ((width & 3) || (height & 3)) && levels == 1 && (width > 4 || height > 4))
        return D3DERR_INVALIDCALL;
    auto* texture = new GLTexture(this, width, height, levels, usage, format, pool);
    // When the storage can't be created, Release drops the new texture's reference and the caller
    // gets out-of-video-memory with a null *out.
    if (!texture->Store.Create()) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT GLDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** out, void*)
{
    if (!out || edge == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const GLFormat g = GetGLFormat(format);
    if (!g.Valid || g.Depth || ((usage & D3DUSAGE_RENDERTARGET) && (g.Compressed || g.Convert || pool != D3DPOOL_DEFAULT)))
        return D3DERR_INVALIDCALL;
    auto* texture = new GLCubeTexture(this, edge, levels, usage, format, pool);
    if (!texture->Store.Create()) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                     void*)
{
    if (!out || length == 0)
        return D3DERR_INVALIDCALL;
    // The fields follow D3DVERTEXBUFFER_DESC: format, type, usage, pool, size, FVF. Vertex buffers
    // always carry the vertex-data format.
    const D3DVERTEXBUFFER_DESC desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    *out = new GLVertexBuffer(this, desc, GL_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT GLDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** out, void*)
{
    // Only 16- and 32-bit index formats are accepted. A null out or a zero length fails before any
    // object is made.
    if (!out || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const D3DINDEXBUFFER_DESC desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    *out = new GLIndexBuffer(this, desc, GL_ELEMENT_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT GLDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** out, void*)
{
    if (!out || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The last four fields are multisample type, quality, width and height. Usage is fixed to
    // render target, which SetRenderTarget checks for.
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample,
                                  quality, width, height};
    auto* surface = new GLSurface(this, desc, lockable);
    if (!surface->Create()) {
        surface->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            DWORD quality, BOOL, IDirect3DSurface9** out, void*)
{
    // Only a format GL stores as depth is accepted, the reverse of CreateTexture's rule.
    if (!out || width == 0 || height == 0 || !GetGLFormat(format).Depth)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample,
                                  quality, width, height};
    auto* surface = new GLSurface(this, desc, false);
    if (!surface->Create()) {
        surface->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** out, void*)
{
    // A format with no known bits per pixel, or a depth format, is refused. These surfaces are
    // always made lockable.
    if (!out || width == 0 || height == 0 || GetFormatInfo(format).BitsPerPixel == 0 || IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* surface = new GLSurface(this, desc, true);
    surface->Create();
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const POINT* destPoint)
{
    GLSurface* src = AsGLSurface(source);
    GLSurface* dst = AsGLSurface(dest);
    // The formats must match exactly because bytes are copied without conversion. The source must
    // also have processor bytes (Cpu) to read from.
    if (!src || !dst || src->Desc().Format != dst->Desc().Format)
        return D3DERR_INVALIDCALL;
    GLLevel* from = src->Cpu();
    if (!from)
        return D3DERR_INVALIDCALL;
    const D3DFORMAT format = src->Desc().Format;
    // Without a rectangle the whole source level is copied, and without a point it lands at the
    // destination's origin. The check below bounds both the source rectangle and the destination
    // area it covers.
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(from->Width), static_cast<LONG>(from->Height)};
    const POINT p = destPoint ? *destPoint : POINT{0, 0};
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(from->Width) ||
        r.bottom > static_cast<LONG>(from->Height) || p.x < 0 || p.y < 0 ||
        p.x + w > static_cast<LONG>(dst->Desc().Width) || p.y + h > static_cast<LONG>(dst->Desc().Height))
        return D3DERR_INVALIDCALL;
    // Row copy in the format's own layout (block rows for DXT), then the whole level goes up.
    std::vector<uint8_t> image;
    // The destination's whole image comes from its processor bytes, or is read back from GL.
    // Either way, bytes outside the rectangle survive the full upload at the end.
    GLLevel* to = dst->Cpu();
    if (to) {
        image = to->Bytes;
    } else if (!dst->ReadBack(image)) {
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo info = GetFormatInfo(format);
    // For block formats all steps work in 4x4 blocks: block is the side in pixels and unit the
    // bytes per block. Coordinates are divided by 4 and counts rounded up.
    const UINT block = info.BlockBytes ? 4 : 1;
    const size_t unit = info.BlockBytes ? info.BlockBytes : info.BitsPerPixel / 8;
    const UINT srcPitch = GetPitch(format, from->Width), dstPitch = GetPitch(format, dst->Desc().Width);
    // With 8-byte blocks, a rectangle 10 wide and 6 high at left 8 copies (10+3)/4 = 3 blocks = 24
    // bytes per row. It spans (6+3)/4 = 2 block rows, starting at block column 2.
    const size_t rowBytes = ((static_cast<UINT>(w) + block - 1) / block) * unit;
    for (LONG row = 0; row < (h + static_cast<LONG>(block) - 1) / static_cast<LONG>(block); ++row) {
        const uint8_t* s = from->Bytes.data() + (r.top / block + row) * srcPitch + (r.left / block) * unit;
        uint8_t* d = image.data() + (p.y / block + row) * dstPitch + (p.x / block) * unit;
        std::memcpy(d, s, rowBytes);
    }
    KeepPresentedFrame();
    // The whole level is written, not only the rectangle just copied.
    dst->WriteFull(image.data());
    return D3D_OK;
}

HRESULT GLDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    GLTextureStore* src = AsTextureStore(source);
    GLTextureStore* dst = AsTextureStore(dest);
    // Both textures need the same target, format and top-level size. Level counts may differ; only
    // the levels both have are copied, face by face.
    if (!src || !dst || src->Target != dst->Target || src->Format != dst->Format || src->Width != dst->Width ||
        src->Height != dst->Height)
        return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < dst->FaceCount; ++face) {
        for (UINT level = 0; level < dst->LevelCount && level < src->LevelCount; ++level) {
            // Levels are stored face-major: face f, level l sits at f * LevelCount + l, so face 2,
            // level 1 of a 6-level cube is entry 13.
            GLLevel& from = src->Levels[face * src->LevelCount + level];
            GLLevel& to = dst->Levels[face * dst->LevelCount + level];
            // A source level without processor bytes, or a destination level of another byte size,
            // ends the copy with an error. Faces and levels already done stay updated.
            if (from.Bytes.empty() || to.Bytes.size() != from.Bytes.size())
                return D3DERR_INVALIDCALL;
            to.Bytes = from.Bytes;
            dst->Upload(face, level);
        }
    }
    return D3D_OK;
}

HRESULT GLDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    GLSurface* src = AsGLSurface(renderTarget);
    GLSurface* dst = AsGLSurface(destSurface);
    // Format and size must match exactly. The read goes straight into the destination's processor
    // bytes, so a destination without them (to is null) fails.
    if (!src || !dst || src->Desc().Format != dst->Desc().Format || src->Desc().Width != dst->Desc().Width ||
        src->Desc().Height != dst->Desc().Height)
        return D3DERR_INVALIDCALL;
    // Straight into the destination's memory: the wallpaper reads a whole frame this way every frame.
    GLLevel* to = dst->Cpu();
    if (!to || !src->ReadBackInto(to->Bytes.data(), to->Bytes.size()))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT GLDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    GLSurface* src = AsGLSurface(source);
    GLSurface* dst = AsGLSurface(dest);
    // Both surfaces must live in GL, and both must be colour or both depth-stencil. The
    // attachments and blit mask below follow that choice.
    if (!src || !dst || !src->OnGpu() || !dst->OnGpu() || src->IsDepth() != dst->IsDepth())
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect
                              : RECT{0, 0, static_cast<LONG>(src->Desc().Width), static_cast<LONG>(src->Desc().Height)};
    const RECT d = destRect ? *destRect
                            : RECT{0, 0, static_cast<LONG>(dst->Desc().Width), static_cast<LONG>(dst->Desc().Height)};
    KeepPresentedFrame();
    // The same size of a colour format: a copy, not a draw. A renderer on the processor copies on
    // the processor, and the destination is never a target its later reads must wait for.
    if (m_copiesImages && s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top && src != dst &&
        RectInside(s, src->Desc()) && RectInside(d, dst->Desc()) && src->CopyImageTo(*dst, s, d.left, d.top))
        return D3D_OK;
    // The blit path makes a temporary draw framebuffer, while the device's read framebuffer holds
    // the source.
    GLuint blit = 0;
    f.GenFramebuffers(1, &blit);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    src->Attach(src->IsDepth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blit);
    dst->Attach(dst->IsDepth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_DRAW_FRAMEBUFFER);
    // The scissor test would clip the blit, so it is turned off here. kDirtyScissor below makes
    // the next draw send the scissor again.
    m_gl.Enable(GL_SCISSOR_TEST, false);
    // Depth-stencil blits copy both buffers and must use nearest filtering, so linear is chosen
    // only for colour.
    const GLbitfield mask = src->IsDepth() ? (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : GL_COLOR_BUFFER_BIT;
    f.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                      (filter == D3DTEXF_LINEAR && !src->IsDepth()) ? GL_LINEAR : GL_NEAREST);
    // Binding draw framebuffer 0 leaves the device's own draw framebuffer unbound. m_targetsDirty
    // makes BindTargets rebind and reattach it before the next draw.
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &blit);
    m_targetsDirty = true;
    m_dirty |= kDirtyScissor;
    return D3D_OK;
}

HRESULT GLDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    GLSurface* s = AsGLSurface(surface);
    // Depth surfaces can't be colour-filled. The rectangle, the whole surface by default, must lie
    // inside it.
    if (!s || s->IsDepth())
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = s->Desc();
    const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    if (!RectInside(r, d))
        return D3DERR_INVALIDCALL;
    // A surface without GL storage is filled in its processor bytes. One row of the colour is
    // encoded per line of the rectangle, at y * pitch + left * bytes per pixel.
    if (!s->OnGpu()) {
        GLLevel* cpu = s->Cpu();
        if (!CanConvertPixels(d.Format))
            return D3DERR_INVALIDCALL;
        const UINT pitch = GetPitch(d.Format, d.Width), bpp = GetFormatInfo(d.Format).BitsPerPixel / 8;
        // A 16-pixel-wide rectangle at left 4 in a 32-bit format writes 64 bytes per line,
        // starting 16 bytes into each row.
        const std::vector<uint32_t> row(static_cast<size_t>(r.right - r.left), color);
        for (LONG y = r.top; y < r.bottom; ++y)
            EncodePixels(d.Format, row.data(), cpu->Bytes.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(r.left) * bpp,
                         static_cast<UINT>(row.size()));
        return D3D_OK;
    }
    KeepPresentedFrame();
    GLuint fill = 0;
    f.GenFramebuffers(1, &fill);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fill);
    s->Attach(GL_COLOR_ATTACHMENT0);
    // The scissor limits the clear to the rectangle, and all four channels are written whatever
    // the state holds. Scissor and colour mask are then marked dirty so the draw state is sent
    // again.
    m_gl.Enable(GL_SCISSOR_TEST, true);
    m_gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_gl.ColorMask(0xF);
    float c[4];
    ColorFloats(color, c);
    f.ClearColor(c[0], c[1], c[2], c[3]);
    f.Clear(GL_COLOR_BUFFER_BIT);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &fill);
    m_targetsDirty = true;
    m_dirty |= kDirtyScissor | kDirtyColorMask;
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out)
{
    if (!elements || !out)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // Elements are copied up to and including the end marker (stream 0xFF), reading at most
    // MAXD3DDECLLENGTH. A list that never reaches the marker is refused.
    for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
        list.push_back(elements[i]);
        if (elements[i].Stream == 0xFF)
            break;
        AttribFormat fmt{};
        // Each element's type must map to a GL attribute format, except the unused type.
        if (!GetAttribFormat(elements[i].Type, fmt) && elements[i].Type != D3DDECLTYPE_UNUSED)
            return D3DERR_INVALIDCALL;
    }
    if (list.back().Stream != 0xFF)
        return D3DERR_INVALIDCALL;
    *out = new GLVertexDeclaration(this, std::move(list));
    return D3D_OK;
}

namespace {

std::vector<DWORD> CopyFunction(const DWORD* function)
{
    // Comment blocks are skipped whole: the data they carry may hold the end token's value.
    std::vector<DWORD> tokens{function[0]};
    // The version token at index 0 is copied first. The scan then stops at the end token or after
    // 2^20 tokens.
    for (size_t i = 1; i < (1u << 20);) {
        const DWORD token = function[i];
        // A token whose low 16 bits are 0xFFFE opens a comment; bits 16-30 count the DWORDs that
        // follow it. So 0x0003FFFE copies 4 DWORDs at once.
        const size_t length = (token & 0xFFFF) == 0xFFFE ? 1 + ((token >> 16) & 0x7FFF) : 1;
        tokens.insert(tokens.end(), function + i, function + i + length);
        i += length;
        if (token == 0x0000FFFF)
            break;
    }
    return tokens;
}

}  // namespace

template <class Interface>
HRESULT GLDevice::CreateShader(const DWORD* function, bool pixel, Interface** out)
{
    if (!function || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<DWORD> tokens = CopyFunction(function);
    std::shared_ptr<const shadercompiler::CompiledShader> compiled =
        shadercompiler::FromTokens(reinterpret_cast<const uint32_t*>(tokens.data()), tokens.size());
    const auto wanted = pixel ? shadercompiler::ShaderStage::Pixel : shadercompiler::ShaderStage::Vertex;
    // Only a translated shader of the requested stage is accepted. A vertex shader passed to
    // CreatePixelShader is logged and refused.
    if (!compiled || compiled->stage != wanted) {
        LogPrintf(g_Log, "FAILED to create a %s shader: not a translated shader of that stage\n",
                  pixel ? "pixel" : "vertex");
        return D3DERR_INVALIDCALL;
    }
    *out = new GLShader<Interface>(this, std::move(tokens), std::move(compiled), m_nextShaderId++);
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out)
{
    return CreateShader(function, false, out);
}

HRESULT GLDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out)
{
    return CreateShader(function, true, out);
}

HRESULT GLDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out)
{
    // Only occlusion and event queries exist. Any other type reports not available before out is
    // examined.
    if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    // A null out only asks whether the type is supported, and success answers yes.
    if (!out)
        return D3D_OK;  // the support check
    *out = new GLQuery(this, type);
    return D3D_OK;
}

}  // namespace platform::d3d9
