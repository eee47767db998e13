#pragma once
// Block compression of Direct3D's DXT1 to DXT5 formats (S3TC): decoding to 32-bit ARGB and a
// straightforward encoder (endpoints from the colour bounding box, nearest palette entry).
// DXT2 and DXT4 hold premultiplied colour; both directions keep the stored values as they are.

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

namespace platform::d3d9 {

// 16 pixels of one 4x4 block in rows, from blockBytes (8 for DXT1, 16 for the others).
void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);
void EncodeDxtBlock(D3DFORMAT format, const uint32_t in[16], uint8_t* block);

// A whole level: width x height pixels from/to the tight block layout (pitch = block row bytes).
void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, UINT pitch, UINT width, UINT height, uint32_t* argb);
void EncodeDxt(D3DFORMAT format, const uint32_t* argb, UINT width, UINT height, uint8_t* blocks, UINT pitch);

}  // namespace platform::d3d9
