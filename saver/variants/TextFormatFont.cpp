/*
 * Loads a bitmap font (a glyph texture plus a text descriptor) from program resources or from
 * disk, and draws single-line text with it as screen-space quads. The Init methods run in a fixed
 * order. CreateBuffers takes pooled vertex and index buffers. A Load method adopts the texture and
 * parses the descriptor into the 256-entry glyph table. InitBuffers fills the index buffer with
 * the quad pattern every later draw reuses. SetColor, SetHeight and SetBackgroundColor only store
 * state that the next DrawText reads; DrawText cuts the string into pieces of the buffer capacity,
 * and DrawPiece writes and then draws each piece.
 */
#include "saver/variants/TextFormatFont.h"

#include "Foundation/Log.h"
#include "Utils/Font.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/system/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Pre-transformed screen vertices: positions are pixels with an rhw, so no world, view or
// projection transform applies, and FontVertex must follow this field order.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

struct FontVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// The buffer size and the stride given to SetStreamSource both use sizeof(FontVertex), so it must
// be the 28 bytes this format describes: four floats, a colour and two floats.
static_assert(sizeof(FontVertex) == 28);

// Pixel sums from descriptor values, kept in range: a negative or huge advance gives 0 or the
// largest count instead of an undefined conversion.
uint32_t ToPixels(float value)
{
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(value > 0.0f))
        return 0;
    return value >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Resources are looked up by numeric name, so id 12 gives "#12".
std::string ResourceName(uint16_t id)
{
    return "#" + std::to_string(id);
}

}  // namespace

// One glyph per byte value. A character the descriptor never lists keeps a zero glyph: it draws an
// empty quad and moves the pen by nothing.
TextFormatFont::TextFormatFont() : m_Glyphs(256) {}

TextFormatFont::~TextFormatFont()
{
    if (m_pTexture)
        m_pTexture->Release();
}

HRESULT TextFormatFont::InitFromResource(IDirect3DDevice9* device, uint16_t descriptionId, uint16_t textureId)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromResource(descriptionId, textureId);
    // Runs even when the load failed, so the buffers are filled whenever they exist; the caller
    // gets the load's result.
    InitBuffers();
    return hr;
}

HRESULT TextFormatFont::InitFromFile(IDirect3DDevice9* device, const std::string& name)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromFile(name);
    // As in InitFromResource, the buffers are filled even after a failed load, and the result is
    // the load's.
    InitBuffers();
    return hr;
}

HRESULT TextFormatFont::CreateBuffers()
{
    // 800 vertices and 1200 indices are four and six per character for the 200-character capacity;
    // 16-bit indices take two bytes each.
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexCapacity * sizeof(FontVertex), kFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        "Font");
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCapacity * 2, D3DFMT_INDEX16,
                                                                  D3DUSAGE_WRITEONLY, false, "Font");
    // Always S_OK. A buffer the managers did not provide stays null, and InitBuffers and DrawText
    // test for that instead.
    return S_OK;
}

HRESULT TextFormatFont::AdoptTexture(HRESULT hr, IDirect3DTexture9* const* created)
{
    // Read through the pointer: the creation call (the first argument) has written it by now.
    IDirect3DTexture9* texture = *created;
    // A failed creation keeps the previous texture, and a success code with no texture is turned
    // into E_FAIL.
    if (FAILED(hr) || !texture)
        return FAILED(hr) ? hr : E_FAIL;
    // The old texture is released only once the new one is known to exist, and the size of the new
    // one is then added to the device's loaded-texture total.
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    CGraphicsDevice::Instance()->TrackLoadedTextureMemory(
        static_cast<int32_t>(CGraphicsDevice::GetTextureMemorySize(texture)));
    return hr;
}

