// The debug overlay's frame render in the development build: the batches through pooled dynamic
// buffers, timed messages, labels projected from the scene, the console's backdrop and the text.

#include "Utils/DebugInfo.h"
#include "Utils/DXUtil.h"
#include "Utils/GraphicsDevice.h"

#include <cmath>
#include <cstring>
#include <string_view>

// Strides and FVFs rely on these packed sizes: three floats plus a colour, and four floats plus a
// colour.
static_assert(sizeof(DebugVertex) == 16 && sizeof(ScreenVertex) == 20, "vertices as their formats lay them out");

template <class Vertex>
void SimpleMesh<Vertex>::EnsureCapacity(size_t vertexCount, size_t indexCount)
{
    // Buffers of a pool since deleted (a new device's pools) are made again.
    if (m_VertexBuffer && !m_VertexBuffer->IsPooled())
        m_VertexCapacity = 0;
    if (m_IndexBuffer && !m_IndexBuffer->IsPooled())
        m_IndexCapacity = 0;
    // Grows to 1.2 x the need so a slowly growing batch does not make a new buffer every frame:
    // 100 vertices allocate 120.
    if (m_VertexCapacity < vertexCount) {
        m_VertexCapacity = static_cast<uint32_t>(static_cast<double>(vertexCount) * 1.2);
        m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            m_VertexCapacity * static_cast<uint32_t>(sizeof(Vertex)), Vertex::kFVF,
            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
    if (m_IndexCapacity < indexCount) {
        m_IndexCapacity = static_cast<uint32_t>(static_cast<double>(indexCount) * 1.2);
        // 4 bytes per index, matching D3DFMT_INDEX32.
        m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            m_IndexCapacity * 4u, D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, false, "SimpleMesh");
    }
}

template <class Vertex>
void SimpleMesh<Vertex>::Upload()
{
    if (vertices.empty() || indices.empty())
        return;
    EnsureCapacity(vertices.size(), indices.size());
    // A buffer that cannot be locked keeps what it held.
    if (uint8_t* out = m_VertexBuffer->Lock())
        std::memcpy(out, vertices.data(), vertices.size() * sizeof(Vertex));
    if (uint8_t* out = m_IndexBuffer->Lock())
        std::memcpy(out, indices.data(), indices.size() * sizeof(uint32_t));
}

template <class Vertex>
void SimpleMesh<Vertex>::Render()
{
    // An empty batch draws nothing and leaves its buffers untouched.
    if (vertices.empty() || indices.empty())
        return;
    // The helper's device of the moment: a device made anew (after a failed reset) replaces the old.
    m_pDevice = CGraphicsDevice::Instance()->GetDevice();
    // Upload comes first because it may replace the buffers; the raw pointers are read only
    // afterwards.
    Upload();
    IDirect3DVertexBuffer9* vertexBuffer = m_VertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_IndexBuffer->GetBuffer();
    // The pool has logged a buffer it could not create.
    if (m_pDevice == nullptr || vertexBuffer == nullptr || indexBuffer == nullptr)
        return;
    m_pDevice->SetStreamSource(0, vertexBuffer, m_VertexBuffer->GetOffset(), sizeof(Vertex));
    m_pDevice->SetIndices(indexBuffer);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(Vertex::kFVF);
    // Primitive count from the indices: 12 indices draw 6 lines in a line list, or 4 triangles in
    // a triangle list.
    const UINT perPrimitive = m_Primitive == D3DPT_LINELIST ? 2 : 3;
    // The start index turns the pooled buffer's byte offset into elements; the vertex offset is
    // already given through SetStreamSource.
    m_pDevice->DrawIndexedPrimitive(m_Primitive, 0, 0, static_cast<UINT>(vertices.size()),
                                    m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize(),
                                    static_cast<UINT>(indices.size()) / perPrimitive);
}

// Explicit instantiations: the member bodies live only in this file, so both batch types are
// compiled here.
template class SimpleMesh<DebugVertex>;
template class SimpleMesh<ScreenVertex>;

bool ProjectDebugLabel(const DebugVector3& p, const D3DXMATRIX& m, float width, float height, DebugPoint2* screen)
{
    // Row vector (x, y, z, 1) times the matrix, the D3DX convention.
    const float X = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    const float Y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    const float Z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
    const float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
    // Written as !(Z > 0), so a NaN depth is rejected too.
    if (!(Z > 0.0f))
        return false;
    // From normalised to pixel coordinates: X / w = 0 lands mid-screen (320 of width 640), and Y
    // is flipped so +1 is row 0.
    const float x = std::floor((X / w + 1.0f) * 0.5f * width);
    const float y = std::floor((0.5f - (Y / w) * 0.5f) * height);
    // A w of zero gives infinities, which are rejected here.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    *screen = {x, y};
    return true;
}

