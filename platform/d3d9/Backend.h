#pragma once
// Choosing the implementation behind the device API. The recording back end is always present;
// the OpenGL back end registers its factory when it is linked in. Direct3DCreate9 uses the
// process-wide choice, so engine code never names a back end.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <functional>

namespace platform::d3d9 {

enum class Backend {
    Recording,  // in memory, no display: resources keep their bytes, calls are recorded
    OpenGL,     // OpenGL 3.3 core with Direct3D conventions
};

using BackendFactory = std::function<IDirect3D9*()>;

// Installs the factory of a back end (the OpenGL back end calls this for itself).
void RegisterBackend(Backend backend, BackendFactory factory);

// The back end that Direct3DCreate9 uses from now on; the recording one until changed.
void SetDefaultBackend(Backend backend);
Backend GetDefaultBackend();

// A new Direct3D object of the given back end (one reference); null when it is not available.
IDirect3D9* CreateDirect3D(Backend backend);

// Wallpaper: the windows of devices created from now on stay unmapped; the desktop's wallpaper
// host shows them (or keeps them hidden and takes the frames by read-back).
void SetDeviceWindowsHidden(bool hidden);
bool DeviceWindowsHidden();
// The window system's id of the device's window (an X11 window); 0 for the recording device and
// where the video driver has no such windows.
unsigned long DeviceWindowId(IDirect3DDevice9* device);

// The video memory in bytes of the GPU behind an adapter, as the machine reports it (the display
// survey's figure, see platform/desktop/Displays.h; the recording adapter's own); 0 when the
// machine gives none or the adapter does not exist.
std::uint64_t AdapterVideoMemory(IDirect3D9* d3d, UINT adapter);

// The same figure as a device's UINT answer (GetAvailableTextureMem), capped at the largest.
UINT VideoMemoryAsUint(std::uint64_t bytes);

}  // namespace platform::d3d9
