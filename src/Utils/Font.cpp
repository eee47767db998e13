/*
 * Loads a bitmap font from a resource or a storage file, filling glyph metrics and kerning from
 * ParseFontFile and an atlas texture, then trimming each glyph to its inked texels. CachedText
 * queues text runs, converted from UTF-8 to the font's code page, and measures them with the same
 * advances and kerning. FlushBatch builds one vertex buffer from all runs once per batch, then
 * draws it in segments split by sampler filter, until ClearBatch empties the queue. Font::DrawRect
 * fills rectangles through a single buffer pair shared by every caller.
 */
#include "Utils/Font.h"

#include "Foundation/Log.h"
#include "Foundation/StorageRead.h"
#include "Utils/FontFile.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/ScreenVertices.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/system/Resources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

using TextVertex = TexturedScreenVertex;
// Text quads use the shared textured screen vertex layout and its FVF.
constexpr DWORD kTextFvf = kTexturedScreenFvf;

// Member order must match kRectFvf: pretransformed position with rhw, then the diffuse colour.
struct RectVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    D3DCOLOR color;
};
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// This is a function-local static shared by every DrawRect call. ReleaseSharedBuffers resets it.
PooledQuadBuffers& SharedRectBuffers()
{
    static PooledQuadBuffers buffers;
    return buffers;
}

// Clamps to [0, 1] and rounds to the nearest of 0–255: 0.5 gives 0.5 * 255 + 0.5 = 128.
uint32_t Channel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
}

// The Cyrillic font is indexed by Windows-1251, every other by Windows-1252.
int CodePageForName(const std::string& name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The match is a case-insensitive substring test, so any name containing "RusFont" selects the
    // Cyrillic code page.
    return lower.find("rusfont") != std::string::npos ? kCodePageCyrillic : kCodePageWestern;
}

}  // namespace

D3DCOLOR FontColorToArgb(const FontColor& c)
{
    // For example, r 1, g 0, b 0, a 0.5 packs to 0x80FF0000.
    return Channel(c.a) << 24 | Channel(c.r) << 16 | Channel(c.g) << 8 | Channel(c.b);
}

Font::~Font()
{
    if (m_pTexture)
        m_pTexture->Release();
}

bool Font::LoadFromResource(const std::string& name)
{
    // A missing resource returns false. Once the resource is found, the result is true whatever
    // ParseFnt returns.
    const platform::system::ResourceBlock* block = platform::system::FindResource("RCDATA", name);
    if (block == nullptr)
        return false;
    m_CodePage = CodePageForName(name);
    ParseFnt(block->data, block->size);
    return true;
}

bool Font::Load(const std::string& name)
{
    // Through the main storage: a font file planted in whatever directory the program starts in
    // is not read.
    const std::vector<uint8_t> bytes = ReadStorageFile(name, 32u << 20);
    // An empty byte vector is treated as a failed load.
    if (bytes.empty())
        return false;
    m_CodePage = CodePageForName(name);
    return ParseFnt(bytes.data(), bytes.size());
}

bool Font::ParseFnt(const uint8_t* data, size_t size)
{
    FontFileData file;
    if (!ParseFontFile(data, size, m_CodePage, file))
        return false;
    // m_bTexelExact is cleared first, so a load that ends early stays on the filtered path; only
    // TrimGlyphsToInk sets it back.
    m_LineHeight = static_cast<int>(file.lineHeight);
    m_bTexelExact = false;
    const float w = static_cast<float>(file.atlasWidth), h = static_cast<float>(file.atlasHeight);
    for (const FontFileGlyph& g : file.glyphs) {
        Glyph& glyph = m_Glyphs[g.code];
        // UVs are fractions of the atlas: atlas width 256, cellX 64 and cellWidth 16 give u 0.25
        // and du 0.0625. The eight values run top-left, top-right, bottom-right, bottom-left.
        const float u = g.cellX / w, v = g.cellY / h;
        glyph.du = g.cellWidth / w;
        glyph.dv = g.cellHeight / h;
        glyph.uv = {u, v, u + glyph.du, v, u + glyph.du, v + glyph.dv, u, v + glyph.dv};
        glyph.cellWidth = static_cast<float>(g.cellWidth);
        glyph.cellHeight = static_cast<float>(g.cellHeight);
        glyph.offsetX = static_cast<float>(g.offsetX);
        glyph.offsetY = static_cast<float>(g.offsetY);
        glyph.advance = static_cast<float>(g.advance);
        glyph.defined = true;
    }
    for (const FontFileKerning& pair : file.kerning)
        m_Glyphs[pair.first].kerning[static_cast<signed char>(pair.second)] = pair.amount;

    // Any earlier atlas is released before a reload replaces it.
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Without a device or an image, the metrics stay loaded but the font has no texture and the
    // load reports failure.
    if (g->GetDevice() == nullptr || file.imageSize == 0)
        return false;
    // The atlas is one mip level in the managed pool, which Direct3D 9 restores itself after a
    // device reset.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(g->GetDevice(), file.image, static_cast<UINT>(file.imageSize),
                                                   D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                   D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0,
                                                   nullptr, nullptr, &m_pTexture))) {
        m_pTexture = nullptr;
        return false;
    }
    g->TrackLoadedTextureMemory(static_cast<int32_t>(CGraphicsDevice::GetTextureMemorySize(m_pTexture)));
    // Trimming reads the texture's texels, so it has to follow texture creation.
    TrimGlyphsToInk();
    return true;
}

