#pragma once
// Objects of the OpenGL back end (internal to platform/d3d9).

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/GLFixedFunction.h"
#include "platform/d3d9/GLFunctions.h"
#include "platform/d3d9/GLPresenter.h"
#include "platform/d3d9/GLStateShadow.h"
#include "platform/desktop/Displays.h"
#include "platform/desktop/InputQueries.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::desktop {
class GLWindow;
}

namespace platform::d3d9 {

class GLDevice;

// How a Direct3D format lives in GL. Formats GL has no layout for are converted to BGRA8 at upload
// (Convert), and depth formats become a depth-stencil renderbuffer.
struct GLFormat {
    GLenum Internal = 0;
    GLenum Format = 0;
    GLenum Type = 0;
    GLint Swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool Compressed = false;
    bool Convert = false;
    // Block-compressed, but stored decoded as BGRA8: a renderer on the processor decodes a block for
    // every texel it samples, which made a plain textured plane cost several times its decoded form.
    bool Decompress = false;
    bool Depth = false;
    bool Valid = false;
};
GLFormat GetGLFormat(D3DFORMAT format);

// Common part of every object of a device: the device link (cut when the device goes first) and
// the reference count.
class GLObject {
public:
    explicit GLObject(GLDevice* device);
    virtual ~GLObject();
    GLObject(const GLObject&) = delete;
    GLObject& operator=(const GLObject&) = delete;
    GLDevice* Device() const { return m_device; }
    // The device is going: free GL names now, while the context lives.
    virtual void DeviceGone();
    bool DefaultPool = false;
    bool Implicit = false;

protected:
    HRESULT GetDeviceImpl(IDirect3DDevice9** ppDevice);
    GLDevice* m_device;
};

template <class Interface>
class GLCounted : public Interface, public GLObject {
public:
    explicit GLCounted(GLDevice* device) : GLObject(device) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ULONG m_refs = 1;
};

template <class Interface>
class GLResource : public GLCounted<Interface> {
public:
    GLResource(GLDevice* device, D3DPOOL pool) : GLCounted<Interface>(device) { this->DefaultPool = pool == D3DPOOL_DEFAULT; }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceImpl(ppDevice); }
    HRESULT SetPrivateData(const GUID&, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPrivateData(const GUID&, void*, DWORD*) override { return D3DERR_NOTFOUND; }
    HRESULT FreePrivateData(const GUID&) override { return D3DERR_NOTFOUND; }
    DWORD SetPriority(DWORD priority) override
    {
        const DWORD old = m_priority;
        m_priority = priority;
        return old;
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}

private:
    DWORD m_priority = 0;
};

// One level of one face: its CPU copy (lockable textures) in the tight Direct3D layout.
struct GLLevel {
    UINT Width = 0, Height = 0;
    std::vector<uint8_t> Bytes;
    bool Locked = false;
    bool ReadOnlyLock = false;
    RECT LockedRect{};  // what the open lock covers: only that goes up at Unlock
};

class GLSurface;

// 2D and cube textures share this: GL texture name, levels and sampler parameters last applied.
class GLTextureStore {
public:
    GLTextureStore(GLDevice* device, GLenum target, UINT width, UINT height, UINT levels, DWORD usage,
                   D3DFORMAT format, D3DPOOL pool);
    ~GLTextureStore();
    void Free();
    bool Create();  // false when GL refuses the format or size

    GLDevice* Device;
    GLenum Target;
    GLuint Name = 0;
    D3DFORMAT Format;
    GLFormat Gl;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width, Height, LevelCount, FaceCount;
    std::vector<GLLevel> Levels;  // face * LevelCount + level
    std::vector<GLSurface*> Surfaces;
    GLint BaseLevel = 0;  // GL_TEXTURE_BASE_LEVEL as last set
    D3DTEXTUREFILTERTYPE AutoGen = D3DTEXF_LINEAR;
    DWORD Lod = 0;

