// Draws of the OpenGL device: binding what changed and issuing the GL draw.
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/DrawProfile.h"
#include "platform/d3d9/FrameProfile.h"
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

// Checks come first: a nonzero count needs rectangles, and a depth or stencil clear needs a
// depth-stencil surface. The GL clear values and write masks are then set, and the clear area is
// cut down before each scissored glClear.
HRESULT GLDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (count && !rects)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthStencil)
        return D3DERR_INVALIDCALL;
    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    // Clears write whatever the masks say; the draws' masks come back with the next draw.
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        // ColorFloats splits the packed D3DCOLOR into four floats, which go to ClearColor in the
        // order it fills them.
        ColorFloats(color, c);
        f.ClearColor(c[0], c[1], c[2], c[3]);
        m_gl.ColorMask(0xF);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        // GL takes depth in [0, 1], so z is clamped to that range: z = 1.5 clears to 1.0 and z =
        // -0.2 clears to 0.
        f.ClearDepth(std::clamp(z, 0.f, 1.f));
        m_gl.DepthMask(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        // Only the low 8 bits of the stencil value are used, and the full 8-bit write mask is
        // opened: stencil 0x1234 clears to 0x34.
        f.ClearStencil(static_cast<GLint>(stencil & 0xFF));
        m_gl.StencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The masks and the scissor were just changed for the clear, so they are marked dirty for the
    // next draw to set its own. The flags stay set even when mask is 0 and nothing is cleared.
    m_dirty |= kDirtyColorMask | kDirtyDepth | kDirtyStencil | kDirtyScissor;
    if (!mask)
        return D3D_OK;
    // Direct3D clears the viewport, cut by the rectangles and by the scissor rectangle when on.
    RECT area = {static_cast<LONG>(m_state.Viewport.X), static_cast<LONG>(m_state.Viewport.Y),
                 static_cast<LONG>(m_state.Viewport.X + m_state.Viewport.Width), static_cast<LONG>(m_state.Viewport.Y + m_state.Viewport.Height)};
    // Example: viewport (0, 0, 800, 600) with scissor (100, 50, 300, 200) on gives an area of
    // (100, 50, 300, 200).
    if (m_state.RenderStates[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, m_state.Scissor.left);
        area.top = std::max(area.top, m_state.Scissor.top);
        area.right = std::min(area.right, m_state.Scissor.right);
        area.bottom = std::min(area.bottom, m_state.Scissor.bottom);
    }
    // The scissor test is turned on even when the render state has it off, because every clear
    // below is limited to its rectangle by scissoring.
    m_gl.Enable(GL_SCISSOR_TEST, true);
    auto clearRect = [&](LONG l, LONG t, LONG r, LONG b) {
        l = std::max(l, area.left);
        t = std::max(t, area.top);
        r = std::min(r, area.right);
        b = std::min(b, area.bottom);
        // An empty or inverted intersection is skipped, so no negative width or height reaches
        // Scissor.
        if (l >= r || t >= b)
            return;
        // Scissor takes an origin and a size: the rectangle (100, 50)-(300, 200) becomes
        // Scissor(100, 50, 200, 150).
        m_gl.Scissor(l, t, r - l, b - t);
        f.Clear(mask);
    };
    // With no rectangles the whole clipped area is cleared once.
    if (count == 0) {
        clearRect(area.left, area.top, area.right, area.bottom);
    } else {
        // Each rectangle gets its own scissored clear, so overlapping rectangles are cleared more
        // than once.
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return D3D_OK;
}

// A set declaration takes precedence over the FVF. The FVF is looked up in m_fvfElements, and an
// FVF with no entry returns null, which CheckDraw turns into D3DERR_INVALIDCALL.
const std::vector<D3DVERTEXELEMENT9>* GLDevice::CurrentElements() const
{
    if (m_declaration)
        return &static_cast<GLVertexDeclaration*>(m_declaration)->Elements;
    auto it = m_fvfElements.find(m_fvf);
    return it == m_fvfElements.end() ? nullptr : &it->second;
}

HRESULT GLDevice::CheckDraw(D3DPRIMITIVETYPE type, UINT count) const
{
    // A draw is rejected outside a scene, with zero primitives, or when the primitive type yields
    // no vertices.
    if (!m_inScene || count == 0 || VertexCount(type, count) == 0)
        return D3DERR_INVALIDCALL;
    if (!CurrentElements())
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// This runs when only stream offsets moved since the last binding. It turns the move into one
// vertex shift shared by all bound streams and returns false when a full rebind is needed.
// Example: stream 0 with stride 32 is bound at 64 and now at 160, which is 3 vertices. Stream 1
// with stride 16 is bound at 0 and now at 48, also 3, so the shift is 3. If stream 1 gave 2
// instead, the streams disagree and the result is false.
bool GLDevice::ShiftBoundStreams()
{
    // Every stream the attributes read must have moved by the same whole number of its vertices.
    bool first = true;
    INT shift = 0;
    for (UINT k = 0; k < kStreams; ++k) {
        if (!(m_boundStreams & (1u << k)))
            continue;
        const Stream& s = m_streams[k];
        // An offset behind the bound base would need a negative first vertex, and a partial vertex
        // cannot be reached by index, so both force a rebind.
        if (s.Stride == 0 || s.Offset < m_boundStreamOffsets[k] || (s.Offset - m_boundStreamOffsets[k]) % s.Stride)
            return false;
        const UINT vertices = (s.Offset - m_boundStreamOffsets[k]) / s.Stride;
        // The shift must fit in an INT because it is added to GLint vertex numbers.
        if (vertices > 0x7FFFFFFFu || (!first && static_cast<INT>(vertices) != shift))
            return false;
        shift = static_cast<INT>(vertices);
        first = false;
    }
    m_vertexShift = shift;
    m_streamOffsetsMoved = false;
    return true;
}

// Drops every cached belief about GL attribute state. The next BindAttributes then rebuilds the
// pointers, enables or disables all 16 locations, and sets every constant again, since -1 matches
// no default row.
void GLDevice::ForgetAttributeState()
{
    m_attributesDirty = true;
    m_attributesKnown = false;
    m_attributeDefaults.fill(-1);
}

bool GLDevice::BindAttributes(bool user, UINT userStride)
{
    // Attributes are set up again only when the declaration, the streams' buffers or strides, the
    // vertex shader or the UP stride changed: UP draws place their vertices in the ring at a
    // multiple of the stride, and stream offsets that moved by whole vertices become a shift.
    if (!m_attributesDirty && m_attributesUser == user && (!user || m_attributesStride == userStride) &&
        (user || !m_streamOffsetsMoved || ShiftBoundStreams()))
        return true;
    m_attributesDirty = false;
    m_streamOffsetsMoved = false;
    m_attributesUser = user;
    m_attributesStride = userStride;
    m_boundStreams = 0;
    m_vertexShift = 0;
    const std::vector<D3DVERTEXELEMENT9>* elements = CurrentElements();
    if (!elements)
        return false;
    // A vertex shader says where each usage goes; the fixed-function stage uses the common table.
    const auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    // Without a vertex shader, usage and index map through AttributeLocation. With one, the
    // compiled shader's matching input decides. A missing input, or a location of 16 or more,
    // gives -1 and the element is skipped.
    auto locationOf = [vs](const D3DVERTEXELEMENT9& e) {
        if (!vs)
            return AttributeLocation(e.Usage, e.UsageIndex);
        const shadercompiler::ShaderIo* in =
            vs->Compiled->FindInput({static_cast<shadercompiler::Usage>(e.Usage), e.UsageIndex});
        return in && in->location < 16 ? in->location : -1;
    };
    // Each stream is bound as far back as its vertices allow for all of them together (its offset
    // modulo its stride, for one stream), so that later draws from the same buffer only shift.
    if (!user) {
        bool first = true;
        UINT shift = 0;
        for (const D3DVERTEXELEMENT9& e : *elements) {
            // Stream 0xFF is the stream of D3DDECL_END, the end marker of a declaration.
            if (e.Stream == 0xFF)
                break;
            if (e.Stream >= kStreams || !m_streams[e.Stream].Buffer || locationOf(e) < 0)
                continue;
            const Stream& s = m_streams[e.Stream];
            // A stream with stride 0 counts as 0 vertices, which forces the shared shift to 0.
            // Example: stream 0 at offset 200 with stride 32 gives 6, and stream 1 at offset 48
            // with stride 16 gives 3, so the shift is 3.
            const UINT vertices = s.Stride ? s.Offset / s.Stride : 0;
            shift = first ? vertices : std::min(shift, vertices);
            first = false;
        }
        m_vertexShift = static_cast<INT>(std::min<UINT>(shift, 0x7FFFFFFFu));
    }
    uint32_t used = 0;
    for (const D3DVERTEXELEMENT9& e : *elements) {
        if (e.Stream == 0xFF)
            break;
        const int location = locationOf(e);
        AttribFormat fmt{};
        // The first element that maps to a location keeps it, and elements of types
        // GetAttribFormat does not know are skipped.
        if (location < 0 || (used & (1u << location)) || !GetAttribFormat(e.Type, fmt) || e.Stream >= kStreams)
            continue;
        GLuint buffer = 0;
        size_t offset = e.Offset;
        UINT stride = 0;
        // UP draws read only stream 0, from the ring with the call's stride. The element offset is
        // used alone because the ring position is reached through the draw's first vertex.
        if (user) {
            if (e.Stream != 0)
                continue;
            buffer = m_upVertexRing;
            stride = userStride;
        } else {
            const Stream& s = m_streams[e.Stream];
            if (!s.Buffer)
                continue;
            buffer = static_cast<GLVertexBuffer*>(s.Buffer)->Name();
            // With the example shift 3, stream 0 is bound at 200 - 3 * 32 = 104. The base is
            // recorded so that ShiftBoundStreams can measure later moves from it.
            const UINT base = s.Offset - static_cast<UINT>(m_vertexShift) * s.Stride;
            m_boundStreamOffsets[e.Stream] = base;
            m_boundStreams |= 1u << e.Stream;
            offset += base;
            stride = s.Stride;
        }
        m_gl.BindArrayBuffer(buffer);
        // A location is enabled only when it was off or the state is unknown.
        if (!m_attributesKnown || !(m_enabledAttributes & (1u << location)))
            f.EnableVertexAttribArray(static_cast<GLuint>(location));
        // GL leaves the constant of an attribute undefined once an array fed it.
        m_attributeDefaults[static_cast<size_t>(location)] = -1;
        f.VertexAttribPointer(static_cast<GLuint>(location), fmt.Size, fmt.Type, fmt.Normalized,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
        used |= 1u << location;
    }
    // Direct3D's values for what the vertex lacks: white diffuse, black specular, else (0, 0, 0, 1).
    static constexpr float kDefaults[3][4] = {{0.f, 0.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 1.f}, {0.f, 0.f, 0.f, 0.f}};
    for (GLuint location = 0; location < 16; ++location) {
        if (used & (1u << location))
            continue;
        // Locations no element fed are disabled. When the state is unknown, every such location is
        // disabled, whether or not it was on before.
        if (!m_attributesKnown || (m_enabledAttributes & (1u << location)))
            f.DisableVertexAttribArray(location);
        // With a vertex shader every unfed location gets row 0. The fixed-function stage gets row
        // 1 for diffuse and row 2 for specular.
        const int8_t value = vs ? 0 : location == kAttrDiffuse ? 1 : location == kAttrSpecular ? 2 : 0;
        // The constant is sent only when it differs from the remembered row, and -1 always
        // differs.
        if (m_attributeDefaults[location] != value) {
            f.VertexAttrib4f(location, kDefaults[value][0], kDefaults[value][1], kDefaults[value][2],
                             kDefaults[value][3]);
            m_attributeDefaults[location] = value;
        }
    }
    // The fed set becomes the enabled set that the next call compares against.
    m_enabledAttributes = used;
    m_attributesKnown = true;
    return true;
}

bool GLDevice::PrepareDraw(bool user, UINT userStride)
{
    // Steps run in order: frame hand-over, a periodic flush, the state checks, targets, raster
    // state, program, constants, textures and attributes. A false return makes the caller skip the
    // draw.
    HandOverLateFrame();
    m_drewSincePresent = true;
    // When rendering on the processor, the device flushes once every kCpuFlushDraws draws.
    if (m_rendersOnCpu && ++m_drawsSinceFlush >= kCpuFlushDraws) {
        f.Flush();
        m_drawsSinceFlush = 0;
    }
    const auto& rs = m_state.RenderStates;
    // Both shaders together make the draw programmable, exactly one makes it mixed, and none
    // selects the fixed-function program.
    const bool programmable = m_vertexShader && m_pixelShader;
    const bool mixed = !programmable && (m_vertexShader || m_pixelShader);
    if ((!m_vertexShader && (rs[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE || rs[D3DRS_INDEXEDVERTEXBLENDENABLE])) ||
        rs[D3DRS_POINTSPRITEENABLE] || rs[D3DRS_ZENABLE] == D3DZB_USEW) {
        // Vertex blending without a vertex shader, point sprites and W-buffering all fail here.
        // The message is logged once, because m_unsupportedLogged is never cleared here.
        if (!m_unsupportedLogged) {
            LogPrintf(g_Log, "FAILED to draw: the device state cannot be rendered (see ValidateDevice)\n");
            m_unsupportedLogged = true;
        }
        return false;
    }
    if (!BindTargets())
        return false;
    ApplyRasterState();
    profile::g_DrawIsFixed = !programmable;
    Program* program = programmable ? ShaderProgram() : mixed ? MixedProgram() : FixedProgram();
    if (!program) {
        if (!m_unsupportedLogged) {
            LogPrintf(g_Log, "FAILED to draw: the device state cannot be rendered (see ValidateDevice)\n");
            m_unsupportedLogged = true;
        }
        return false;
    }
    if (programmable) {
        UploadShaderConstants(*program);
    } else {
        UploadFixedConstants(*program);
        if (mixed)
            BindRegisterFiles();
    }
    BindTextures(m_pixelShader != nullptr);
    // The attribute result decides the draw. It needs the vertex shader set earlier to place its
    // inputs.
    return BindAttributes(user, userStride);
}

HRESULT GLDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    const HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr))
        return hr;
    // A failed preparation skips the draw but still returns D3D_OK.
    if (PrepareDraw(false, 0)) {
        // Streams are bound m_vertexShift vertices back, so the shift is added to the start: start
        // 10 with shift 3 draws from vertex 13 of the bound range.
        f.DrawArrays(PrimitiveMode(type), static_cast<GLint>(start) + m_vertexShift,
                     static_cast<GLsizei>(VertexCount(type, count)));
        profile::CountDraw(count, VertexCount(type, count));
    }
    return D3D_OK;
}

HRESULT GLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT numVertices, UINT startIndex,
                                       UINT count)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr))
        return hr;
    if (!m_indices)
        return D3DERR_INVALIDCALL;
    auto* ib = static_cast<GLIndexBuffer*>(m_indices);
    // A buffer in D3DFMT_INDEX32 gives 32-bit indices, and any other format is read as 16-bit.
    const bool wide = ib->Description().Format == D3DFMT_INDEX32;
    if (PrepareDraw(false, 0)) {
        // The bound element buffer is cached in m_boundIndexBuffer, and BindBuffer is called only
        // when it changes.
        if (m_boundIndexBuffer != ib->Name()) {
            f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->Name());
            m_boundIndexBuffer = ib->Name();
        }
        // The index offset is in bytes: startIndex 100 with 16-bit indices starts at byte 200.
        const size_t offset = static_cast<size_t>(startIndex) * (wide ? 4 : 2);
        f.DrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(VertexCount(type, count)),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                 baseVertex + m_vertexShift);
        // numVertices is used only for the profile count.
        profile::CountDraw(count, numVertices);
    }
    return D3D_OK;
}