void Font::TrimGlyphsToInk()
{
    D3DSURFACE_DESC desc{};
    // Only A8R8G8B8 atlases are read. Any other format keeps the full cells and leaves
    // m_bTexelExact false.
    if (FAILED(m_pTexture->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_A8R8G8B8)
        return;
    D3DLOCKED_RECT locked{};
    if (FAILED(m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)) || locked.pBits == nullptr)
        return;
    const int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
    const auto* texels = static_cast<const uint8_t*>(locked.pBits);
    // The alpha byte is at offset 3 of each 4-byte texel, and rows are stepped by the locked
    // pitch, not the width.
    const auto hasInk = [&](int x, int y) { return texels[static_cast<size_t>(y) * locked.Pitch + x * 4u + 3u] != 0; };
    const auto texel = [](float coordinate, int size) {
        // Converts a UV to the nearest texel edge, clamped to [0, size].
        return std::clamp(static_cast<int>(std::lround(coordinate * static_cast<float>(size))), 0, size);
    };
    const auto quadUv = [&](int left, int top, int right, int bottom) {
        const float u0 = static_cast<float>(left) / static_cast<float>(width);
        const float v0 = static_cast<float>(top) / static_cast<float>(height);
        const float u1 = static_cast<float>(right) / static_cast<float>(width);
        const float v1 = static_cast<float>(bottom) / static_cast<float>(height);
        return std::array<float, 8>{u0, v0, u1, v0, u1, v1, u0, v1};
    };
    bool exact = true;
    for (Glyph& glyph : m_Glyphs) {
        // ink is reset for every glyph, so skipped and blank glyphs have zero ink size and draw no
        // quad on the texel-exact path.
        glyph.ink = {};
        if (!glyph.defined || glyph.cellWidth <= 0.0f || glyph.cellHeight <= 0.0f)
            continue;
        const int x0 = texel(glyph.uv[0], width), y0 = texel(glyph.uv[1], height);
        const int x1 = texel(glyph.uv[2], width), y1 = texel(glyph.uv[5], height);
        // Texels and the glyph's pixels are one to one: the quad keeps the cell's texel grid.
        if (x1 - x0 != static_cast<int>(glyph.cellWidth) || y1 - y0 != static_cast<int>(glyph.cellHeight)) {
            exact = false;
            continue;
        }
        // The box starts inverted so that the first ink texel sets every side. If there is no ink,
        // left stays at x1, which is at least right.
        int left = x1, top = y1, right = x0, bottom = y0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (hasInk(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        // A zero cell size makes Build skip the quad but still advance the pen.
        if (left >= right) {
            glyph.cellWidth = glyph.cellHeight = 0.0f;  // a blank: advances the pen only
            continue;
        }
        // The ink rectangle is the tight box used on the texel-exact path.
        glyph.ink.offsetX = glyph.offsetX + static_cast<float>(left - x0);
        glyph.ink.offsetY = glyph.offsetY + static_cast<float>(top - y0);
        glyph.ink.width = static_cast<float>(right - left);
        glyph.ink.height = static_cast<float>(bottom - top);
        glyph.ink.uv = quadUv(left, top, right, bottom);
        // The filtered cell keeps a one-texel border around the ink, clamped to the original cell,
        // so linear sampling at the quad edges reaches empty texels. For example, cell 10–26 with
        // ink 12–20 gives ink offset +2 and width 8, and a padded cell 11–21 with offset +1 and
        // width 10.
        left = std::max(x0, left - 1);
        top = std::max(y0, top - 1);
        right = std::min(x1, right + 1);
        bottom = std::min(y1, bottom + 1);
        glyph.offsetX += static_cast<float>(left - x0);
        glyph.offsetY += static_cast<float>(top - y0);
        glyph.cellWidth = static_cast<float>(right - left);
        glyph.cellHeight = static_cast<float>(bottom - top);
        const float u = static_cast<float>(left) / static_cast<float>(width);
        const float v = static_cast<float>(top) / static_cast<float>(height);
        glyph.du = glyph.cellWidth / static_cast<float>(width);
        glyph.dv = glyph.cellHeight / static_cast<float>(height);
        glyph.uv = {u, v, u + glyph.du, v, u + glyph.du, v + glyph.dv, u, v + glyph.dv};
    }
    // m_bTexelExact becomes true only after every glyph has passed the grid check.
    m_pTexture->UnlockRect(0);
    m_bTexelExact = exact;
}

void Font::DrawRect(int left, int top, int right, int bottom, const FontColor& color)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = g->GetDevice();
    if (device == nullptr)
        return;
    // The shared buffers are prepared on every call, before the vertices are written.
    PooledQuadBuffers& buffers = SharedRectBuffers();
    EnsureQuadBuffers(buffers, sizeof(RectVertex), kRectFvf, "Font::DrawRect");
    const D3DCOLOR argb = FontColorToArgb(color);
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    const RectVertex vertices[4] = {{l, t, 0, 1, argb}, {r, t, 0, 1, argb}, {l, b, 0, 1, argb}, {r, b, 0, 1, argb}};
    std::memcpy(buffers.vertices->Lock(), vertices, sizeof vertices);
    IDirect3DVertexBuffer9* vb = buffers.vertices->GetBuffer();
    IDirect3DIndexBuffer9* ib = buffers.indices->GetBuffer();
    if (vb == nullptr || ib == nullptr)
        return;

    // Every state change below sits between PushStates and PopStates.
    g->PushStates();
    device->SetStreamSource(0, vb, buffers.vertices->GetOffset(), sizeof(RectVertex));
    device->SetIndices(ib);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kRectFvf);
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
    // Colour and alpha come from the vertex diffuse only, and stages 1 and 2 are disabled. The
    // rectangle is alpha-blended, with no depth test, depth writes, culling, fog or lighting.
    g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage < 3; ++stage) {
        g->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    g->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    g->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g->SetRenderState(D3DRS_ZENABLE, 0);
    g->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    g->SetRenderState(D3DRS_FOGENABLE, 0);
    g->SetRenderState(D3DRS_COLORVERTEX, 1);
    g->SetRenderState(D3DRS_LIGHTING, 0);
    // Four vertices make two triangles. The start index is the buffer's byte offset divided by the
    // index size.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4,
                                 buffers.indices->GetOffset() / buffers.indices->GetElementSize(), 2);
    g->PopStates();
}

