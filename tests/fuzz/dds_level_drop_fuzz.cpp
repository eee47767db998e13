// Dropping the largest levels of a DDS file from a pack: the first byte chooses how many levels to
// drop, the rest is the file. The result must lie within what the file holds.

#include "Graphics/TextureLoading.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> out = DropDdsLevels(data + 1, size - 1, data[0] % 16);
    if (out.size() > size - 1)
        std::abort();
    return 0;
}