// Untextured, unlit, opaque drawing from vertex colour alone; Render's PushStates saves what these
// change.
void CDebugInfo::SetupDrawStates()
{
    CGraphicsDevice* g = m_pGraphicsDevice;
    m_pDevice->SetPixelShader(nullptr);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    g->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    g->SetRenderState(D3DRS_FOGENABLE, FALSE);
    g->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    g->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    g->SetRenderState(D3DRS_LIGHTING, FALSE);
    g->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
}

// Order: depth-tested world lines and screen lines, then blended triangles, timed messages,
// labels, the console backdrop (its bottom read from m_ConsoleLine) and the deferred text on top;
// PopStates then restores the helper's states.
void CDebugInfo::Render()
{
    CGraphicsDevice* g = m_pGraphicsDevice;
    // Read again every frame, since the device may have been replaced.
    m_pDevice = g->GetDevice();
    if (m_pDevice == nullptr)
        return;
    EnsureFont();
    g->PushStates();
    SetupDrawStates();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    g->SetTransform(D3DTS_WORLD, &identity);
    g->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_Lines.Render();
    m_ScreenLines.Render();

    m_pDevice->SetPixelShader(nullptr);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g->SetRenderState(D3DRS_FOGENABLE, FALSE);
    g->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    g->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    g->SetRenderState(D3DRS_LIGHTING, FALSE);
    g->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    // No culling, so every triangle shows whichever way it is wound or faced.
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_Triangles.Render();

    RenderTimedMessages();
    RenderLabels();
    // Backdrop only once console lines exist this frame: a margin of 5 pixels to the left, top and
    // right, and 3 below the last line.
    if (m_ConsoleLine != m_ConsoleY) {
        const RECT backdrop{m_ConsoleX - 5, m_ConsoleY - 5, m_ConsoleX + m_ConsoleWidest + 5, m_ConsoleLine + 3};
        DXUtil::DrawTexturedRect(m_pDevice, backdrop, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0);
    }
    // Deferred text last, so it sits above the geometry and the backdrop.
    m_DeferredText->FlushBatch();
    g->PopStates();
}

void CDebugInfo::ReleaseDeviceResources()
{
    m_Lines.ReleaseBuffers();
    m_ScreenLines.ReleaseBuffers();
    m_Triangles.ReleaseBuffers();
    for (CachedText* text : {m_DeferredText.get(), m_ImmediateText.get(), m_LabelText.get()}) {
        text->CreateBuffers(0);
        text->ClearBatch();
    }
    // A font of no texture takes the old one's place; the batches hold no glyph of it.
    auto font = std::make_unique<Font>();
    for (CachedText* text : {m_DeferredText.get(), m_ImmediateText.get(), m_LabelText.get()})
        text->SetFont(font.get());
    m_Font = std::move(font);
    // Both flags are reset so EnsureFont makes one logged load once a device is back.
    m_bFontLoaded = false;
    m_bFontRetried = false;
    m_pDevice = nullptr;
}

void CDebugInfo::RenderTimedMessages()
{
    // One elapsed reading per Render is subtracted from every message.
    const float elapsed = m_Timer.GetElapsedTime();
    for (size_t i = 0; i < m_TimedMessages.size();) {
        TimedMessage& message = m_TimedMessages[i];
        message.secondsLeft -= elapsed;
        if (message.secondsLeft > 0.0f) {
            PrintLine(message.text.c_str());
            ++i;
        } else {
            // Erased without advancing i, so the message that moves into slot i is not skipped.
            m_TimedMessages.erase(m_TimedMessages.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void CDebugInfo::RenderLabels()
{
    // Last frame's label text is dropped first, whether or not there are labels now.
    m_LabelText->ClearBatch();
    if (m_Labels.empty())
        return;
    D3DVIEWPORT9 viewport{};
    m_pDevice->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    // The helper's cached view and projection, view first as row vectors require.
    D3DXMatrixMultiply(&viewProjection, m_pGraphicsDevice->GetTransform(D3DTS_VIEW),
                       m_pGraphicsDevice->GetTransform(D3DTS_PROJECTION));
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    for (const Label& label : m_Labels) {
        DebugPoint2 screen;
        if (!ProjectDebugLabel(label.position, viewProjection, width, height, &screen))
            continue;
        const FontColor color{label.color.r, label.color.g, label.color.b, label.color.a};
        std::string_view rest = label.text;
        for (int line = 0;; ++line) {
            const size_t end = rest.find('\n');
            const std::string piece(rest.substr(0, end));
            // Lines drop by m_ConsoleLineHeight, not scaled by label.scale: "a\nb" at y 100 with a
            // line height of 14 draws b at 114.
            m_LabelText->DrawText(piece.c_str(), {screen.x, screen.y + static_cast<float>(line * m_ConsoleLineHeight)},
                                  color, label.scale);
            if (end == std::string_view::npos)
                break;
            // Skips past the '\n'; a trailing newline yields one final empty line.
            rest.remove_prefix(end + 1);
        }
    }
    m_LabelText->FlushBatch();
}
