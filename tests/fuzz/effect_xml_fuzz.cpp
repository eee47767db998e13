// An effect file's text read into an effect, as the effect manager reads a file of the main
// storage: the XML walk, the state vocabulary, declarations and shader code compiled and created
// on a recording device, and the one-line blocks of a meta effect.

#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/d3d9/RecordingDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = [] {
        auto* d3d = new platform::d3d9::RecordingDirect3D();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* created = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &created);
        static_cast<platform::d3d9::RecordingDevice*>(created)->SetRecordCalls(false);
        return created;
    }();
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    const char* text = reinterpret_cast<const char*>(data);
    Effect effect;
    EffectXmlReader reader(Device());
    reader.ReadEffect(text, size, effect);
    LogEffectMessages("Messages on load effect file fuzz.xml:\n", reader.GetMessages());
    // The copy and the technique copies rebind every record.
    const Effect copy(effect);
    (void)copy;
    Effect meta;
    meta.LoadMetaEffect(text, size);
    FormatCompileErrors(std::string(text, size), std::string(text, size));
    return 0;
}
