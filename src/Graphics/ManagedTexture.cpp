/*
 * GetTexture creates the render target on the helper's device on its first call and again after a
 * release, recording the HRESULT each time; OnLostDevice releases it unless keeping was asked for,
 * so the next GetTexture rebuilds it with the same size, format, usage and pool.
 */
#include "Graphics/ManagedTexture.h"

#include "Utils/GraphicsDevice.h"

CManagedTexture::CManagedTexture(uint32_t width, uint32_t height, D3DFORMAT format)
    : m_Width(width), m_Height(height), m_Format(format)
{
}

CManagedTexture::~CManagedTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_pTexture == nullptr) {
        IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
        if (device == nullptr) {
            m_LastResult = D3DERR_INVALIDCALL;
            return nullptr;
        }
        m_LastResult = device->CreateTexture(m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_pTexture,
                                             nullptr);
        // Resetting to null on failure keeps the next GetTexture call trying again.
        if (FAILED(m_LastResult))
            m_pTexture = nullptr;
    }
    return m_pTexture;
}

void CManagedTexture::OnLostDevice()
{
    if (m_bKeep || m_pTexture == nullptr)
        return;
    m_pTexture->Release();
    m_pTexture = nullptr;
}
