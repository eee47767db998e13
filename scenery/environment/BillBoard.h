#pragma once
// One textured square in screen space: centred on a pixel position, turned about the screen normal,
// drawn additively with one alpha for the whole square. The lens flares' sprite. ProjectToScreen
// turns a world position into a screen vertex for them.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstdint>
#include <string>

// Pre-transformed, diffuse, specular, one texture set: 32 bytes.
struct SpecularScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
inline constexpr DWORD kSpecularScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;  // 452
static_assert(sizeof(SpecularScreenVertex) == 32);

// Writes x, y, z and rhw of the matrix's translation as seen through the helper's view and
// projection on the device's viewport; the vertex's other members stay. A point behind the camera
// gets a negative rhw and mirrored coordinates: the caller judges that.
void ProjectToScreen(IDirect3DDevice9* device, const D3DXMATRIX& world, SpecularScreenVertex& vertex);

class BillBoard {
public:
    static constexpr uint32_t kDefaultSize = 256;

    // Loads the texture as A8R8G8B8 from the main storage; with alphaFromColor, a .jpg or .bmp
    // texture takes its alpha from its colour. A texture that does not load leaves the billboard
    // drawing without one.
    BillBoard(IDirect3DDevice9* device, const std::string& textureName, const D3DXMATRIX& placement, bool alphaFromColor);
    ~BillBoard();
    BillBoard(const BillBoard&) = delete;
    BillBoard& operator=(const BillBoard&) = delete;

    // Draws now (nothing while not visible), with its own states, which it restores.
    void Render();

    // Whether a texture of this name takes its alpha from its colour.
    static bool TakesAlphaFromColor(const std::string& textureName, bool alphaFromColor);

    IDirect3DTexture9* m_pTexture = nullptr;  // owned
    bool m_bVisible = true;
    uint32_t m_Size = kDefaultSize;          // edge in pixels
    D3DXMATRIX m_Placement;                  // _41, _42: the centre in pixels
    uint8_t m_Alpha = 255;
    bool m_bDepthTest = false;
    float m_Rotation = 0.0f;                 // radians about the screen normal
    std::array<SpecularScreenVertex, 4> m_Vertices{};

private:
    void BuildVertices();

    IDirect3DDevice9* m_pDevice;  // not owned
};