// Assigning a default value drops the shared buffers. The next DrawRect prepares them again.
void Font::ReleaseSharedBuffers() { SharedRectBuffers() = {}; }

// The width sums (advance + kerning with the next byte) × scale over defined glyphs; undefined
// bytes add nothing. For example, "AV" with advances 10, A→V kerning -2 and scale 2 measures 16 +
// 20 = 36.
float CachedText::MeasureBytes(const std::string& bytes, float scale) const
{
    if (m_pFont == nullptr || bytes.empty())
        return 0.0f;
    float width = 0.0f;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const Font::Glyph& glyph = m_pFont->GetGlyph(static_cast<unsigned char>(bytes[i]));
        if (!glyph.defined)
            continue;
        int kerning = 0;
        if (i + 1 < bytes.size()) {
            const auto found = glyph.kerning.find(static_cast<signed char>(bytes[i + 1]));
            if (found != glyph.kerning.end())
                kerning = found->second;
        }
        width += (static_cast<float>(kerning) + glyph.advance) * scale;
    }
    return width;
}

float CachedText::MeasureText(const char* text, float scale) const
{
    if (text == nullptr || m_pFont == nullptr)
        return 0.0f;
    // Text is converted to the font's code page first, so each byte indexes a glyph.
    return MeasureBytes(Utf8ToCodePage(text, m_pFont->GetCodePage()), scale);
}

