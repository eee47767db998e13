#pragma once
// Little-endian appends for the file writers. Packs, tangent files and DDS files are little-endian.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace PackWriter {

static_assert(std::endian::native == std::endian::little, "the writers copy host values as little-endian");

template <class T>
void AppendRaw(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline void AppendU8(std::string& out, uint8_t value) { out.push_back(char(value)); }
inline void AppendU16(std::string& out, uint16_t value) { AppendRaw(out, value); }
inline void AppendU32(std::string& out, uint32_t value) { AppendRaw(out, value); }
inline void AppendF32(std::string& out, float value) { AppendRaw(out, value); }

}  // namespace PackWriter
