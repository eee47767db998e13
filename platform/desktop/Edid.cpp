#include "platform/desktop/Edid.h"

#include <cstring>

namespace platform::desktop {

std::string EdidMonitorName(const unsigned char* data, std::size_t size)
{
    static const unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!data || size < 128 || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        return {};
    // Four 18-byte descriptors at 54; a display descriptor starts with two zero bytes, its tag is
    // byte 3 and its text the 13 bytes from byte 5, ended by a line feed.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const unsigned char* d = data + offset;
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC)
            continue;
        std::string name;
        for (std::size_t i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i)
            if (d[i] >= 0x20 && d[i] < 0x7F)
                name += static_cast<char>(d[i]);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return name;
    }
    return {};
}

}  // namespace platform::desktop
