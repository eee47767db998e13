#pragma once
// The recording device of the fuzz targets that draw or load onto a device: one for the whole run.

#include "platform/d3d9/RecordingDevice.h"

namespace fuzz {

inline IDirect3DDevice9* RecordingDevice()
{
    static IDirect3DDevice9* device = [] {
        IDirect3D9* d3d = new platform::d3d9::RecordingDirect3D();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* made = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &made);
        return made;
    }();
    return device;
}

}  // namespace fuzz