HRESULT TextFormatFont::LoadFromResource(uint16_t descriptionId, uint16_t textureId)
{
    IDirect3DTexture9* texture = nullptr;
    const std::string textureName = ResourceName(textureId);
    // The texture comes first. If it cannot be created, the descriptor is never read and the glyph
    // table is left as it was.
    const HRESULT hr = AdoptTexture(
        D3DXCreateTextureFromResourceExA(m_pDevice, nullptr, textureName.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                         nullptr, &texture),
        &texture);
    if (FAILED(hr))
        return hr;
    const platform::system::ResourceBlock* description =
        platform::system::FindResource("RCDATA", ResourceName(descriptionId));
    // A missing descriptor gives E_FAIL but keeps the texture already adopted.
    if (!description || !description->data)
        return E_FAIL;
    // The resource data is copied with its own size, so it needs no terminating zero.
    std::istringstream in(std::string(reinterpret_cast<const char*>(description->data), description->size));
    ParseDescription(in);
    return S_OK;
}

HRESULT TextFormatFont::LoadFromFile(const std::string& name)
{
    IDirect3DTexture9* texture = nullptr;
    // The texture and the descriptor share the base name: "digits" reads digits.tga and
    // digits.fnt.
    const HRESULT hr = AdoptTexture(
        D3DXCreateTextureFromFileExA(m_pDevice, (name + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                     D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                     &texture),
        &texture);
    if (FAILED(hr))
        return hr;
    // Binary mode leaves a CR at the end of each line of a CRLF file. sscanf stops after its last
    // conversion, so the CR does not change the count of fields read.
    std::ifstream in(name + ".fnt", std::ios::binary);
    if (!in)
        return E_FAIL;
    ParseDescription(in);
    return S_OK;
}

void TextFormatFont::ParseDescription(std::istream& in)
{
    std::string line;
    bool orphanLogged = false;
    // Lines of any length: a line is read whole or not at all, so the loop always advances.
    while (std::getline(in, line)) {
        // The first four characters only pick the kind of line; the full sscanf pattern then
        // decides whether the line is used.
        if (line.compare(0, 4, "comm") == 0) {
            unsigned lineHeight = 0, base = 0, width = 0, height = 0;
            int pages = 0;
            if (std::sscanf(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight,
                            &base, &width, &height, &pages) != 5)
                continue;
            // A base of 6 or less would leave no text height, a texture size of 0 nothing to divide by.
            if (base <= 6 || width == 0 || height == 0) {
                LogPrintf(g_Log, "TextFormatFont: common line with base %u, size %u x %u ignored\n", base, width,
                          height);
                continue;
            }
            // A later usable common line replaces the earlier one, but glyphs already read keep
            // the texture coordinates worked out from the earlier size.
            m_LineHeight = lineHeight;
            // The stored base is 6 below the descriptor's: base 26 gives an m_Base and a text
            // height of 20. Parsing resets the text height but leaves m_Scale as it was.
            m_Base = base - 6;
            m_TextureWidth = width;
            m_TextureHeight = height;
            m_TextHeight = static_cast<float>(m_Base);
        } else if (line.compare(0, 4, "char") == 0) {
            int id = 0, x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0, page = 0;
            if (std::sscanf(line.c_str(),
                            "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i", &id,
                            &x, &y, &width, &height, &xoffset, &yoffset, &xadvance, &page) != 9)
                continue;
            // Ids outside a byte have no slot in the 256-entry table.
            if (id < 0 || id > 255)
                continue;
            // Texture coordinates need the texture size, which only a common line supplies; the
            // message is logged once per parse.
            if (m_TextureWidth == 0 || m_TextureHeight == 0) {
                if (!orphanLogged)
                    LogPrintf(g_Log, "TextFormatFont: char lines before the common line ignored\n");
                orphanLogged = true;
                continue;
            }
            // A repeated id overwrites the earlier entry.
            TextFormatGlyph& g = m_Glyphs[static_cast<size_t>(id)];
            const float w = static_cast<float>(m_TextureWidth), h = static_cast<float>(m_TextureHeight);
            // Pixel rectangles become texture coordinates: x 64 and width 12 on a 256-wide texture
            // give u 0.25 and du 0.046875.
            g.u = static_cast<float>(x) / w;
            g.v = static_cast<float>(y) / h;
            g.du = static_cast<float>(width) / w;
            g.dv = static_cast<float>(height) / h;
            g.width = static_cast<float>(width);
            g.height = static_cast<float>(height);
            g.xoffset = static_cast<float>(xoffset);
            // So every glyph is drawn 7 descriptor pixels, times the scale, higher than the
            // descriptor places it.
            g.yoffset = static_cast<float>(yoffset - 7);
            g.xadvance = static_cast<float>(xadvance);
        }
    }
}

void TextFormatFont::InitBuffers()
{
    // Every vertex starts as a point at the origin with the present colour; DrawPiece rewrites
    // only the vertices of the characters it draws.
    if (uint8_t* bytes = m_VertexBuffer ? m_VertexBuffer->Lock(true) : nullptr) {
        const FontVertex blank{0, 0, 0, 1.0f, FontColorToArgb({m_Color[0], m_Color[1], m_Color[2], m_Color[3]}), 0,
                               0};
        for (uint32_t i = 0; i < m_VertexCapacity; ++i)
            std::memcpy(bytes + i * sizeof(FontVertex), &blank, sizeof blank);
    }
    if (uint8_t* bytes = m_IndexBuffer ? m_IndexBuffer->Lock(true) : nullptr) {
        // Quad i uses vertices 4i to 4i+3 in the order DrawPiece writes them (top-left, top-right,
        // bottom-left, bottom-right), as triangles 0,1,2 and 1,3,2. The largest index, 799, fits
        // 16 bits.
        for (uint32_t i = 0; i < m_CharacterCapacity; ++i) {
            const uint16_t base = static_cast<uint16_t>(4 * i);
            const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 1),
                                      uint16_t(base + 3), uint16_t(base + 2)};
            // Each quad's six indices take 12 bytes, so quad i starts at byte 12i.
            std::memcpy(bytes + i * sizeof quad, quad, sizeof quad);
        }
    }
}

