// An effect file's text read into an effect, as the effect manager reads a file of the main
// storage: the XML walk, the state vocabulary, declarations and shader code compiled and created
// on a recording device, and the one-line blocks of a meta effect.

#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "fuzz/FuzzSupport.h"
#include "support/SilentRecordingDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = testing_support::CreateSilentRecordingDevice(16, false);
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