bool GLDevice::StreamUserVertices(const void* vertices, UINT bytes, UINT stride, UINT* firstVertex)
{
    // The vertices start at a multiple of the stride, so that the draw reaches them by its first
    // vertex (or base vertex) and the attribute set-up stays as it is.
    size_t pos = (m_upVertexPos + stride - 1) / stride * stride;
    m_gl.BindArrayBuffer(m_upVertexRing);
    if (bytes > kUserRingBytes) {
        LogPrintf(g_Log, "FAILED to draw %u bytes of user vertices (more than %zu)\n", bytes, kUserRingBytes);
        return false;
    }
    // When the write would pass the end, BufferData with null requests a fresh store unless
    // rendering on the processor, and writing restarts at 0.
    if (pos + bytes > kUserRingBytes) {
        // A new store: draws still reading the old one are not waited for (a renderer on the
        // processor has read them when they were made, see GLBuffer::Unlock).
        if (!m_rendersOnCpu)
            f.BufferData(GL_ARRAY_BUFFER, kUserRingBytes, nullptr, GL_STREAM_DRAW);
        pos = 0;
    }
    f.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(pos), bytes, vertices);
    m_upVertexPos = pos + bytes;
    *firstVertex = static_cast<UINT>(pos / stride);
    return true;
}