void TextFormatFont::SetColor(float r, float g, float b, float a)
{
    m_Color[0] = r;
    m_Color[1] = g;
    m_Color[2] = b;
    m_Color[3] = a;
}

void TextFormatFont::SetHeight(float pixels)
{
    // The text height is set at once, but the scale follows only after a descriptor has set
    // m_Base: base 20 and 30 pixels give a scale of 1.5.
    m_TextHeight = pixels;
    // Without a descriptor there is no base to scale from.
    if (m_Base)
        m_Scale = pixels / static_cast<float>(m_Base);
}

void TextFormatFont::SetBackgroundColor(D3DCOLOR colour)
{
    const float inverse = 1.0f / 255.0f;
    // Unpacks an ARGB word into r, g, b, a floats. 0x80FF0000 gives red 1 and alpha 128/255, about
    // 0.5. An alpha of 0 means DrawText draws no rectangle.
    m_Background[0] = static_cast<float>((colour >> 16) & 255) * inverse;
    m_Background[1] = static_cast<float>((colour >> 8) & 255) * inverse;
    m_Background[2] = static_cast<float>(colour & 255) * inverse;
    m_Background[3] = static_cast<float>(colour >> 24) * inverse;
}

uint32_t TextFormatFont::MeasureText(const std::string& text) const
{
    uint32_t total = 0;
    // Advances add up unscaled and are clamped at each step, and the scale applies once at the
    // end: advances 10 and 12 at scale 1.5 give 33.
    for (unsigned char c : text)
        total = ToPixels(static_cast<float>(total) + m_Glyphs[c].xadvance);
    return ToPixels(static_cast<float>(total) * m_Scale);
}

