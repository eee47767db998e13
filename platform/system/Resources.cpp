#include "platform/system/Resources.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <strings.h>

namespace platform::system {
namespace {

struct Table {
    std::mutex mutex;
    std::deque<ResourceBlock> blocks;  // deque: pointers handed out stay valid as blocks are added
};

// Function-local so that generated registrars may run in any static-initialisation order.
Table& GetTable()
{
    static Table table;
    return table;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const ResourceBlock* FindResource(std::string_view type, std::string_view name)
{
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    for (const ResourceBlock& block : table.blocks)
        if (block.data && SameText(block.type, type) && SameText(block.name, name))
            return &block;
    return nullptr;
}

void ForEachResource(const std::function<void(const ResourceBlock&)>& visit)
{
    Table& table = GetTable();
    std::deque<ResourceBlock> copy;
    {
        std::lock_guard lock(table.mutex);
        copy = table.blocks;
    }
    for (const ResourceBlock& block : copy)
        if (block.data)
            visit(block);
}

void RegisterResource(std::string type, std::string name, const unsigned char* data, std::size_t size)
{
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    table.blocks.push_back({std::move(type), std::move(name), data, size});
}

void UnregisterResource(std::string_view type, std::string_view name)
{
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    // Blocks are blanked rather than erased so that pointers already handed out stay valid.
    for (ResourceBlock& block : table.blocks)
        if (block.data && SameText(block.type, type) && SameText(block.name, name))
            block = ResourceBlock{};
}

}  // namespace platform::system
