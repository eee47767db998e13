/*
 * Redirects drawing into a one-level texture between BeginScene and EndScene, saving and restoring
 * the device's render target, depth surface and viewport around it. Create reads the currently
 * bound render target to fill in defaults. CreateTexture makes the texture, rounding to powers of
 * two where the device or driver asks for it, and RequestDepth hands out depth surfaces from a
 * process-wide cache keyed by size and format. A lost device drops texture, copy and depth, and
 * GetTexture and BeginScene rebuild them from the sizes and depth request kept in the members. On
 * software-rasterizing devices, EndScene queues the target so that CopyDrawnForSampling can fill
 * its readable copy.
 */
#include "Graphics/RenderToTexture.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// File name that Fail and BeginScene log together with the line number.
constexpr const char* kSourceFile = "src/Graphics/RenderToTexture.cpp";

// The shared depth surfaces, each with one reference of the cache's own, so a surface stays valid
// while it is listed even when every target let go of it. Emptied on a lost device and when the last
// target is destroyed.
std::vector<IDirect3DSurface9*>& DepthCache()
{
    static std::vector<IDirect3DSurface9*> cache;
    return cache;
}

// Targets drawn since the last CopyDrawnForSampling whose copies are read.
std::vector<CRenderToTexture*>& PendingCopies()
{
    // Holds raw pointers: a target removes itself in ForgetPendingCopy before its surfaces go, so
    // a destroyed target is not left listed.
    static std::vector<CRenderToTexture*> pending;
    return pending;
}

// True only when the caps could be read and lack hardware rasterization; a null device or a failed
// caps query counts as hardware, so no copy is kept.
bool RasterizesInSoftware(IDirect3DDevice9* device)
{
    D3DCAPS9 caps{};
    return device && SUCCEEDED(device->GetDeviceCaps(&caps)) && !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
}

// Targets alive now: the constructor adds one, the destructor removes one, and the drop to zero
// empties the depth cache.
unsigned& LiveTargets()
{
    static unsigned count = 0;
    return count;
}

// Drops only the cache's own references; surfaces still set on targets stay alive through the
// targets' references.
void EmptyDepthCache()
{
    for (IDirect3DSurface9* surface : DepthCache())
        surface->Release();
    DepthCache().clear();
}

// Only these three depth formats make BeginScene clear stencil and HasStencil report true.
bool IsStencilFormat(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// Each channel is clamped to 0..1 and rounded to 0..255, e.g. 0.5 gives lround(127.5) = 128 and
// 1.3 gives 255.
D3DCOLOR ToArgb(const D3DXCOLOR& c)
{
    auto channel = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return static_cast<unsigned>(std::lround(v * 255.0f));
    };
    return D3DCOLOR_ARGB(channel(c.a), channel(c.r), channel(c.g), channel(c.b));
}

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

CRenderToTexture::CRenderToTexture() { ++LiveTargets(); }

CRenderToTexture::~CRenderToTexture()
{
    // Whatever the target holds goes, valid or not: a failed BeginScene must not leak the texture.
    ReleaseSaved();
    ReleaseSurfaces();
    SafeRelease(m_pDevice);
    // Once the last target is gone, the cache's own references are released too.
    if (--LiveTargets() == 0)
        EmptyDepthCache();
}

// Marks the target invalid, so BeginScene and EndScene refuse it until Create succeeds again.
void CRenderToTexture::Fail(unsigned line)
{
    m_bValid = false;
    LogPrintf(g_Log, "Error in %s, line %u\n", kSourceFile, line);
}

void CRenderToTexture::ReleaseSaved()
{
    SafeRelease(m_pSavedTarget);
    SafeRelease(m_pSavedDepth);
}

void CRenderToTexture::ReleaseSurfaces()
{
    // Leaves the pending list first, so CopyDrawnForSampling never reaches a target that is being
    // destroyed or has lost its texture. The depth release below drops only this target's
    // reference; a cached surface stays with the cache.
    ForgetPendingCopy();
    SafeRelease(m_pTexture);
    SafeRelease(m_pCopy);
    SafeRelease(m_pDepthSurface);
}