    bool Lockable() const { return !(Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || Pool != D3DPOOL_DEFAULT; }
    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);
    void Upload(UINT face, UINT level);
    void UploadRect(UINT face, UINT level, const RECT& rect);
    GLenum FaceTarget(UINT face) const { return Target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : Target; }
    D3DSURFACE_DESC LevelDesc(UINT level) const;
    GLSurface* Surface(IUnknown* container, GLDevice* device, UINT face, UINT level);
};

class GLTexture final : public GLResource<IDirect3DTexture9> {
public:
    GLTexture(GLDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~GLTexture() override;
    void DeviceGone() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return Store.Lod; }
    DWORD GetLevelCount() override { return Store.LevelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return Store.AutoGen; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
    GLTextureStore Store;
};

class GLCubeTexture final : public GLResource<IDirect3DCubeTexture9> {
public:
    GLCubeTexture(GLDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~GLCubeTexture() override;
    void DeviceGone() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return Store.Lod; }
    DWORD GetLevelCount() override { return Store.LevelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return Store.AutoGen; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
    GLTextureStore Store;
};

GLTextureStore* AsTextureStore(IDirect3DBaseTexture9* texture);

// A surface: a level of a texture (counting on the texture), or one of its own: a colour target
// (GL texture), a depth-stencil renderbuffer, or CPU memory only (offscreen plain, system memory).
class GLSurface final : public GLResource<IDirect3DSurface9> {
public:
    GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, bool lockable);
    GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, IUnknown* container, GLTextureStore* store, UINT face,
              UINT level);
    ~GLSurface() override;
    void DeviceGone() override;
    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    bool Create();
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    bool IsDepth() const { return m_desc.Usage & D3DUSAGE_DEPTHSTENCIL; }
    // Attaches this surface to the bound framebuffer of the given binding.
    void Attach(GLenum attachment, GLenum framebuffer = GL_DRAW_FRAMEBUFFER) const;
    // Whether GL holds the pixels (render target, texture level) or only CPU memory does.
    bool OnGpu() const { return m_store || m_texture || m_renderbuffer; }
    // Pixels of a CPU-only surface, or of a level's CPU copy; null when GL holds them only.
    GLLevel* Cpu();
    // Reads the whole surface from GL into out (tight Direct3D layout of the surface's format).
    bool ReadBack(std::vector<uint8_t>& out) const;
    // The same into memory of exactly the level's size (a system-memory copy read every frame).
    bool ReadBackInto(uint8_t* out, size_t size) const;
    // Writes the whole surface from bytes in its tight layout.
    void WriteFull(const uint8_t* bytes);
    // Copies a rectangle of this colour surface, unscaled, into another of the same format with
    // glCopyImageSubData; false when either is not a colour texture level GL holds.
    bool CopyImageTo(const GLSurface& dest, const RECT& from, LONG toX, LONG toY) const;
    // Trades GL colour textures with a surface of the same description (both own one).
    void ExchangeTexture(GLSurface& other) { std::swap(m_texture, other.m_texture); }
    // The GL texture of a colour target of its own (0 for other surfaces).
    GLuint OwnTexture() const { return m_texture; }

private:
    D3DSURFACE_DESC m_desc;
    bool m_lockable;
    IUnknown* m_container = nullptr;
    GLTextureStore* m_store = nullptr;
    UINT m_face = 0, m_level = 0;
    GLuint m_texture = 0;       // colour target of its own
    GLuint m_renderbuffer = 0;  // depth stencil
    GLLevel m_cpu;              // offscreen plain or the copy while locked
    bool m_locked = false;
};

GLSurface* AsGLSurface(IDirect3DSurface9* surface);

template <class Interface, class Desc>
class GLBuffer final : public GLResource<Interface> {
public:
    GLBuffer(GLDevice* device, const Desc& desc, GLenum target);
    ~GLBuffer() override;
    void DeviceGone() override;
    D3DRESOURCETYPE GetType() override { return m_desc.Type; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    GLuint Name() const { return m_name; }
    const Desc& Description() const { return m_desc; }
    const uint8_t* Bytes() const { return m_bytes.data(); }

private:
    Desc m_desc;
    GLenum m_target;
    GLuint m_name = 0;
    std::vector<uint8_t> m_bytes;
    unsigned m_locks = 0;
    UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
    bool m_discard = false;
};

using GLVertexBuffer = GLBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using GLIndexBuffer = GLBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class GLVertexDeclaration final : public GLCounted<IDirect3DVertexDeclaration9> {
public:
    GLVertexDeclaration(GLDevice* device, std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf = 0)
        : GLCounted(device), Elements(std::move(elements)), Fvf(fvf)
    {
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
    std::vector<D3DVERTEXELEMENT9> Elements;  // end marker included
    DWORD Fvf;
};

template <class Interface>
class GLShader final : public GLCounted<Interface> {
public:
    GLShader(GLDevice* device, std::vector<DWORD> tokens, std::shared_ptr<const shadercompiler::CompiledShader> compiled,
             uint32_t id)
        : GLCounted<Interface>(device), Tokens(std::move(tokens)), Compiled(std::move(compiled)), Id(id)
    {
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* data, UINT* size) override
    {
        if (!size)
            return D3DERR_INVALIDCALL;
        const UINT bytes = static_cast<UINT>(Tokens.size() * sizeof(DWORD));
        if (data) {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::copy(Tokens.begin(), Tokens.end(), static_cast<DWORD*>(data));
        }
        *size = bytes;
        return D3D_OK;
    }
    std::vector<DWORD> Tokens;
    std::shared_ptr<const shadercompiler::CompiledShader> Compiled;
    uint32_t Id;
};

class GLQuery final : public GLCounted<IDirect3DQuery9> {
public:
    GLQuery(GLDevice* device, D3DQUERYTYPE type);
    ~GLQuery() override;
    void DeviceGone() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

private:
    D3DQUERYTYPE m_type;
    GLuint m_name = 0;
    GLsync m_fence = nullptr;  // event queries: signalled when the commands before Issue are done
    bool m_active = false;
    bool m_issued = false;
};

// The implicit swap chain shows in the device's window; an additional one has a window of its own
// (on another monitor when full screen) sharing the device's context.
class GLSwapChain final : public GLCounted<IDirect3DSwapChain9> {
public:
    GLSwapChain(GLDevice* device, GLSurface* backBuffer);
    GLSwapChain(GLDevice* device, GLSurface* backBuffer, std::unique_ptr<desktop::GLWindow> window,
                const D3DPRESENT_PARAMETERS& params);
    ~GLSwapChain() override;
    void DeviceGone() override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    GLSurface* BackBuffer() const { return m_backBuffer; }
    desktop::GLWindow* Window() const { return m_window.get(); }

private:
    GLSurface* m_backBuffer;
    std::unique_ptr<desktop::GLWindow> m_window;  // additional chains only
    D3DPRESENT_PARAMETERS m_params{};
};

class GLDirect3D final : public IDirect3D9 {
public:
    GLDirect3D();
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                        D3DFORMAT TargetFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // A full-screen device holds its adapter at the device's mode while it lives, as a mode switch
    // would: the adapter's display mode (and so a screenshot's size) is then the device's. Null
    // gives the adapter back to its desktop mode.
    void HoldAdapterMode(UINT adapter, const D3DDISPLAYMODE* mode);

private:
    ~GLDirect3D() override = default;
    // The adapter's modes, surveyed once: the X server's XRandR modes of its monitor when SDL
    // draws on X11 and sees the same monitors, else the desktop mode alone.
    const std::vector<D3DDISPLAYMODE>& Modes(UINT adapter);

    ULONG m_refs = 1;
    std::vector<std::vector<D3DDISPLAYMODE>> m_Modes;
    std::vector<std::pair<UINT, D3DDISPLAYMODE>> m_HeldModes;
};

D3DCAPS9 GLDeviceCaps();

// The modes an adapter offers in 32-bit colour: the desktop mode and the monitor's offered modes
// of that depth, each size and refresh rate once, in the order offered (the desktop mode first).
std::vector<D3DDISPLAYMODE> AdapterModeList(const D3DDISPLAYMODE& desktop,
                                            const std::vector<desktop::DisplayMode>& offered);

// Elements of the declaration an FVF code stands for (end marker included); empty when invalid.
std::vector<D3DVERTEXELEMENT9> DeclarationFromFvf(DWORD fvf);

class GLDevice final : public IDirect3DDevice9 {
public:
    static constexpr UINT kStages = DeviceState::kStages;
    static constexpr UINT kSamplers = 16;  // texture units a draw binds (pixel samplers)
    static constexpr UINT kStreams = 16;

    // Null (with a log line) when no window with a usable context can be made.
    static GLDevice* Create(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior,
                            const D3DPRESENT_PARAMETERS& params);

    // ---- Hooks -----------------------------------------------------------------------------
    void Lose() { m_lost = true; m_lostReported = false; }
    bool PresentedFrame(UINT* width, UINT* height, std::vector<uint32_t>* pixels);
    bool WindowPixels(UINT* width, UINT* height, std::vector<uint32_t>* pixels);
    size_t FixedProgramCount() const { return m_fixedPrograms.size(); }
    unsigned long FramesShownFromThread() const { return m_presenter ? m_presenter->FramesShown() : 0; }
    desktop::GLWindow* MainWindow() const { return m_window.get(); }

    // ---- Used by the device's objects ------------------------------------------------------
    void Track(GLObject* object) { m_live.insert(object); }
    void Untrack(GLObject* object) { m_live.erase(object); }
    GLuint ReadFramebuffer() const { return m_readFbo; }
    // llvmpipe or softpipe: GL renders on the processor.
    bool RendersOnCpu() const { return m_rendersOnCpu; }
    void TargetsChanged() { m_targetsDirty = true; }
    void TextureDeleted(GLuint name) { m_gl.TextureDeleted(name); }
    // Binds a texture on the unit uploads use, through the shadow.
    void BindForUpload(GLenum target, GLuint name) { m_gl.BindTexture(kUploadUnit, target, name); }
    static constexpr unsigned kUploadUnit = 15;
    void BufferDeleted(GLuint name)
    {
        if (m_boundIndexBuffer == name)
            m_boundIndexBuffer = 0;
    }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    // Shows an additional swap chain's back buffer in its window.
    HRESULT PresentChain(GLSwapChain* chain);
    void ChainGone(GLSwapChain* chain);

    // ---- IDirect3DDevice9 ------------------------------------------------------------------
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    // The device cursor is the window system's pointer over the device's windows, with the
    // picture of an A8R8G8B8 surface; shown by ShowCursor, hidden there otherwise.
    HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL bShow) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9** pSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT GetNumberOfSwapChains() override { return static_cast<UINT>(1 + m_extraChains.size()); }
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, void* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, void* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, void* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, void* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               void* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      void* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, void* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT SetSoftwareVertexProcessing(BOOL) override { return D3D_OK; }
    BOOL GetSoftwareVertexProcessing() override { return FALSE; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

private:
    GLDevice(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& params);
    ~GLDevice() override;

    struct Stream {
        IDirect3DVertexBuffer9* Buffer = nullptr;
        UINT Offset = 0;
        UINT Stride = 0;
    };
    // GL state groups a Direct3D state feeds; a change marks its group for the next draw, and the
    // shadow then sends only the GL values that differ.
    enum Dirty : uint32_t {
        kDirtyViewport = 1, kDirtyScissor = 2, kDirtyDepth = 4, kDirtyBlend = 8, kDirtyColorMask = 16,
        kDirtyRaster = 32, kDirtyStencil = 64, kDirtyClip = 128, kDirtyAllGroups = 255
    };
    // Uniform groups of the fixed-function stages; a program uploads a group when its serial moved.
    enum FixedGroup {
        kGroupWorld, kGroupViewProj, kGroupTexture, kGroupViewport, kGroupClip, kGroupMaterial, kGroupLights,
        kGroupMisc, kFixedGroups
    };
    struct Program {
        GLuint Name = 0;
        std::vector<GLint> Locations;
        std::array<uint64_t, kFixedGroups> Uploaded{};  // serial of each group as last uploaded
    };
    // Registers of one stage that changed since they were last uploaded.
    struct RegisterUpload {
        ConstantRange Floats{0, DeviceState::kVertexConstants};
        bool Ints = true, Bools = true;
    };
    // Direct3D sampler states that make up a GL sampler object.
    struct SamplerKey {
        DWORD Min, Mag, Mip, U, V, W, Border, LodBias, Anisotropy;
        bool operator==(const SamplerKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
    };
    struct SamplerKeyHash {
        size_t operator()(const SamplerKey& k) const;
    };

    bool InitContext();
    // Whether the object was made by this device and still has its GL names. Another device's
    // object (or one left over from a released device) is refused, as the debug runtime does:
    // its names mean nothing in this context. The first refusal is logged.
    bool IsOwnObject(IUnknown* object, const char* what);
    bool CreateImplicitSurfaces();
    void ReleaseImplicitSurfaces();
    // Full screen: the adapter shows this device's mode; windowed: its desktop's.
    void HoldAdapterMode();
    void SetDefaultStates();
    void UnbindAll();
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT count) const;
    bool BindTargets();
    void ApplyRasterState();
    void Touch(FixedGroup group) { m_groupSerials[group] = ++m_serialCounter; }
    void TouchAllGroups();
    void MarkRenderState(D3DRENDERSTATETYPE state);
    GLuint SamplerObject(const std::array<DWORD, DeviceState::kSamplerStates>& states);
    void UploadRegisters(bool pixel);
    bool StreamUserVertices(const void* vertices, UINT bytes, UINT stride, UINT* firstVertex);
    // Keeps the presented frame before anything draws over it, when a read-back asked for it.
    void KeepPresentedFrame()
    {
        m_wroteSincePresent = true;
        if (m_backHoldsPresented)
            KeepPresentedFrameNow();
    }
    void KeepPresentedFrameNow();
    // The gamma ramp is applied to the picture the window shows (never to the monitor): with a ramp
    // that changes 8-bit colours, Present draws the back buffer through it instead of copying it.
    bool GammaChangesColours() const;
    bool PresentThroughGamma(GLint width, GLint height, int windowWidth, int windowHeight);
    void ReleaseGammaObjects();
    // Copies the frame to the window (through the gamma ramp when it changes colours) and swaps.
    void ShowInWindow(const GLSurface& frame);
    // Present of a frame while frames come steadily: the back buffer trades its texture with the
    // spare surface, which keeps the frame until the window gets it at the next draw, Present or
    // read-back. The copy to the window waits for the rasterizer to finish the frame; later, that
    // wait has run alongside the CPU's work on the next frame. False when it cannot be done.
    bool PresentLate(GLSurface& back);
    // Gives the window the frame that PresentLate kept, if any.
    void HandOverLateFrame()
    {
        if (m_lateFramePending)
            HandOverLateFrameNow();
    }
    void HandOverLateFrameNow();
    // The presenting thread, when it suits the device and VELLMOOR_PRESENT_THREAD is not "0".
    void StartPresenter(bool visible);
    bool PrepareDraw(bool user, UINT userStride);
    void BuildFixedKey(FixedFunctionKey& key) const;
    Program* FixedProgram();
    Program* ShaderProgram();
    // One stage translated, the other fixed-function.
    Program* MixedProgram();
    void RefreshFixedKey();
    void SetStageSamplers(GLuint program);  // stage n's sampler "Sn" on unit n
    void SetShaderSamplers(GLuint program, const shadercompiler::CompiledShader& pixel);
    void BindRegisterFiles();
    std::array<std::array<float, 4>, 6> EnabledClipPlanes() const;
    void UploadFixedConstants(Program& program);
    void UploadShaderConstants(Program& program);
    template <class Interface>
    HRESULT CreateShader(const DWORD* function, bool pixel, Interface** out);
    void BindTextures(bool programmable);
    bool BindAttributes(bool user, UINT userStride);
    // The bound attributes serve the streams' new offsets by a vertex shift; false when they cannot.
    bool ShiftBoundStreams();
    // After the context's vertex-array state was made anew or lost track of.
    void ForgetAttributeState();
    GLuint Link(const std::string& vs, const std::string& fs,
                std::string* error);
    void UpdateViewportUniforms();
    const std::vector<D3DVERTEXELEMENT9>* CurrentElements() const;

    GLDirect3D* m_d3d;
    ULONG m_refs = 1;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_params{};
    std::unique_ptr<desktop::GLWindow> m_window;
    // Shows late frames from a thread of its own (a CPU renderer in an X window); else null.
    std::unique_ptr<GLPresenter> m_presenter;

    std::set<GLObject*> m_live;
    GLSwapChain* m_swapChain = nullptr;
    std::vector<GLSwapChain*> m_extraChains;  // not referenced: each removes itself when released
    GLSurface* m_autoDepth = nullptr;

    GLuint m_drawFbo = 0, m_readFbo = 0, m_frontFbo = 0, m_vao = 0;
    // Streaming rings of the UP draws: written ahead, orphaned when full.
    static constexpr size_t kUserRingBytes = 4u << 20;
    GLuint m_upVertexRing = 0, m_upIndexRing = 0;
    size_t m_upVertexPos = 0, m_upIndexPos = 0;
    GLuint m_registerBuffers[2] = {};  // the vertex and pixel register files as uniform blocks
    RegisterUpload m_registerDirty[2];
    std::vector<uint8_t> m_registerBytes;
    GLuint m_frontTexture = 0;  // copy of the last presented frame, made only once a read-back asked
    UINT m_presentedWidth = 0, m_presentedHeight = 0, m_frontWidth = 0, m_frontHeight = 0;
    bool m_hasPresented = false;
    bool m_backHoldsPresented = false;  // nothing has drawn into the back buffer since Present
    bool m_frontWanted = false;     // a read-back asked for presented frames
    bool m_frontKept = false;       // m_frontTexture holds the presented frame
    GLSurface* m_lateFrame = nullptr;  // made at the first late Present; holds the frame presented late
    bool m_lateFramePending = false;   // the window has not got it yet
    bool m_presentedLate = false;      // the last presented frame is the one m_lateFrame holds
    bool m_drewSincePresent = false;   // a draw call since the last Present
    bool m_wroteSincePresent = false;  // a draw, clear or copy that may have written the back buffer
    double m_lastPresentSeconds = -1.0;  // monotonic wall time of the last Present

    DeviceState m_state;
    std::array<IDirect3DBaseTexture9*, DeviceState::kSamplers> m_textures{};  // by sampler slot
    std::array<Stream, kStreams> m_streams{};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    DWORD m_fvf = 0;
    std::unordered_map<DWORD, std::vector<D3DVERTEXELEMENT9>> m_fvfElements;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    std::array<IDirect3DSurface9*, 4> m_renderTargets{};
    IDirect3DSurface9* m_depthStencil = nullptr;
    D3DGAMMARAMP m_gamma{};
    // Present through the gamma ramp: the ramp as a 256x1 texture, a copy of the back buffer, the
    // program, made on first use (a failure is logged once and the picture stays uncorrected).
    GLuint m_gammaProgram = 0, m_gammaRamp = 0, m_gammaFrame = 0, m_gammaFbo = 0, m_gammaVao = 0;
    GLint m_gammaFrameWidth = 0, m_gammaFrameHeight = 0;
    bool m_gammaRampDirty = true;
    bool m_gammaFailed = false;
    BOOL m_cursorShown = FALSE;
    platform::desktop::CursorImage m_cursorImage;  // no pixels until SetCursorProperties

    bool m_inScene = false;
    bool m_lost = false;
    bool m_lostReported = false;

    // What must be sent to GL before the next draw.
    GLStateShadow m_gl;
    bool m_targetsDirty = true;
    struct TargetIdentity {
        const void* surface = nullptr;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        UINT width = 0, height = 0;
        bool operator==(const TargetIdentity&) const = default;
    };
    // Sets of targets (4 colour targets and the depth surface) found complete; a frame switches
    // between a few of them, and asking GL makes a threaded GL dispatch wait for its thread.
    using TargetSet = std::array<TargetIdentity, 5>;
    static constexpr size_t kKnownTargetSets = 32;
    std::vector<TargetSet> m_completeTargets;
    uint32_t m_dirty = kDirtyAllGroups;
    bool m_keyDirty = true;
    bool m_attributesDirty = true;
    bool m_attributesUser = false;  // attributes point into the UP ring (with m_attributesStride)
    UINT m_attributesStride = 0;
    // Meshes packed into one shared buffer differ only in their stream offsets: the attributes stay
    // bound at the offsets below and a draw reaches its vertices m_vertexShift vertices further on
    // (in its base or first vertex), which spares the driver a new vertex layout per draw.
    bool m_streamOffsetsMoved = false;
    std::array<UINT, kStreams> m_boundStreamOffsets{};
    uint32_t m_boundStreams = 0;  // streams the bound attributes read
    INT m_vertexShift = 0;
    // The enabled attribute arrays (when known), and for each disabled location the constant it was
    // last given (an index into the defaults of BindAttributes; -1: unknown).
    bool m_attributesKnown = false;
    uint32_t m_enabledAttributes = 0;
    std::array<int8_t, 16> m_attributeDefaults{};
    uint32_t m_samplerDirty = 0xFFFF;  // texture units whose sampler states changed
    std::array<GLuint, kSamplers> m_unitSamplers{};
    std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> m_samplerObjects;
    std::array<uint64_t, kFixedGroups> m_groupSerials{};
    uint64_t m_serialCounter = 0;
    FixedFunctionKey m_key{};
    std::string m_keyBytes;
    std::unordered_map<std::string, Program> m_fixedPrograms;
    std::unordered_map<uint64_t, Program> m_shaderPrograms;
    std::unordered_map<std::string, Program> m_mixedPrograms;  // key bytes + shader id + stage
    Program* m_currentProgram = nullptr;
    bool m_currentProgrammable = false;
    GLuint m_boundIndexBuffer = 0;  // in the vertex array object
    UINT m_targetHeight = 0, m_targetWidth = 0;
    uint32_t m_nextShaderId = 1;
    bool m_unsupportedLogged = false;
    bool m_rendersOnCpu = false;
    bool m_copiesImages = false;  // glCopyImageSubData (GL 4.3 or ARB_copy_image)
    // On a renderer on the processor the driver hands its queued draws to its raster threads at a
    // flush, a change of target or the end of the frame; a flush every so many draws lets them
    // rasterize while this thread prepares the next draws, instead of after the last.
    static constexpr uint32_t kCpuFlushDraws = 100;
    uint32_t m_drawsSinceFlush = 0;
    bool m_foreignObjectLogged = false;
};

}  // namespace platform::d3d9
