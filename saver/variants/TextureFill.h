#pragma once
// Fills every texel of a texture or surface from floats, packed into the texel layout of its format:
// from a function of (level, x, y), from a two-dimensional array, or with one colour. Component x
// goes to red (or U), y to green (or V), z to blue (or L); the fourth field (alpha, or the unused
// bits of an X format) takes the average of the three, or the colour's alpha. A value is multiplied
// by its field's largest value and truncated, without clamping: values outside 0..1 wrap to the
// field's low bits. Formats: R8G8B8, A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4,
// X4R4G4B4, A8R3G3B2, V8U8, L6V5U5; others are left as they are.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <functional>
#include <vector>

using TextureFillFunction = std::function<D3DXVECTOR3(uint32_t level, uint32_t x, uint32_t y)>;
// Indexed [x][y]: one column of values per texel column.
using TextureFillArray = std::vector<std::vector<D3DXVECTOR3>>;

// Every level, texel by texel, column by column; a level that cannot be locked is skipped.
// An empty function throws std::bad_function_call at the first texel.
void FillTextureFromFunction(IDirect3DTexture9* texture, const TextureFillFunction& function);
// Every level takes the top-left corner of the array its size covers. An array smaller than level
// 0 fills nothing.
void FillTextureFromArray(IDirect3DTexture9* texture, const TextureFillArray& values);
// The lock's failure result, D3DERR_INVALIDCALL for an array smaller than the surface, else S_OK
// (also for a format that is not handled, with nothing written).
HRESULT FillSurfaceFromArray(IDirect3DSurface9* surface, const TextureFillArray& values);
// colour: r, g, b, a.
HRESULT FillSurfaceWithColor(IDirect3DSurface9* surface, const float colour[4]);
