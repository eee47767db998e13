#pragma once
// One device per back end for a benchmark program's whole run: the recording device (0, calls not
// recorded) or the OpenGL device on SDL's offscreen driver (1); 256 x 128 with a depth buffer unless
// the program's first call asks for other parameters. Null when the back end gives none.

#include "platform/d3d9/RecordingDevice.h"
#include "tests/support/HeadlessGLDevice.h"

namespace bench {

inline IDirect3DDevice9* Device(int backend, D3DPRESENT_PARAMETERS pp = testing_support::HeadlessGLParameters(
                                                  256, 128, D3DFMT_X8R8G8B8, true))
{
    static IDirect3DDevice9* devices[2] = {};
    if (devices[backend])
        return devices[backend];
    IDirect3D9* d3d = nullptr;
    if (backend == 1) {
        devices[1] = testing_support::OpenHeadlessGLDevice(pp, D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3d);
        return devices[1];
    }
    d3d = new platform::d3d9::RecordingDirect3D();
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &devices[0]);
    if (devices[0])
        static_cast<platform::d3d9::RecordingDevice*>(devices[0])->SetRecordCalls(false);
    return devices[0];
}

}  // namespace bench
