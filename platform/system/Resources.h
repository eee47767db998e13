#pragma once
// Named read-only blocks bound into the program at build time (cmake/Resources.cmake), standing in
// for executable resources. Types and names compare without regard to case; a name "#<digits>" is a
// numeric id, registered as "#<digits>" too.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::system {

struct ResourceBlock {
    std::string type;
    std::string name;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Looks a resource up by type and name; null when the program holds none.
const ResourceBlock* FindResource(std::string_view type, std::string_view name);

// Every resource in registration order.
void ForEachResource(const std::function<void(const ResourceBlock&)>& visit);

// Registers a block; used by the generated resource tables and by tests that need a resource.
void RegisterResource(std::string type, std::string name, const unsigned char* data, std::size_t size);

// Removes a block registered by a test.
void UnregisterResource(std::string_view type, std::string_view name);

struct ResourceRegistrar {
    ResourceRegistrar(const char* type, const char* name, const unsigned char* begin, const unsigned char* end)
    {
        RegisterResource(type, name, begin, static_cast<std::size_t>(end - begin));
    }
};

}  // namespace platform::system
