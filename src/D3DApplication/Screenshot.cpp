/*
 * Copies the device's front buffer into a system-memory surface sized to the adapter's current
 * display mode and saves it as a JPEG. When the caller gives no file name, it picks an unused
 * numbered name. Every failure throws, after releasing the surface if one was created. The return
 * value is always 0.
 */
#include "D3DApplication/Screenshot.h"

#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/system/Paths.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

std::string GetScreenshotFileName(const std::string& prefix, const std::string& folder)
{
    // An empty folder falls back to the pictures directory, and if that is also empty, to the
    // temporary directory.
    std::string dir = folder.empty() ? platform::system::PicturesDir() : folder;
    if (dir.empty())
        dir = platform::system::TempDir();
    std::string name;
    for (int n = 1; n <= 999; ++n) {
        char number[16];
        // %.2i pads to at least two digits: 7 gives "07", while 123 stays "123".
        std::snprintf(number, sizeof number, "%.2i", n);
        name = dir + "/" + prefix + " Screenshot " + number + ".jpg";
        std::error_code ignored;
        // A filesystem error makes exists report false, so a path that cannot be checked is taken
        // as free.
        if (!std::filesystem::exists(name, ignored))
            return name;
    }
    // Reached only when all 999 names exist; the last name built, number 999, is returned and will
    // be overwritten.
    return name;
}

int TakeScreenshot(UINT adapter, bool useSwapChain, IDirect3DDevice9* device, const std::string& prefix,
                   const std::string& fileName)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    const std::string file = fileName.empty() ? GetScreenshotFileName(prefix) : fileName;
    D3DDISPLAYMODE mode{};
    IDirect3D9* d3d = nullptr;
    // If the Direct3D object cannot be fetched, the mode stays zero-initialized and the surface is
    // requested at that size.
    if (SUCCEEDED(device->GetDirect3D(&d3d))) {
        d3d->GetAdapterDisplayMode(adapter, &mode);
        d3d->Release();
    }
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr)))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(device->GetFrontBufferData(useSwapChain ? adapter : 0, surface))) {
        surface->Release();
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    }
    const HRESULT saved = D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr);
    surface->Release();
    if (FAILED(saved))
        throw std::runtime_error("Function \"Screenshot\": The file \"" + file + "\" could not be created.");
    return 0;
}
