/*
 * Implements D3DXCreateBuffer with a private Buffer class that owns a zero-filled byte vector of
 * the requested size and counts references, starting at one and deleting itself when Release
 * brings the count to zero.
 */
#include "platform/d3dx9/D3DX9Core.h"

#include <new>
#include <vector>

namespace platform::d3dx9 {
namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(DWORD size) : m_bytes(size) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // A zero-byte buffer reports a null pointer.
    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    ULONG m_refs = 1;
    std::vector<unsigned char> m_bytes;
};

}  // namespace
}  // namespace platform::d3dx9

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = new (std::nothrow) platform::d3dx9::Buffer(NumBytes);
    return *ppBuffer ? D3D_OK : E_OUTOFMEMORY;
}
