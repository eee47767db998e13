#pragma once
// Small DDS texture files for packs and tests. Pixels are 0xAARRGGBB, rows from the top.

#include <cstdint>
#include <string>
#include <vector>

namespace PackWriter {

// Uncompressed 32-bit DDS: A8R8G8B8, or X8R8G8B8 when alpha is false. With mipmaps, the whole chain
// down to 1x1, each level the 2x2 box average of the one above. Throws std::invalid_argument when
// pixels does not hold width x height values.
std::string MakeDdsArgb(int width, int height, const std::vector<uint32_t>& pixels, bool alpha = true,
                        bool mipmaps = false);

// DXT1 DDS, one level, opaque: per 4x4 block the two end colours span the block's darkest and
// brightest pixel. Width and height are multiples of 4.
std::string MakeDdsDxt1(int width, int height, const std::vector<uint32_t>& pixels);

// A width x height image of one colour.
std::vector<uint32_t> SolidPixels(int width, int height, uint32_t argb);

}  // namespace PackWriter
