#pragma once
// One device per back end for a benchmark program's whole run: the recording device (0, calls not
// recorded) or the OpenGL device on SDL's offscreen driver (1); 256 x 128 with a depth buffer. Null
// when the back end gives none.

#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/RecordingDevice.h"

#include <cstdlib>

namespace bench {

inline IDirect3DDevice9* Device(int backend)
{
    static IDirect3DDevice9* devices[2] = {};
    if (devices[backend])
        return devices[backend];
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    IDirect3D9* d3d = backend == 0 ? new platform::d3d9::RecordingDirect3D() : platform::d3d9::CreateOpenGLDirect3D();
    if (d3d == nullptr)
        return nullptr;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 256;
    pp.BackBufferHeight = 128;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &devices[backend]);
    if (backend == 0 && devices[0])
        static_cast<platform::d3d9::RecordingDevice*>(devices[0])->SetRecordCalls(false);
    return devices[backend];
}

}  // namespace bench
