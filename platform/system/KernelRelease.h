#pragma once
// The running kernel's release text, standing in for the Windows version numbers.

#include <string>

namespace platform::system {

// uname's release, e.g. "6.1.0-18-amd64"; empty when it cannot be read.
std::string KernelRelease();

}  // namespace platform::system