void CRenderToTexture::ForgetPendingCopy()
{
    if (!m_bCopyPending)
        return;
    auto& pending = PendingCopies();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    m_bCopyPending = false;
}

void CRenderToTexture::CreateCopy()
{
    SafeRelease(m_pCopy);
    // A copy is kept only for targets marked with SetReadInFrameDrawn on a device without hardware
    // rasterization; otherwise GetTexture returns the target texture itself.
    if (!m_bReadInFrame || !RasterizesInSoftware(m_pDevice))
        return;
    LogPrintf(g_Log, " RenderToTexture:  keeping a copy to read, %u x %u x %s... ", m_Width, m_Height,
              GetD3DFormatName(m_Format).c_str());
    // Made with the target's final width, height and format, so StretchRect copies one-to-one
    // without filtering.
    const HRESULT hr = CGraphicsDevice::Instance()->CreateRenderTargetTexture(m_Width, m_Height, m_Format, &m_pCopy);
    if (FAILED(hr)) {
        // Reads take the target itself, as on a device that rasterizes in hardware.
        m_pCopy = nullptr;
        LogPrintf(g_Log, "error %x - %s: the target itself is read\n", static_cast<unsigned>(hr), DXGetErrorString(hr));
        return;
    }
    LogPrintf(g_Log, "done\n");
}

void CRenderToTexture::CopyForSampling()
{
    // Cleared first, so even a failed copy leaves the target free to be queued again by the next
    // EndScene.
    m_bCopyPending = false;
    if (!m_pTexture || !m_pCopy || !m_pDevice)
        return;
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // Each surface reference is taken only if the one before succeeded; both are released below
    // whichever step failed.
    if (SUCCEEDED(m_pTexture->GetSurfaceLevel(0, &source)) && SUCCEEDED(m_pCopy->GetSurfaceLevel(0, &copy)) &&
        FAILED(m_pDevice->StretchRect(source, nullptr, copy, nullptr, D3DTEXF_NONE)))
        LogPrintf(g_Log, "FAILED to copy a %u x %u picture to read\n", m_Width, m_Height);
    SafeRelease(source);
    SafeRelease(copy);
}

void CRenderToTexture::CopyDrawnForSampling()
{
    // Taken out first: a copy never adds to the list, and a target gone meanwhile has left it.
    std::vector<CRenderToTexture*> pending;
    pending.swap(PendingCopies());
    for (CRenderToTexture* target : pending)
        target->CopyForSampling();
}

void CRenderToTexture::OnLostDevice()
{
    // The external depth surface goes too; Create kept its size and format, so BeginScene asks the
    // cache for a matching surface instead.
    ReleaseSaved();
    ReleaseSurfaces();
    EmptyDepthCache();
}

size_t CRenderToTexture::GetDepthCacheSize() { return DepthCache().size(); }

uint32_t CRenderToTexture::NearestPowerOfTwo(uint32_t n)
{
    if (n == 0)
        return 1;
    // Rounds in the log domain, so the break between 512 and 1024 lies at 2^9.5 ≈ 724: 724 gives
    // 512 and 725 gives 1024, 600 gives 512 and 800 gives 1024.
    const double exponent = std::floor(std::log2(static_cast<double>(n)) + 0.5);
    // Exponents of 31 and above are capped at 2^31 so the shift stays within 32 bits.
    return exponent >= 31 ? 0x80000000u : 1u << static_cast<unsigned>(exponent);
}

HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, bool useDepth, uint32_t width, uint32_t height,
                                 D3DFORMAT format, IDirect3DSurface9* externalDepth)
{
    // Cleared up front so that every early return leaves the target invalid and, without caps,
    // treated as not needing powers of two.
    m_bValid = false;
    m_bExternalDepth = false;
    m_bCapsRead = false;
    m_bPow2 = false;
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        m_bCapsRead = true;
        m_bPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }
    m_bUseDepth = useDepth;
    ReleaseSaved();
    ReleaseSurfaces();
    // AddRef before releasing the old pointer keeps the device alive when Create is called again
    // with the same one.
    device->AddRef();
    SafeRelease(m_pDevice);
    m_pDevice = device;

    // The size and format of the currently bound render target stand in for a zero width, height
    // or format.
    HRESULT hr = device->GetViewport(&m_SavedViewport);
    IDirect3DSurface9* target = nullptr;
    if (SUCCEEDED(hr))
        hr = device->GetRenderTarget(0, &target);
    if (SUCCEEDED(hr))
        hr = target->GetDesc(&m_BackBufferDesc);
    SafeRelease(target);
    if (FAILED(hr))
        return hr;
    m_Format = format != D3DFMT_UNKNOWN ? format : m_BackBufferDesc.Format;

    IDirect3DSurface9* currentDepth = nullptr;
    // Create fails when the device has no depth surface bound; that surface's format is the first
    // one tried for the target's own depth.
    hr = device->GetDepthStencilSurface(&currentDepth);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC currentDepthDesc{};
    currentDepth->GetDesc(&currentDepthDesc);

    // CreateTexture may still change these, and the external depth size is compared with the
    // changed values.
    m_Width = width ? width : m_BackBufferDesc.Width;
    m_Height = height ? height : m_BackBufferDesc.Height;
    hr = CreateTexture();
    if (FAILED(hr)) {
        currentDepth->Release();
        return hr;
    }

    if (m_bUseDepth) {
        D3DSURFACE_DESC externalDesc{};
        if (externalDepth && SUCCEEDED(externalDepth->GetDesc(&externalDesc)) && externalDesc.Width == m_Width &&
            externalDesc.Height == m_Height) {
            externalDepth->AddRef();
            m_pDepthSurface = externalDepth;
            m_bExternalDepth = true;
            // Kept as the request to repeat after a lost device, which releases the external surface.
            m_DepthWidth = externalDesc.Width;
            m_DepthHeight = externalDesc.Height;
            m_DepthFormat = externalDesc.Format;
            LogPrintf(g_Log, " RenderToTexture: using external depth buffer  %u x %u x %s\n", m_Width, m_Height,
                      GetD3DFormatName(currentDepthDesc.Format).c_str());
        } else {
            // Tries the bound depth format first, then D16; RequestDepth records whichever request
            // came last, and BeginScene repeats it after a lost device.
            hr = RequestDepth(m_Width, m_Height, currentDepthDesc.Format, &m_pDepthSurface);
            if (FAILED(hr))
                hr = RequestDepth(m_Width, m_Height, D3DFMT_D16, &m_pDepthSurface);
            if (FAILED(hr)) {
                Fail(__LINE__);
                currentDepth->Release();
                // The texture made above goes too, so a failed Create holds no surfaces.
                ReleaseSurfaces();
                return hr;
            }
        }
        D3DSURFACE_DESC depthDesc{};
        // Stencil is judged from the surface actually used, external or cached.
        m_pDepthSurface->GetDesc(&depthDesc);
        m_bDepthHasStencil = IsStencilFormat(depthDesc.Format);
    } else {
        m_bDepthHasStencil = false;
    }

    currentDepth->Release();
    // Covers the whole target with depth range 0..1.
    m_Viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_bValid = true;
    return D3D_OK;
}