int CachedText::DrawText(const char* text, FontPosition position, FontColor color, float scale)
{
    Run run;
    // Null text becomes empty, and without a font the Western code page is used.
    run.text = Utf8ToCodePage(text ? text : "", m_pFont ? m_pFont->GetCodePage() : kCodePageWestern);
    // Positions snap down to whole pixels plus one half: 10.7 becomes 10.5.
    run.x = std::floor(position.x) + 0.5f;
    run.y = std::floor(position.y) + 0.5f;
    run.color = color;
    run.scale = scale;
    // m_QueuedCharacters counts bytes, including undefined glyphs, so it is an upper bound on
    // quads and sizes the buffers.
    m_QueuedCharacters += run.text.size();
    const float width = MeasureBytes(run.text, scale);
    m_Runs.push_back(std::move(run));
    return static_cast<int>(width);
}

int CachedText::DrawTextAt(const char* text, FontPosition position, FontPosition alignment, FontColor color,
                           float scale)
{
    // Alignment 0 anchors the left or top edge, 0.5 the centre and 1 the right or bottom edge.
    // Text 100 wide, aligned 0.5 at x 300, starts at 250.
    const float x = position.x - MeasureText(text, scale) * alignment.x;
    const float y = position.y - static_cast<float>(GetLineHeight()) * scale * alignment.y;
    return DrawText(text, {x, y}, color, scale);
}

void CachedText::DrawRect(int left, int top, int right, int bottom, FontColor color)
{
    // The rectangle is drawn at once, not queued with the runs.
    Font::DrawRect(left, top, right, bottom, color);
}

// Clearing m_bBuilt forces Build on the next flush. The GPU buffers are kept for reuse.
void CachedText::ClearBatch()
{
    m_Runs.clear();
    m_Segments.clear();
    m_QueuedCharacters = 0;
    m_bBuilt = false;
    m_QuadCount = 0;
}

// Both buffers are dropped first, so zero leaves none. Each character takes four dynamic
// default-pool vertices and six 16-bit indices (12 bytes).
void CachedText::CreateBuffers(unsigned characters)
{
    m_Capacity = characters;
    m_Vertices.reset();
    m_Indices.reset();
    if (characters == 0)
        return;
    m_Vertices = CVertexBufferManager::Instance()->CreateBuffer(characters * 4 * sizeof(TextVertex), kTextFvf,
                                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                false, "CachedText");
    // 16-bit indices reach 16,384 characters; longer text is drawn in chunks that share them.
    const unsigned indexed = std::min(characters, kMaxCharactersPerDraw);
    m_Indices = CIndexBufferManager::Instance()->CreateBuffer(indexed * 12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false,
                                                              "CachedText");
    auto* indices = reinterpret_cast<WORD*>(m_Indices->Lock());
    // Each quad is two triangles, (0, 1, 2) and (2, 3, 0), from its base: quad 2 gives 8, 9, 10,
    // 10, 11, 8.
    for (unsigned i = 0; i < indexed; ++i) {
        const WORD base = static_cast<WORD>(4 * i);
        const WORD quad[6] = {base, static_cast<WORD>(base + 1), static_cast<WORD>(base + 2),
                              static_cast<WORD>(base + 2), static_cast<WORD>(base + 3), base};
        std::memcpy(indices + 6 * i, quad, sizeof quad);
    }
}

