#pragma once
// Reading a monitor's EDID block (the bytes its connector publishes).

#include <cstddef>
#include <string>

namespace platform::desktop {

// The monitor's name from the display descriptor 0xFC of the base block, without its line feed and
// padding; empty when the block is not an EDID, is cut short or has no name. Bytes outside
// printable ASCII are dropped, so a broken monitor cannot put control characters in a list.
std::string EdidMonitorName(const unsigned char* data, std::size_t size);

}  // namespace platform::desktop
