// Tangent file pairs: the input is u16 source vertex count, u32 remap-file length, the remap file,
// then the frame file (the rest).

#include "Scene/TangentFrameFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint32_t sourceVertices = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const uint32_t mendSize = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24;
    data += 6;
    size -= 6;
    const size_t mendBytes = mendSize < size ? mendSize : size;
    TangentLayout layout;
    std::string error;
    if (DecodeTangentFiles(data, mendBytes, data + mendBytes, size - mendBytes, sourceVertices, &layout, &error)) {
        // What a decoded pair promises: every index inside the layout, every source inside the mesh.
        for (uint32_t i : layout.triangles)
            if (i >= layout.remap.size())
                __builtin_trap();
        for (uint32_t s : layout.remap)
            if (s >= sourceVertices)
                __builtin_trap();
    }
    return 0;
}
