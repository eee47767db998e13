// The settings text form read record by record, and every value also read as a registry text.

#include "Foundation/SettingsEncoding.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    SettingsTextReader reader(in);
    std::string path;
    Node::Value value;
    for (int records = 0; records < 100000; ++records)
        if (reader.Next(path, value) != SettingsTextReader::Result::Record)
            break;
    Node::Value decoded;
    DecodeSetting(text, decoded);
    return 0;
}