void CachedText::Build()
{
    // FlushBatch creates m_Vertices before calling Build. Quads are written one after another
    // across all runs.
    auto* vertices = reinterpret_cast<TextVertex*>(m_Vertices->Lock());
    unsigned quads = 0;
    m_Segments.clear();
    for (const Run& run : m_Runs) {
        const D3DCOLOR argb = FontColorToArgb(run.color);
        const float s = run.scale;
        // Runs start on whole pixels (plus the half that puts texel centres on pixel centres) and
        // glyph metrics are whole texels, so at scale 1 every texel meets one pixel centre.
        const bool texelExact = s == 1.0f && m_pFont->IsTexelExact();
        const bool linear = m_bLinearFilter && !texelExact;
        // A new segment starts only when the filter mode changes, so consecutive runs with the
        // same mode share draws.
        if (m_Segments.empty() || m_Segments.back().linear != linear)
            m_Segments.push_back({quads, 0, linear});
        float pen = 0.0f;
        int previous = -1;
        for (unsigned char c : run.text) {
            const Font::Glyph& glyph = m_pFont->GetGlyph(c);
            if (!glyph.defined)
                continue;
            int kerning = 0;
            // Kerning comes from the previous defined glyph in the same run, since previous
            // restarts at -1 for each run.
            if (previous >= 0) {
                const auto& map = m_pFont->GetGlyph(static_cast<unsigned char>(previous)).kerning;
                const auto found = map.find(static_cast<signed char>(c));
                if (found != map.end())
                    kerning = found->second;
            }
            const float offsetX = texelExact ? glyph.ink.offsetX : glyph.offsetX;
            const float offsetY = texelExact ? glyph.ink.offsetY : glyph.offsetY;
            const float width = texelExact ? glyph.ink.width : glyph.cellWidth;
            const float height = texelExact ? glyph.ink.height : glyph.cellHeight;
            const std::array<float, 8>& uv = texelExact ? glyph.ink.uv : glyph.uv;
            // A blank glyph moves the pen without a quad, so m_QuadCount can be smaller than
            // m_QueuedCharacters.
            if (width <= 0.0f || height <= 0.0f) {
                pen += static_cast<float>(kerning) + glyph.advance;
                previous = c;
                continue;
            }
            // For example, pen 20, offsetX 1, kerning -2, s 2 and run.x 100.5 give x0 = 138.5.
            const float x0 = (pen + offsetX + static_cast<float>(kerning)) * s + run.x;
            const float y0 = offsetY * s + run.y;
            const float x1 = x0 + width * s;
            const float y1 = y0 + height * s;
            TextVertex* v = vertices + 4 * quads;
            v[0] = {x0, y0, 0, 1, argb, uv[0], uv[1]};
            v[1] = {x1, y0, 0, 1, argb, uv[2], uv[3]};
            v[2] = {x1, y1, 0, 1, argb, uv[4], uv[5]};
            v[3] = {x0, y1, 0, 1, argb, uv[6], uv[7]};
            ++quads;
            ++m_Segments.back().quads;
            pen += static_cast<float>(kerning) + glyph.advance;
            previous = c;
        }
    }
    m_QuadCount = quads;
}

void CachedText::FlushBatch()
{
    if (m_QueuedCharacters == 0 || m_pFont == nullptr)
        return;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = g->GetDevice();
    if (device == nullptr)
        return;
    if (!m_bBuilt) {
        // Buffers are recreated only when missing or too small, with room for 1,000 more
        // characters: 500 queued gives capacity 1,500. Later flushes of the same batch skip Build
        // until ClearBatch.
        if (!m_Vertices || m_Capacity < m_QueuedCharacters)
            CreateBuffers(static_cast<unsigned>(m_QueuedCharacters) + 1000);
        Build();
        m_bBuilt = true;
    }
    // A batch of only blanks draws nothing.
    if (m_QuadCount == 0)
        return;
    IDirect3DVertexBuffer9* vb = m_Vertices->GetBuffer();
    IDirect3DIndexBuffer9* ib = m_Indices->GetBuffer();
    if (vb == nullptr || ib == nullptr)
        return;

    g->PushStates();
    g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    g->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    g->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    for (DWORD stage = 1; stage < 3; ++stage) {
        g->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    g->SetRenderState(D3DRS_LIGHTING, 0);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    g->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    g->SetRenderState(D3DRS_FOGENABLE, 0);
    g->SetRenderState(D3DRS_COLORVERTEX, 1);
    device->SetTexture(0, m_pFont->GetTexture());
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    device->SetStreamSource(0, vb, m_Vertices->GetOffset(), sizeof(TextVertex));
    device->SetIndices(ib);
    device->SetFVF(kTextFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The index buffer's byte offset is converted to an index count.
    const UINT startIndex = m_Indices->GetOffset() / m_Indices->GetElementSize();
    for (const Segment& segment : m_Segments) {
        if (segment.quads == 0)
            continue;
        // Texel-exact segments use point sampling; the rest sample linearly.
        const DWORD filter = segment.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        g->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        g->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        g->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
        const unsigned end = segment.firstQuad + segment.quads;
        // Long segments are drawn in pieces of at most kMaxCharactersPerDraw quads. The base
        // vertex first * 4 lets the shared index block, built only for that many quads, address
        // each piece.
        for (unsigned first = segment.firstQuad; first < end; first += kMaxCharactersPerDraw) {
            const unsigned quads = std::min(kMaxCharactersPerDraw, end - first);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(first * 4), 0, quads * 4, startIndex,
                                         quads * 2);
        }
    }
    g->PopStates();
}