HRESULT CRenderToTexture::CreateTexture()
{
    const uint32_t nw = NearestPowerOfTwo(m_Width);
    const uint32_t nh = NearestPowerOfTwo(m_Height);
    auto isPow2 = [](uint32_t n) {
        const double l = std::log2(static_cast<double>(n));
        return l - std::floor(l) < 0.000001;
    };
    // On a device that takes only powers of two, both sides are rounded when either one is not a
    // power of two, e.g. 600 x 512 becomes 512 x 512.
    if (m_bCapsRead && m_bPow2 && (!isPow2(m_Width) || !isPow2(m_Height))) {
        m_Width = nw;
        m_Height = nh;
    }
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    LogPrintf(g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_Width, m_Height,
              GetD3DFormatName(m_Format).c_str());
    HRESULT hr = helper->CreateRenderTargetTexture(m_Width, m_Height, m_Format, &m_pTexture);
    if (FAILED(hr)) {
        m_pTexture = nullptr;
        m_bValid = false;
        LogPrintf(g_Log, "error %x - %s\n", static_cast<unsigned>(hr), DXGetErrorString(hr));
        Fail(__LINE__);
        return hr;
    }
    D3DSURFACE_DESC desc{};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // A side returned at neither its requested size nor its rounded size makes the texture be
    // built again at the rounded sizes, e.g. a 600 x 400 request returned as 1024 x 512 is remade
    // as 512 x 512.
    if ((desc.Width != m_Width && desc.Width != nw) || (desc.Height != m_Height && desc.Height != nh)) {
        m_Width = nw;
        m_Height = nh;
        SafeRelease(m_pTexture);
        LogPrintf(g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_Width, m_Height,
                  GetD3DFormatName(m_Format).c_str());
        hr = helper->CreateRenderTargetTexture(m_Width, m_Height, m_Format, &m_pTexture);
        if (FAILED(hr)) {
            m_pTexture = nullptr;
            LogPrintf(g_Log, "error %x\n", static_cast<unsigned>(hr));
            Fail(__LINE__);
            return hr;
        }
        m_pTexture->GetLevelDesc(0, &desc);
        LogPrintf(g_Log, "real params %u x %u\n", nw, nh);
    }
    // The texture's real size becomes the target's size, which the viewport and the copy then use.
    m_Width = desc.Width;
    m_Height = desc.Height;
    // The texture's memory is counted once, by CreateRenderTargetTexture.
    CreateCopy();
    return D3D_OK;
}

HRESULT CRenderToTexture::RequestDepth(uint32_t width, uint32_t height, D3DFORMAT format, IDirect3DSurface9** surface)
{
    LogPrintf(g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetD3DFormatName(format).c_str());
    // Recorded before the lookup so BeginScene can repeat the last request after a lost device has
    // emptied the cache.
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    for (IDirect3DSurface9* cached : DepthCache()) {
        D3DSURFACE_DESC desc{};
        // A surface is shared only on an exact match of width, height and format; targets of other
        // sizes each get their own.
        if (SUCCEEDED(cached->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
            desc.Format == format) {
            LogPrintf(g_Log, "found in cache\n");
            cached->AddRef();
            *surface = cached;
            return D3D_OK;
        }
    }
    IDirect3DSurface9* created = nullptr;
    // Discardable depth surface without multisampling; a target with no device gets
    // D3DERR_INVALIDCALL.
    const HRESULT hr = m_pDevice ? m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                                         TRUE, &created, nullptr)
                                 : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        LogPrintf(g_Log, "error %x\n", static_cast<unsigned>(hr));
        return hr;
    }
    D3DSURFACE_DESC desc{};
    created->GetDesc(&desc);
    // Counted once per created surface as width x height x bytes per pixel; a cache hit adds
    // nothing.
    CGraphicsDevice::Instance()->TrackCreatedTextureMemory(
        static_cast<int32_t>(desc.Width * desc.Height * CGraphicsDevice::GetFormatBytesPerPixel(desc.Format)));
    LogPrintf(g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    created->AddRef();  // the cache's own reference
    DepthCache().push_back(created);
    *surface = created;
    return D3D_OK;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Rebuilds the texture after a lost device; a target whose Create never reached the size
    // assignment has width 0 and returns null.
    if (m_pTexture == nullptr && m_pDevice != nullptr && m_Width != 0)
        CreateTexture();
    return m_pCopy ? m_pCopy : m_pTexture;
}

