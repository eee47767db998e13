#pragma once
// Reader of DDS files: the header, the pixel format as a Direct3D format, and where each face and
// mip level lies in the file. Every size in the header is checked against the bytes present, so a
// truncated or lying file is refused before a pixel is read.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3dx9 {

struct DdsLevel {
    std::size_t Offset = 0;  // from the start of the file
    std::size_t Size = 0;
    UINT Width = 0;
    UINT Height = 0;
};

struct DdsFile {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    UINT Width = 0;
    UINT Height = 0;
    UINT MipLevels = 1;
    bool Cube = false;
    // Levels[face * MipLevels + level]; one face for a plain texture, six for a cube (Direct3D face order).
    std::vector<DdsLevel> Levels;

    const DdsLevel& Level(UINT face, UINT level) const { return Levels[face * MipLevels + level]; }
};

inline bool LooksLikeDds(const void* data, std::size_t size)
{
    return size >= 4 && static_cast<const uint8_t*>(data)[0] == 'D' && static_cast<const uint8_t*>(data)[1] == 'D' &&
           static_cast<const uint8_t*>(data)[2] == 'S' && static_cast<const uint8_t*>(data)[3] == ' ';
}

// Parses the file; false with a reason for a file this reader refuses (also for volume textures,
// partial cube maps and the DX10 extension header, which the engine never writes).
bool ParseDds(const void* data, std::size_t size, DdsFile& out, std::string* error = nullptr);

}  // namespace platform::d3dx9
