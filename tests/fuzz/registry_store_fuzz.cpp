// The registry store's file form read back into its tree, then written again.

#include "fuzz/FuzzSupport.h"
#include "platform/system/RegistryTree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::system::RegistryTree tree;
    std::string error;
    if (tree.Parse(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
        // What parsed writes out and reads back the same.
        const std::string text = tree.Serialize();
        platform::system::RegistryTree again;
        if (!again.Parse(text, error) || again.Serialize() != text)
            __builtin_trap();
    }
    return 0;
}
