#include "platform/system/Paths.h"

#include <filesystem>
#include <system_error>

namespace platform::system {

std::string FullPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return {};
    return full.lexically_normal().string();
}

}  // namespace platform::system
