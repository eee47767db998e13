/*
 * Draws one screen-space square from four pre-transformed vertices rebuilt on each Render from
 * m_Size, m_Rotation and the placement's translation. The constructor loads the texture once and
 * may give it alpha from its colour; the destructor releases it. ProjectToScreen turns a world
 * point into a pixel position and depth of the same kind.
 */
#include "scenery/environment/BillBoard.h"

#include "Graphics/TexturePixels.h"
#include "Utils/DXUtil.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cctype>

namespace {

// Two triangles sharing the edge from corner 1 to corner 2: top-left, bottom-left, top-right, then
// bottom-right, top-right, bottom-left.
constexpr uint16_t kIndices[6] = {0, 1, 2, 3, 2, 1};

}  // namespace

void ProjectToScreen(IDirect3DDevice9* device, const D3DXMATRIX& world, SpecularScreenVertex& vertex)
{
    D3DVIEWPORT9 viewport{};
    // Without a device the viewport stays all zero, so every point lands at pixel 0, 0 with z
    // capped at 0.
    if (device)
        device->GetViewport(&viewport);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const D3DXMATRIX viewProjection = *helper->GetTransform(D3DTS_VIEW) * *helper->GetTransform(D3DTS_PROJECTION);
    const D3DXVECTOR4 position(world._41, world._42, world._43, 1.0f);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &position, &viewProjection);
    const float f = 1.0f / clip.w;
    // Halved as integers first: a viewport 1025 wide gives 512, not 512.5.
    const float halfWidth = static_cast<float>(viewport.Width / 2);
    const float halfHeight = static_cast<float>(viewport.Height / 2);
    vertex.x = (clip.x * f + 1.0f) * halfWidth + static_cast<float>(viewport.X);
    // Screen y grows downward, so a clip y of +1 maps to the viewport's top edge.
    vertex.y = (1.0f - clip.y * f) * halfHeight + static_cast<float>(viewport.Y);
    vertex.z = std::min(clip.z * f, viewport.MaxZ);
    vertex.rhw = f;
}

bool BillBoard::TakesAlphaFromColor(const std::string& textureName, bool alphaFromColor)
{
    if (!alphaFromColor || textureName.size() < 3)
        return false;
    // Only the last three characters count: "a.jpeg" is not taken, and neither is a name shorter
    // than three characters.
    std::string extension = textureName.substr(textureName.size() - 3);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "JPG" || extension == "BMP";
}

BillBoard::BillBoard(IDirect3DDevice9* device, const std::string& textureName, const D3DXMATRIX& placement,
                     bool alphaFromColor)
    : m_Placement(placement), m_pDevice(device)
{
    // Forced to A8R8G8B8 so that the texture has an alpha channel for SetTextureAlphaFromColor to
    // fill.
    m_pTexture = DXUtil::LoadTextureEx(textureName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_A8R8G8B8, 0,
                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, nullptr);
    if (m_pTexture && TakesAlphaFromColor(textureName, alphaFromColor))
        SetTextureAlphaFromColor(m_pTexture);
}

BillBoard::~BillBoard()
{
    if (m_pTexture)
        m_pTexture->Release();
}

void BillBoard::BuildVertices()
{
    D3DXMATRIX rotation;
    const D3DXVECTOR3 screenNormal(0, 0, 1);
    // The turn is about the z axis, so the corners stay in the screen plane with z at 0.
    D3DXMatrixRotationAxis(&rotation, &screenNormal, m_Rotation);
    // Half the edge: m_Size 256 puts each corner 128 pixels from the centre along both axes.
    const float h = static_cast<float>(m_Size) * 0.5f;
    const float corners[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
    for (int i = 0; i < 4; ++i) {
        const D3DXVECTOR3 corner(corners[i][0], corners[i][1], 0.0f);
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &corner, &rotation);
        SpecularScreenVertex& v = m_Vertices[static_cast<size_t>(i)];
        // Only the placement's translation is read; any rotation or scale in m_Placement has no
        // effect.
        v.x = turned.x + m_Placement._41;
        v.y = turned.y + m_Placement._42;
        v.z = turned.z;
        v.rhw = 1.0f;
        v.diffuse = 0xFFFFFFFFu;
        v.specular = 0xFF000000u;
        // u follows the x side and v the y side: corner 3 at (+h, +h) takes (1, 1).
        v.u = i >= 2 ? 1.0f : 0.0f;
        v.v = (i & 1) ? 1.0f : 0.0f;
    }
}

void BillBoard::Render()
{
    // An invisible billboard also skips the vertex rebuild.
    if (!m_bVisible)
        return;
    BuildVertices();
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    // Colour comes straight from the texture; alpha is the texture's alpha times the texture
    // factor's alpha, which carries m_Alpha.
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    helper->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    helper->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    helper->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    helper->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // m_Alpha sits in the top byte with white below it: 128 gives 0x80FFFFFF, halving the
    // texture's alpha.
    helper->SetRenderState(D3DRS_TEXTUREFACTOR, (static_cast<DWORD>(m_Alpha) << 24) | 0x00FFFFFFu);
    m_pDevice->SetTexture(0, m_pTexture);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // With culling off, the winding of the corner order does not matter.
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Source weighted by its alpha, destination by one: additive, so the square only brightens
    // what lies behind it.
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    helper->SetRenderState(D3DRS_ZENABLE, m_bDepthTest ? TRUE : FALSE);
    // No depth writes, so the square never hides anything drawn after it.
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SetTransform(D3DTS_WORLD, &identity);
    m_pDevice->SetFVF(kSpecularScreenFvf);
    // Shaders are cleared so that the fixed-function stage setup above is what draws.
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // Four vertices and two triangles straight from memory, with no vertex or index buffer.
    m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, m_Vertices.data(),
                                      sizeof(SpecularScreenVertex));
    helper->PopStates();
}
