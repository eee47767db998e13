#pragma once
// Little-endian values read at offsets of a byte range, each read checked against the range: a read
// past the end gives 0 and marks the reader failed, so a decoder can read on and check once.

#include <bit>
#include <cstddef>
#include <cstdint>

class LittleEndianReader {
public:
    LittleEndianReader(const uint8_t* data, size_t size) : m_pData(data), m_Size(data ? size : 0) {}

    uint8_t U8(size_t at) { return Fits(at, 1) ? m_pData[at] : 0; }
    uint16_t U16(size_t at) { return static_cast<uint16_t>(Fits(at, 2) ? m_pData[at] | m_pData[at + 1] << 8 : 0); }
    uint32_t U32(size_t at)
    {
        if (!Fits(at, 4))
            return 0;
        const uint8_t* p = m_pData + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t I32(size_t at) { return static_cast<int32_t>(U32(at)); }
    float F32(size_t at) { return std::bit_cast<float>(U32(at)); }

    // True once any read went past the end.
    bool Failed() const { return m_bFailed; }

private:
    bool Fits(size_t at, size_t bytes)
    {
        if (at <= m_Size && bytes <= m_Size - at)
            return true;
        m_bFailed = true;
        return false;
    }

    const uint8_t* m_pData;
    size_t m_Size;
    bool m_bFailed = false;
};
