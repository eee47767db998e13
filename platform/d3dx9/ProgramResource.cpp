/*
 * Turns the resource argument of D3DX's *FromResource calls into a resource name and looks that
 * name up among the program's resource blocks, under three spellings of the RCDATA type.
 */
#include "platform/d3dx9/ProgramResource.h"

#include <cstdint>

namespace platform::d3dx9 {

std::string ProgramResourceName(const char* resource)
{
    const auto asNumber = reinterpret_cast<uintptr_t>(resource);
    // Ids below 0x10000 are numbers, not pointers; for example 108 becomes "#108".
    if (asNumber < 0x10000) {
        std::string name = "#";
        name += std::to_string(asNumber);
        return name;
    }
    return resource;
}

const platform::system::ResourceBlock* FindProgramResource(const char* resource)
{
    if (!resource)
        return nullptr;
    const std::string name = ProgramResourceName(resource);
    for (const char* type : {"RCDATA", "RT_RCDATA", "#10"})
        if (const platform::system::ResourceBlock* block = platform::system::FindResource(type, name))
            return block->size ? block : nullptr;
    return nullptr;
}

}  // namespace platform::d3dx9
