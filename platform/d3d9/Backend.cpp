/*
 * Keeps a process-wide table of back-end factories and the default back end behind one mutex, and
 * builds Direct3D objects from it. The recording back end is built directly and needs no table
 * entry; any other back end yields null until its factory is registered, so choosing OpenGL as the
 * default before that makes Direct3DCreate9 return null. The file also holds the process-wide
 * hidden-window flag and the video-memory helpers, and implements the D3DPERF calls: Begin and End
 * do nothing, SetMarker labels the draw profile and GetStatus reports whether draws are timed.
 */
#include "platform/d3d9/Backend.h"

#include "platform/d3d9/DrawProfile.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/desktop/Displays.h"

#include <atomic>
#include <algorithm>
#include <limits>

#include <map>
#include <mutex>

namespace platform::d3d9 {
namespace {

// Only reached through GetRegistry, so every read and write of the table and the default happens
// under lock.
struct Registry {
    std::mutex lock;
    std::map<Backend, BackendFactory> factories;
    Backend current = Backend::Recording;
};

Registry& GetRegistry()
{
    // A function-local static is built on the first call, so registration from static initialisers
    // in other files still finds it.
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterBackend(Backend backend, BackendFactory factory)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering a back end again replaces its earlier factory.
    r.factories[backend] = std::move(factory);
}

void SetDefaultBackend(Backend backend)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.current = backend;
}

Backend GetDefaultBackend()
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.current;
}

IDirect3D9* CreateDirect3D(Backend backend)
{
    // Recording never looks in the table, so it works even if nothing was ever registered.
    if (backend == Backend::Recording)
        return new RecordingDirect3D();
    BackendFactory factory;
    {
        Registry& r = GetRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.factories.find(backend);
        if (it == r.factories.end())
            return nullptr;
        // The factory is copied out and called after the lock is released, so a slow or reentrant
        // factory does not block or deadlock the registry.
        factory = it->second;
    }
    // An empty std::function registered for a back end counts as not available.
    return factory ? factory() : nullptr;
}

std::uint64_t AdapterVideoMemory(IDirect3D9* d3d, UINT adapter)
{
    if (!d3d || adapter >= d3d->GetAdapterCount())
        return 0;
    // The recording object keeps its own per-adapter figure; the bounds check above makes the
    // index valid.
    if (auto* recording = dynamic_cast<RecordingDirect3D*>(d3d))
        return recording->Adapters[adapter].VideoMemoryBytes;
    // The OpenGL back end: every monitor is driven by the one GPU the survey sees.
    return desktop::MachineGpu().videoMemoryBytes;
}

namespace {
std::atomic<bool> g_deviceWindowsHidden{false};
}  // namespace

void SetDeviceWindowsHidden(bool hidden) { g_deviceWindowsHidden = hidden; }

bool DeviceWindowsHidden() { return g_deviceWindowsHidden; }

UINT VideoMemoryAsUint(std::uint64_t bytes)
{
    // Values above the UINT range are capped, e.g. 6 GiB (6442450944 bytes) becomes 4294967295.
    return static_cast<UINT>(std::min<std::uint64_t>(bytes, std::numeric_limits<UINT>::max()));
}

}  // namespace platform::d3d9

IDirect3D9* Direct3DCreate9(UINT)
{
    return platform::d3d9::CreateDirect3D(platform::d3d9::GetDefaultBackend());
}

int D3DPERF_BeginEvent(D3DCOLOR, const wchar_t*) { return 0; }
int D3DPERF_EndEvent() { return 0; }
void D3DPERF_SetMarker(D3DCOLOR, const wchar_t* name) { platform::d3d9::profile::SetLabel(name); }
DWORD D3DPERF_GetStatus() { return platform::d3d9::profile::g_DrawsTimed ? 1 : 0; }
