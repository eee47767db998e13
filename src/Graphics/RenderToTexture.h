#pragma once
// Renders a pass into a texture instead of the back buffer. An instance owns a one-level render-target
// texture and, when asked, a depth surface from a cache shared by all instances; BeginScene points the
// device at the texture and EndScene puts back what was there. A lost device releases the surfaces;
// they are made again on the next use.

#include "Utils/DeviceObject.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>

class CRenderToTexture : public CDeviceObject {
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // 0 for width, height or format takes the back buffer's. An external depth surface is used when
    // its size equals the target's; otherwise one comes from the shared cache (16-bit as fallback).
    HRESULT Create(IDirect3DDevice9* device, bool useDepth, uint32_t width = 0, uint32_t height = 0,
                   D3DFORMAT format = D3DFMT_UNKNOWN, IDirect3DSurface9* externalDepth = nullptr);
    HRESULT BeginScene(bool clear);
    HRESULT EndScene();
    // The texture to read (no added reference), created first when it is missing.
    IDirect3DTexture9* GetTexture();
    // For a target whose picture is read later in the frame that draws it. A device that rasterizes
    // in software makes a read of a texture that its queued work draws into wait for all the work
    // queued so far; such a target then keeps a copy, which GetTexture gives out, and
    // CopyDrawnForSampling fills the copies of all the targets drawn since its last call. Called
    // once the frame's passes into these targets are queued, the copies wait for those passes only.
    // Set before Create.
    void SetReadInFrameDrawn(bool read) { m_bReadInFrame = read; }
    bool KeepsCopy() const { return m_pCopy != nullptr; }
    static void CopyDrawnForSampling();
    void SetClearColor(const D3DXCOLOR& color) { m_ClearColor = color; }
    void ReleaseSurfaces();
    void OnLostDevice() override;

    bool IsValid() const { return m_bValid; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }
    bool HasStencil() const { return m_bDepthHasStencil; }
    IDirect3DSurface9* GetDepthSurface() const { return m_pDepthSurface; }

    static uint32_t NearestPowerOfTwo(uint32_t n);
    static std::string GetD3DFormatName(D3DFORMAT format);
    // Depth surfaces the shared cache holds now.
    static size_t GetDepthCacheSize();

private:
    HRESULT CreateTexture();
    HRESULT RequestDepth(uint32_t width, uint32_t height, D3DFORMAT format, IDirect3DSurface9** surface);
    void Fail(unsigned line);
    void ReleaseSaved();
    void CreateCopy();
    void CopyForSampling();
    void ForgetPendingCopy();

    bool m_bValid = false;
    bool m_bUseDepth = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsRead = false;
    bool m_bPow2 = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc{};
    bool m_bExternalDepth = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    bool m_bReadInFrame = false;
    bool m_bCopyPending = false;         // drawn since CopyDrawnForSampling last ran
    IDirect3DTexture9* m_pCopy = nullptr;  // what GetTexture gives out when there is one
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    uint32_t m_DepthWidth = 0;
    uint32_t m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport{};
    D3DVIEWPORT9 m_Viewport{};
    D3DXCOLOR m_ClearColor{0.0f, 0.0f, 0.0f, 1.0f};
};
