// "ColorRamp.txt": tuning lines read one by one into a tree of their own until the first line that
// is none, then the ramps of a few materials linked to it.

#include "Foundation/StringsFile.h"
#include "Utils/TuningControl.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    TuningControl ramps;
    for (const std::string& line : SplitLines(reinterpret_cast<const char*>(data), size))
        if (!ramps.GetLoader().ParseLine(line))
            break;
    ramps.GetRoot().SetExpanded(true);
    ramps.SelectPath(ramps.GetLoader().GetSelectedPath(), -1);
    std::vector<TuningControl::CLinkHandle> links;
    for (const char* material : {"Water", "Sand_Multi", "Roof"}) {
        const std::string keys = std::string("MultiMaterials.") + material + ".ColorRamp.";
        ramps.Get(keys + "Min", 0.0f);
        ramps.Get(keys + "Max", 1.0f);
        links.push_back(ramps.AddParameterLink2(keys + "Min", keys + "Max", [](float, float) {}));
    }
    ramps.CallAllParameterLinks();
    return 0;
}
