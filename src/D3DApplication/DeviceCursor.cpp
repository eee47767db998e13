/*
 * Copies an ARGB cursor picture into a scratch A8R8G8B8 surface and hands it to the device as its
 * cursor with the picture's hot spot. The surface is released once created, whether locking or
 * setting the cursor succeeded or not.
 */
#include "D3DApplication/DeviceCursor.h"

#include <cstring>

HRESULT SetDeviceCursor(IDirect3DDevice9* device, const platform::desktop::CursorImage& cursor)
{
    // Negative sizes clamp to 0, so such a picture gives 0 pixels and is refused, as is one whose
    // pixel array does not hold exactly width*height entries.
    const size_t pixels = static_cast<size_t>(cursor.width > 0 ? cursor.width : 0) *
                          static_cast<size_t>(cursor.height > 0 ? cursor.height : 0);
    if (!device || pixels == 0 || cursor.argb.size() != pixels)
        return E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = device->CreateOffscreenPlainSurface(static_cast<UINT>(cursor.width), static_cast<UINT>(cursor.height),
                                                     D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
        for (int y = 0; y < cursor.height; ++y) {
            // Rows are found through the surface's pitch, which can be larger than width*4.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(locked.pBits) +
                                                         static_cast<size_t>(y) * locked.Pitch);
            for (int x = 0; x < cursor.width; ++x) {
                const std::uint32_t argb = cursor.argb[static_cast<size_t>(y) * cursor.width + x];
                // A pixel with alpha 0 becomes all zero, dropping whatever colour it carried.
                row[x] = (argb >> 24) == 0 ? 0 : argb;
            }
        }
        surface->UnlockRect();
        hr = device->SetCursorProperties(static_cast<UINT>(cursor.hotX), static_cast<UINT>(cursor.hotY), surface);
    }
    surface->Release();
    return hr;
}
