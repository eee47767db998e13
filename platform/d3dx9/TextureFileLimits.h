#pragma once
// What a texture file may ask for before a pixel is decoded: sides no larger than the device's
// largest texture, a pixel budget per load, and enough data in the file to fill the picture its
// header claims (decoders would otherwise pad a tiny file out to a huge picture).

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::d3dx9 {

// The largest side when the device does not say, and the most pixels one load may decode or create
// (all faces and levels counted): a 4096x4096 picture twice over, 128 MB as 32-bit pixels.
constexpr UINT kDefaultMaxTextureSide = 8192;
constexpr uint64_t kMaxPixelsPerLoad = uint64_t(4096) * 4096 * 2;

struct TextureLoadLimits {
    UINT MaxWidth = kDefaultMaxTextureSide;
    UINT MaxHeight = kDefaultMaxTextureSide;
    uint64_t MaxPixels = kMaxPixelsPerLoad;
};

// "" when a picture of width x height (faces x the pixels of all its levels) fits the limits, else why not.
std::string CheckClaimedSize(const TextureLoadLimits& limits, UINT width, UINT height, uint64_t pixels);

// "" when the file (PNG, JPEG, BMP or TGA, whose header claims width x height) holds at least as
// much data as the smallest encoding of such a picture takes, else why not. Other formats are refused.
std::string CheckPictureData(const uint8_t* data, std::size_t size, UINT width, UINT height);

}  // namespace platform::d3dx9