HRESULT GLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr) || !vertices || stride == 0)
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    // As Direct3D: the call leaves stream 0 and the indices unset.
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0] = {};
    // The vertex data spans vertexCount * stride bytes: 12 vertices with stride 32 write 384
    // bytes.
    const UINT vertexCount = VertexCount(type, count);
    UINT first = 0;
    // Attributes are set up before the vertices are streamed, and both must succeed for the draw
    // to happen.
    if (PrepareDraw(true, stride) && StreamUserVertices(vertices, vertexCount * stride, stride, &first)) {
        f.DrawArrays(PrimitiveMode(type), static_cast<GLint>(first), static_cast<GLsizei>(vertexCount));
        profile::CountDraw(count, vertexCount);
    }
    return D3D_OK;
}

HRESULT GLDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                         const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr) || !vertices || !indices || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0] = {};
    // The index buffer is released as well, so a later indexed draw needs SetIndices again.
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    const UINT indexCount = VertexCount(type, count);
    const size_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const size_t indexBytes = indexCount * indexSize;
    UINT first = 0;
    // A failure, or more index bytes than the ring holds, skips the draw and returns D3D_OK.
    // Vertices from 0 up to minIndex + numVertices are copied, so every index below that sum
    // points at copied data.
    if (!PrepareDraw(true, stride) || indexBytes > kUserRingBytes ||
        !StreamUserVertices(vertices, (minIndex + numVertices) * stride, stride, &first))
        return D3D_OK;
    if (m_boundIndexBuffer != m_upIndexRing) {
        f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndexRing);
        m_boundIndexBuffer = m_upIndexRing;
    }
    // Index writes start on a 4-byte boundary: position 6 becomes 8.
    size_t pos = (m_upIndexPos + 3) & ~size_t{3};
    if (pos + indexBytes > kUserRingBytes) {
        if (!m_rendersOnCpu)
            f.BufferData(GL_ELEMENT_ARRAY_BUFFER, kUserRingBytes, nullptr, GL_STREAM_DRAW);
        pos = 0;
    }
    f.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(pos), static_cast<GLsizeiptr>(indexBytes), indices);
    m_upIndexPos = pos + indexBytes;
    f.DrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indexCount),
                             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(pos), static_cast<GLint>(first));
    profile::CountDraw(count, numVertices);
    return D3D_OK;
}

}  // namespace platform::d3d9