HRESULT CRenderToTexture::BeginScene(bool clear)
{
    if (!m_bValid) {
        LogPrintf(g_Log, "Error in %s, line %u\n", kSourceFile, __LINE__);
        return E_FAIL;
    }
    if (m_pTexture == nullptr) {
        const HRESULT hr = CreateTexture();
        if (FAILED(hr))
            return hr;
    }
    // Drops saved references left by a BeginScene that had no matching EndScene before saving new
    // ones.
    ReleaseSaved();
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (SUCCEEDED(hr))
        hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (SUCCEEDED(hr)) {
        hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
        if (hr == D3DERR_NOTFOUND)
            hr = D3D_OK;  // a device without a depth surface has none to restore
    }
    if (FAILED(hr)) {
        ReleaseSaved();
        Fail(__LINE__);
        return hr;
    }
    IDirect3DSurface9* surface = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &surface);
    // After a lost device the depth surface is requested again with the recorded size and format.
    // It then comes from the cache rather than from any external surface, and a failed request
    // leaves the target drawing without depth.
    if (SUCCEEDED(hr) && m_bUseDepth && m_pDepthSurface == nullptr) {
        if (FAILED(RequestDepth(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_pDepthSurface)))
            m_pDepthSurface = nullptr;
        m_bExternalDepth = false;
    }
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepthSurface : nullptr);
    // The level-0 reference from GetSurfaceLevel is dropped whether or not the binding worked.
    SafeRelease(surface);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr)) {
        // Puts back whatever was bound before, so a failure leaves the device as the caller had
        // it.
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        m_pDevice->SetViewport(&m_SavedViewport);
        ReleaseSaved();
        Fail(__LINE__);
        return hr;
    }
    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        // An external depth surface keeps its contents, such as depth drawn by another pass, while
        // stencil is cleared whenever the format has it.
        if (m_bUseDepth && m_pDepthSurface && !m_bExternalDepth)
            flags |= D3DCLEAR_ZBUFFER;
        if (m_bUseDepth && m_pDepthSurface && m_bDepthHasStencil)
            flags |= D3DCLEAR_STENCIL;
        m_pDevice->Clear(0, nullptr, flags, ToArgb(m_ClearColor), 1.0f, 0);
    }
    return D3D_OK;
}

HRESULT CRenderToTexture::EndScene()
{
    if (!m_bValid)
        return E_FAIL;
    // All three are restored even when one fails, and the first failure is the one returned.
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    const HRESULT depthResult = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (SUCCEEDED(hr))
        hr = depthResult;
    ReleaseSaved();
    const HRESULT viewportResult = m_pDevice->SetViewport(&m_SavedViewport);
    if (SUCCEEDED(hr))
        hr = viewportResult;
    if (FAILED(hr)) {
        Fail(__LINE__);
        return hr;
    }
    // Queued at most once between CopyDrawnForSampling calls, however many scenes are drawn; only
    // targets that keep a copy are queued.
    if (m_pCopy && !m_bCopyPending) {
        PendingCopies().push_back(this);
        m_bCopyPending = true;
    }
    return D3D_OK;
}

std::string CRenderToTexture::GetD3DFormatName(D3DFORMAT format)
{
    // The names this log has always printed: the Direct3D 9 formats up to the float and DXT ones,
    // without the later additions.
    switch (format) {
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_R8G8_B8G8:
    case D3DFMT_G8R8_G8B8:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_A1:
    case D3DFMT_A2B10G10R10_XR_BIAS:
    case D3DFMT_BINARYBUFFER:
        return "UNKNOWN FORMAT";
    default:
        break;
    }
    // Formats that the platform table has no name for also get the fallback.
    const char* name = platform::d3d9::GetFormatName(format);
    return name ? name : "UNKNOWN FORMAT";
}
