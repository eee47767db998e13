/*
 * Copies uname's release field, or returns empty when uname fails.
 */
#include "platform/system/KernelRelease.h"

#include <sys/utsname.h>

namespace platform::system {

std::string KernelRelease()
{
    utsname name;
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

}  // namespace platform::system
