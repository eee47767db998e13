// Effect files through D3DXCreateEffect on a recording device: preprocessing with defines, the
// effect constructs, the pass shaders' compiles and the parameter bindings. The first byte picks
// the defines (bit n set: the n-th of the water effect's defines).

#include "fuzz/FuzzSupport.h"
#include "support/SilentRecordingDevice.h"
#include "platform/d3dx9/D3DX9Effect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    IDirect3DDevice9* device = testing_support::SharedSilentRecordingDevice();
    if (size == 0 || !device)
        return 0;
    static const char* const kDefines[] = {"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE",
                                           "USE_REFRACTION_TEXTURE", "USE_REFLECTION_DEPTH_TEXTURE"};
    std::vector<D3DXMACRO> defines;
    for (unsigned i = 0; i < 4; ++i)
        if (data[0] & (1u << i))
            defines.push_back({kDefines[i], ""});
    defines.push_back({nullptr, nullptr});
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (SUCCEEDED(D3DXCreateEffect(device, data + 1, static_cast<UINT>(size - 1), defines.data(), nullptr, 0,
                                   nullptr, &effect, &errors))) {
        UINT passes = 0;
        effect->Begin(&passes, 0);
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            effect->EndPass();
        }
        effect->End();
        effect->Release();
    }
    if (errors)
        errors->Release();
    return 0;
}
