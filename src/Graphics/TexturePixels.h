#pragma once
// Pixel access on locked surfaces of uncompressed textures, whatever their format, and the two
// texture routines built on it. Reading gives field / (2^bits - 1); a missing channel reads 0.
// Writing stores trunc(value x max) in each colour field and never touches alpha bits. Unsupported
// formats read nothing and write nothing. No bounds checks: x must lie inside the locked row.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>

// D3DFMT_R8G8B8 is addressed at 3 bytes a pixel.
void ReadPixel(const uint8_t* row, D3DFORMAT format, uint32_t x, D3DXCOLOR& color);
void WritePixel(uint8_t* row, D3DFORMAT format, uint32_t x, const D3DXCOLOR& color);

// Copies the colour of every common level over the common area, keeping the destination's alpha.
// True when both have the same levels and every level was copied whole. DXT sources are refused.
bool CopyTexturePixels(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// Sets each pixel's alpha from the mean of its colour channels, in every level that can be locked.
void SetTextureAlphaFromColor(IDirect3DTexture9* texture);
