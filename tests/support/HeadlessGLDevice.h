#pragma once
// The headless OpenGL device of the pixel tests and GL benchmarks: SDL's offscreen driver (Mesa's
// llvmpipe, no display). Free of the test framework, so benchmarks can use it too.

#include "platform/d3d9/GLBackend.h"

#include <cstdlib>

namespace testing_support {

inline D3DPRESENT_PARAMETERS HeadlessGLParameters(UINT width, UINT height, D3DFORMAT format, bool depth)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = depth ? D3DFMT_D24S8 : D3DFMT_UNKNOWN;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// The square A8R8G8B8 back buffer of the pixel tests.
inline D3DPRESENT_PARAMETERS HeadlessGLParameters(UINT size, bool depth)
{
    return HeadlessGLParameters(size, size, D3DFMT_A8R8G8B8, depth);
}

// Null when no device could be made; *d3d may be set even then. The caller releases both objects.
inline IDirect3DDevice9* OpenHeadlessGLDevice(D3DPRESENT_PARAMETERS pp, DWORD behaviour, IDirect3D9** d3d)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // No shader disk cache: its worker thread can still be running when LeakSanitizer stops the
    // process at exit, and the tests need no cache.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    *d3d = platform::d3d9::CreateOpenGLDirect3D();
    if (!*d3d)
        return nullptr;
    IDirect3DDevice9* device = nullptr;
    if ((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behaviour, &pp, &device) != D3D_OK)
        return nullptr;
    return device;
}

}  // namespace testing_support
