#pragma once
// The system-memory store of a device buffer: zeroed like a freshly grown vector, but from calloc,
// which hands out fresh pages without writing them. A pooled buffer of tens of megabytes is filled
// by its first lock anyway, so zeroing it by hand only doubled the memory traffic of the first frame.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace platform::d3d9 {

class ZeroedBytes {
public:
    // Empty (data() null) when the memory is not there; callers report that as out of memory.
    explicit ZeroedBytes(size_t size)
        : m_data(static_cast<uint8_t*>(size ? std::calloc(size, 1) : nullptr)), m_size(m_data ? size : 0)
    {
    }

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    std::span<const uint8_t> View() const { return {m_data.get(), m_size}; }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size;
};

}  // namespace platform::d3d9
