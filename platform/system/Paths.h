#pragma once
// File-system paths of the user and the program.

#include <string>

namespace platform::system {

// The absolute, normalised form of a path (relative paths resolve against the current directory);
// empty when it cannot be formed.
std::string FullPath(const std::string& path);

}  // namespace platform::system
