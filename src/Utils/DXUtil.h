#pragma once
// Device chores both programs share: screen-space quads, the gamma ramp, textures by name through the
// main storage, projection to the screen, frustum tests and fixed-function fog. Every state goes
// through the graphics device helper's cached setters.

#include "Utils/Frustum.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DX9Tex.h"

#include <string>

namespace DXUtil {

// A textured rectangle with its alpha (0-255) as TFACTOR alpha, in pixels. The blend
// DESTCOLOR/SRCCOLOR doubles picture x background, so mid-grey leaves the background unchanged.
// The states it changes are restored afterwards.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR color);

// The texture over width x height at the origin through pooled buffers, alpha-blended. The states
// it sets are restored afterwards.
void DrawRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);

using GammaFunction = WORD (*)(WORD entry, double gamma);
// The device's ramp is saved (byte-shifted) on the first call; entries 2-255 of each channel are
// mapped from it.
void ApplyGammaRamp(IDirect3DDevice9* device, double gamma, GammaFunction mapping);
WORD GammaScale(WORD entry, double gamma);
WORD GammaPower(WORD entry, double gamma);

// Null when the name does not open or the texture cannot be made; nothing is logged.
IDirect3DTexture9* LoadTexture(const std::string& name);
IDirect3DTexture9* LoadTextureEx(const std::string& name, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                 DWORD usage, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* sourceInfo);
IDirect3DCubeTexture9* LoadCubeTexture(const std::string& name);

// x, y in pixels of the viewport (its X and Y not added), z not divided by w.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point);

struct FogParameters {
    D3DCOLOR color = 0;
    D3DFOGMODE mode = D3DFOG_NONE;
    BOOL rangeFog = FALSE;
    float density = 0.0f;
    float start = 0.0f;
    float end = 1.0f;
};
void SetPixelFog(const FogParameters& fog);
void SetVertexFog(const FogParameters& fog);
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc);

// Frees the DrawRect buffers (the shell calls it when it releases its resources).
void ReleaseDrawRectBuffers();

}  // namespace DXUtil