float TextFormatFont::DrawPiece(float pen, float y, const char* text, uint32_t count)
{
    // If the lock fails nothing is drawn and the pen stays put, so the next piece starts at the
    // same place.
    uint8_t* bytes = m_VertexBuffer->Lock(true);
    if (!bytes)
        return pen;
    const D3DCOLOR colour = FontColorToArgb({m_Color[0], m_Color[1], m_Color[2], m_Color[3]});
    auto* vertices = reinterpret_cast<FontVertex*>(bytes);
    for (uint32_t k = 0; k < count; ++k) {
        const TextFormatGlyph& g = m_Glyphs[static_cast<unsigned char>(text[k])];
        // Each glyph rectangle is placed from the pen by its scaled offsets. The pen then moves by
        // the scaled advance, not by the glyph width.
        const float left = g.xoffset * m_Scale + pen, right = (g.width + g.xoffset) * m_Scale + pen;
        const float top = g.yoffset * m_Scale + y, bottom = (g.yoffset + g.height) * m_Scale + y;
        vertices[4 * k + 0] = {left, top, 0, 1.0f, colour, g.u, g.v};
        vertices[4 * k + 1] = {right, top, 0, 1.0f, colour, g.u + g.du, g.v};
        vertices[4 * k + 2] = {left, bottom, 0, 1.0f, colour, g.u, g.v + g.dv};
        vertices[4 * k + 3] = {right, bottom, 0, 1.0f, colour, g.u + g.du, g.v + g.dv};
        pen += g.xadvance * m_Scale;
    }

    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Every helper state change below sits between PushStates and PopStates.
    helper->PushStates();
    IDirect3DVertexBuffer9* vb = m_VertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* ib = m_IndexBuffer->GetBuffer();
    m_pDevice->SetStreamSource(0, vb, m_VertexBuffer->GetOffset(), sizeof(FontVertex));
    m_pDevice->SetIndices(ib);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(kFvf);
    m_pDevice->SetTexture(0, m_pTexture);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    // Colour and alpha both come from the glyph texture times the vertex colour, so SetColor tints
    // the text and fades it.
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (DWORD stage : {1u, 2u}) {
        helper->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        helper->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Texels with zero alpha are discarded and the rest are blended over the scene. Depth testing
    // and culling are off, so neither depth nor winding hides text.
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    helper->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    helper->SetRenderState(D3DRS_ALPHAREF, 0);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // Draws only when both buffers exist. GetOffset is in bytes, so halving it gives the first
    // 16-bit index; each character adds 4 vertices and 2 triangles.
    if (vb && ib)
        m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, count * 4, m_IndexBuffer->GetOffset() / 2,
                                        count * 2);
    helper->PopStates();
    return pen;
}

void TextFormatFont::DrawText(uint32_t x, uint32_t y, const std::string& text)
{
    if (!m_pDevice || !m_VertexBuffer || !m_IndexBuffer)
        return;
    // The rectangle pads the measured text by 2 pixels on the left and right, and by 1 pixel above
    // and below the text height.
    if (m_Background[3] > 0.000001f) {
        const auto right = static_cast<int>(x + MeasureText(text) + 2);
        Font::DrawRect(static_cast<int>(x) - 2, static_cast<int>(y) - 1, right,
                       static_cast<int>(static_cast<float>(y) + m_TextHeight + 1.0f),
                       {m_Background[0], m_Background[1], m_Background[2], m_Background[3]});
    }
    // A text longer than the buffers hold is drawn in pieces, the pen carried from one to the next.
    float pen = static_cast<float>(x);
    // 450 characters, for example, are drawn in pieces of 200, 200 and 50.
    for (size_t start = 0; start < text.size(); start += m_CharacterCapacity) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(m_CharacterCapacity, text.size() - start));
        pen = DrawPiece(pen, static_cast<float>(y), text.data() + start, count);
    }
}

void TextFormatFont::DrawTextAligned(uint32_t x, uint32_t y, float horizontal, float vertical, const std::string& text)
{
    // Truncated through 64 bits: an anchor left of or above the origin wraps as the 32-bit
    // position would, instead of an undefined conversion.
    const auto left = static_cast<uint32_t>(
        static_cast<int64_t>(static_cast<float>(x) - static_cast<float>(MeasureText(text)) * horizontal));
    // Both axes work alike: x 400, a text 100 pixels wide and horizontal 0.5 give a left edge of
    // 350, and vertical 1 moves the text up by its full height.
    const auto top = static_cast<uint32_t>(static_cast<int64_t>(static_cast<float>(y) - vertical * m_TextHeight));
    DrawText(left, top, text);
}
