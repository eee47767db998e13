#pragma once
// A render-target texture that creates itself on first use, gives its memory back when the device is
// lost and creates itself again on the next use. Owners hold it through RefPtr.

#include "Engine/RefCounter.h"
#include "Utils/DeviceObject.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class CManagedTexture : public CDeviceObject, public RefCounter {
public:
    CManagedTexture(uint32_t width, uint32_t height, D3DFORMAT format);
    ~CManagedTexture() override;

    // The texture without an added reference; created on the helper's device when there is none.
    // Null when the creation failed (GetLastResult tells why); the next call tries again.
    IDirect3DTexture9* GetTexture();
    HRESULT GetLastResult() const { return m_LastResult; }

    // Keeps the texture through a device loss (for a texture outside the default pool).
    void SetKeepOnLostDevice(bool keep) { m_bKeep = keep; }
    void OnLostDevice() override;

    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    uint32_t m_Width;
    uint32_t m_Height;
    uint32_t m_Levels = 1;
    D3DFORMAT m_Format;
    DWORD m_Usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    HRESULT m_LastResult = S_OK;
    bool m_bKeep = false;
};
